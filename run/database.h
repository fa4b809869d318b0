// Running statements in SQLite: one connection (the sample database in memory, or a file), a script run
// statement by statement, and the rows of a query read a batch at a time.
//
// No Qt here. Statements, names, values and SQLite's messages are UTF-8, as SQLite reads and writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace marlowen {

// The sample tables STUDENT and DEPARTMENT with their rows, as one script (run/sample.sql).
extern const std::string_view kSampleDatabaseSql;

// The rows of one query, read from SQLite only as far as they are asked for. Every row read is kept (the
// statement cannot go back), compactly: one small slot per cell and the values' bytes in one buffer.
class ResultRows {
 public:
  enum class Type : std::uint8_t { Null, Integer, Real, Text, Blob };
  struct Cell {
    Type type;
    // The value as SQLite gives it as text (numbers in SQLite's own notation), or the blob's bytes. Valid
    // until the next fetch.
    std::string_view bytes;
  };

  // Takes a prepared statement that returns columns and has not been stepped. Reading stops, with a
  // message, once the kept rows take more than `byteBudget` bytes.
  explicit ResultRows(sqlite3_stmt* statement, std::size_t byteBudget = kDefaultByteBudget);
  ~ResultRows();
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  static constexpr std::size_t kDefaultByteBudget = std::size_t{256} << 20;

  int columnCount() const { return static_cast<int>(names_.size()); }
  const std::string& columnName(int column) const { return names_[static_cast<std::size_t>(column)]; }

  // Rows read so far.
  std::size_t rowCount() const { return columnCount() ? slots_.size() / names_.size() : 0; }
  Cell cell(std::size_t row, int column) const;

  // Reads up to `rows` more rows; returns how many arrived. The result ends at its last row, at an error
  // (error() says which) or when the byte budget is spent (truncated()).
  std::size_t fetch(std::size_t rows);
  bool atEnd() const { return statement_ == nullptr; }

  // Stops reading: the statement is released now, the rows read so far stay. Ends SQLite's hold on the
  // database that an unfinished query keeps.
  void close();

  // SQLite's message when reading a row failed; empty otherwise.
  const std::string& error() const { return error_; }
  // The rows were cut short: by the byte budget, or by close() before the last row.
  bool truncated() const { return truncated_; }

 private:
  struct Slot {
    std::uint64_t offset;
    std::uint32_t length;
    Type type;
  };

  sqlite3_stmt* statement_;
  std::size_t byteBudget_;
  std::vector<std::string> names_;
  std::vector<Slot> slots_;
  std::string bytes_;
  std::string error_;
  bool truncated_ = false;
};

// What became of one statement of a script.
struct StatementOutcome {
  enum class Kind { Rows, Changed, Failed };

  Kind kind = Kind::Failed;
  // The statement as SQLite saw it, without the blanks around it and its closing ";".
  std::string statement;
  // Rows: the query's rows, of which the first batch has been read.
  std::unique_ptr<ResultRows> rows;
  // Changed: the rows inserted, updated or deleted (0 for a statement that changes no rows).
  std::int64_t changes = 0;
  // Failed: SQLite's message, and the byte of `statement` that it refers to (-1 when none).
  std::string error;
  std::int64_t errorOffset = -1;
};

struct RunReport {
  std::vector<StatementOutcome> statements;
  // A statement failed and text after it was not run.
  bool stoppedEarly = false;
};

struct RunLimits {
  // Rows read at once when a query is run; the rest are read as they are asked for.
  std::size_t firstBatch = 256;
  // A query that is followed by other statements is read before they run, up to this many rows.
  std::size_t keptRows = 100000;
};

// One SQLite connection.
class Database {
 public:
  // A new in-memory database holding the sample tables.
  static std::unique_ptr<Database> openSample();

  struct Opened {
    std::unique_ptr<Database> database;  // null when the file cannot be used
    int code = 0;                        // SQLite's result code of the failure
    std::string error;                   // SQLite's message
  };
  // Opens a database file (path in the file system's encoding); a file that does not exist is created
  // empty. A file without write permission is opened for reading only. The file is read once to see that it
  // is an SQLite database that can be read now; nothing is written to it.
  static Opened openFile(const std::string& path);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool readOnly() const;

  // Runs the statements of a script in order and stops at the first that fails. A query that is the last
  // statement stays open, to be read further through its ResultRows; a query followed by other statements
  // is read (up to limits.keptRows rows) and closed before the next one runs.
  RunReport run(std::string_view script, const RunLimits& limits = {});

 private:
  explicit Database(sqlite3* connection) : db_(connection) {}
  sqlite3* db_;
};

// Where the statement that starts at `from` ends: the ";" that closes it (outside quotes, brackets and
// comments, and after END for a trigger), or the end of the text.
std::size_t statementEnd(std::string_view script, std::size_t from);

}  // namespace marlowen
