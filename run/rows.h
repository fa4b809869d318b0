// Rows of a query as the program keeps them: read from SQLite a batch at a time on the database's worker,
// then never changed, so that the views, copying and export read them from any thread.
//
// No Qt here. Values are SQLite's bytes: UTF-8 text, SQLite's own text of a number, or a blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marlowen {

enum class CellType : std::uint8_t { Null, Integer, Real, Text, Blob };

// One value. A value longer than RowBatch::kKeptCellBytes keeps only its beginning (text cut where a
// character starts), with its whole size.
struct Cell {
  CellType type = CellType::Null;
  std::string_view bytes;
  std::uint64_t size = 0;

  bool cut() const { return bytes.size() < size; }
};

class RowBatch {
 public:
  // Bytes of one value kept at most: the rest of a longer value stays in the database.
  static constexpr std::size_t kKeptCellBytes = std::size_t{1} << 20;

  explicit RowBatch(int columns) : columns_(columns) {}

  int columnCount() const { return columns_; }
  std::size_t rowCount() const { return columns_ ? slots_.size() / static_cast<std::size_t>(columns_) : 0; }
  Cell cell(std::size_t row, int column) const;
  // Memory the rows take.
  std::size_t memoryBytes() const { return bytes_.capacity() + slots_.capacity() * sizeof(Slot); }

  // Adds the next cell of the row being read, left to right; the value is cut to kKeptCellBytes.
  void addCell(CellType type, const char* data, std::uint64_t size);
  // Gives back memory reserved beyond what the rows take.
  void shrink();

 private:
  // Twelve bytes a cell: a batch holds less than 4 GiB of values (the rows of a result stop at a byte budget
  // below that), and SQLite's values are shorter than 2^32 bytes. The bytes kept of a value run to where
  // the next cell's begin.
  struct Slot {
    std::uint32_t offset;
    std::uint32_t size;  // of the whole value
    CellType type;
  };

  int columns_;
  std::vector<Slot> slots_;
  std::string bytes_;
};

using SharedBatch = std::shared_ptr<const RowBatch>;

// The rows of one result: batches in order, each row found by its number.
class RowList {
 public:
  void append(SharedBatch batch);
  std::size_t rowCount() const { return rows_; }
  std::size_t memoryBytes() const { return memory_; }
  Cell cell(std::size_t row, int column) const;
  const std::vector<SharedBatch>& batches() const { return batches_; }

 private:
  std::vector<SharedBatch> batches_;
  std::vector<std::size_t> starts_;  // the number of each batch's first row
  std::size_t rows_ = 0;
  std::size_t memory_ = 0;
};

}  // namespace marlowen
