/*
 * Stores a query's values compactly and immutably. Each RowBatch keeps one Slot per cell plus all
 * kept bytes in one string, and a cell's bytes run from its offset to the next slot's offset.
 * RowList chains shared batches in order and finds a row's batch by a binary search over the
 * batches' first-row numbers.
 */
#include "run/rows.h"

#include <algorithm>

namespace marlowen {

namespace {

// A text cut to `limit` bytes ends before the character that does not fit whole.
std::uint32_t textCut(const char* data, std::uint64_t size, std::size_t limit) {
  if (size <= limit) return static_cast<std::uint32_t>(size);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80) --cut;
  return static_cast<std::uint32_t>(cut);
}

}  // namespace

Cell RowBatch::cell(std::size_t row, int column) const {
  const std::size_t at = row * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
  const Slot& slot = slots_[at];
  // The last cell of the batch has no following slot, so its bytes run to the end of bytes_.
  const std::size_t end = at + 1 < slots_.size() ? slots_[at + 1].offset : bytes_.size();
  return {slot.type, std::string_view(bytes_.data() + slot.offset, end - slot.offset), slot.size};
}

void RowBatch::addCell(CellType type, const char* data, std::uint64_t size) {
  // A null pointer is kept as an empty value of size 0.
  if (!data) size = 0;
  const std::uint32_t kept = type == CellType::Text
                                 ? textCut(data, size, kKeptCellBytes)
                                 : static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kKeptCellBytes));
  // The slot records the whole size while only `kept` bytes follow, which is what lets Cell::cut()
  // tell a shortened value.
  slots_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(size), type});
  bytes_.append(data ? data : "", kept);
}

void RowBatch::shrink() {
  slots_.shrink_to_fit();
  bytes_.shrink_to_fit();
}

void RowList::append(SharedBatch batch) {
  // Empty batches are skipped, so no two entries of starts_ are equal and the search in cell()
  // lands on a batch that has rows.
  if (!batch || batch->rowCount() == 0) return;
  starts_.push_back(rows_);
  rows_ += batch->rowCount();
  memory_ += batch->memoryBytes();
  batches_.push_back(std::move(batch));
}

Cell RowList::cell(std::size_t row, int column) const {
  // The last batch whose first row is at or before `row`.
  const auto at = std::upper_bound(starts_.begin(), starts_.end(), row) - 1;
  const std::size_t index = static_cast<std::size_t>(at - starts_.begin());
  return batches_[index]->cell(row - *at, column);
}

}  // namespace marlowen
