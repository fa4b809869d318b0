// Running statements in SQLite: one connection (the sample database in memory, or a file), a script run
// statement by statement, and the rows of a query read a batch at a time.
//
// No Qt here. Statements, names, values and SQLite's messages are UTF-8, as SQLite reads and writes them.
//
// A Database belongs to the thread that made it: every call but interrupt() comes from that thread (the
// database's worker), and a call from another thread ends the program at once, so that a test meets it.
//
// Every connection is made safe for statements and files from elsewhere: the two-argument fts3_tokenizer
// (which takes a C pointer from SQL) is off, the schema of a file is not trusted (its views and triggers
// cannot call functions with side effects), defensive mode keeps PRAGMA writable_schema and the like from
// corrupting a file, and extensions cannot be loaded. What a statement can still reach is what the sqlite3
// shell reaches: ATTACH and VACUUM INTO write files wherever the user may write.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run/rows.h"

struct sqlite3;
struct sqlite3_stmt;

namespace marlowen {

class Database;
// Described in run/schema.h, run/plan.h and run/export.h.
struct Schema;
struct QueryPlan;
struct ExportReport;
enum class ExportFormat;

// The sample tables STUDENT and DEPARTMENT with their rows, as one script (run/sample.sql).
extern const std::string_view kSampleDatabaseSql;

// What a run shows while it goes on, read from any thread.
struct RunProgress {
  // The statement of the script that runs, counted from 1; 0 before the first.
  std::atomic<int> statement{0};
  // Rows read so far by the request that runs.
  std::atomic<std::uint64_t> rowsRead{0};
  // Since when (steady clock, in milliseconds) a statement waits for a lock that another program holds; 0
  // while none waits.
  std::atomic<std::int64_t> waitingSince{0};
};

struct RunLimits {
  // Rows read at once when a query is run; the rest are read as they are asked for.
  std::size_t firstBatch = 256;
  // A query that is followed by other statements is read before they run, up to this many rows.
  std::size_t keptRows = 100000;
  // Memory the rows of one query may take; reading stops there, with the rows read so far (1 GiB: ten
  // million rows of a few short columns; a batch of rows must stay below 4 GiB).
  std::size_t byteBudget = std::size_t{1} << 30;
  // Memory a run may make SQLite take beyond what it holds when the run starts; beyond it a statement fails
  // with SQLite's "out of memory".
  std::int64_t memoryFloor = std::int64_t{512} << 20;
  // A statement longer than this fails at once with SQLite's "statement too long": parsing it would take
  // SQLite several times its size in memory, more than memoryFloor.
  std::size_t longestStatement = std::size_t{64} << 20;
};

// The rows of a query still in SQLite, read further as they are asked for. It holds its statement, and
// with it SQLite's hold on the database, until it is at its end or closed; it must go before its Database.
class Query {
 public:
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Reads up to `rows` more rows. Fewer come at the end, at an error (error()), when the worker is told to
  // stop (stopped()), or once the rows read in all take the byte budget (truncated()).
  std::shared_ptr<RowBatch> read(std::size_t rows);
  bool atEnd() const { return statement_ == nullptr; }
  // Rows read so far.
  std::uint64_t rowsRead() const { return rowsRead_; }
  // Stops reading: the statement is released now, the rows read so far stay.
  void close();

  int columnCount() const { return columns_; }
  const std::string& error() const { return error_; }
  bool stopped() const { return stopped_; }
  bool truncated() const { return truncated_; }

 private:
  friend class Database;
  Query(Database& database, sqlite3_stmt* statement, const RunLimits& limits);

  Database& database_;
  sqlite3_stmt* statement_;
  int columns_ = 0;
  std::size_t byteBudget_;
  std::int64_t memoryFloor_;  // what SQLite may take while rows are read, as in the run
  std::size_t bytesRead_ = 0;
  std::uint64_t rowsRead_ = 0;
  std::string error_;
  bool stopped_ = false;
  bool truncated_ = false;
};

// What became of one statement of a script.
struct StatementOutcome {
  enum class Kind { Rows, Changed, Failed };

  Kind kind = Kind::Failed;
  // The statement as SQLite saw it, without the blanks around it and its closing ";": whole up to
  // kKeptStatementBytes, beyond that its beginning; and its whole size in bytes.
  static constexpr std::size_t kKeptStatementBytes = 64 * 1024;
  std::string statement;
  std::size_t statementSize = 0;
  // Rows: the column names, the rows read so far, and the query while rows are left in it (only the last
  // statement of a script keeps its query open).
  std::vector<std::string> columns;
  RowList rows;
  std::unique_ptr<Query> query;
  // Rows: reading stopped short of the end (keptRows or the byte budget).
  bool truncated = false;
  // Rows: the statement is an EXPLAIN QUERY PLAN.
  bool queryPlan = false;
  // Changed: the rows inserted, updated or deleted (0 for a statement that changes no rows).
  std::int64_t changes = 0;
  // Failed (also a query that failed while its rows were read): SQLite's message, and the byte of
  // `statement` that it refers to (-1 when none).
  std::string error;
  std::int64_t errorOffset = -1;
  // The statement around that byte: from errorNearStart, up to 100 bytes on each side.
  std::string errorNear;
  std::int64_t errorNearStart = 0;
  // The statement was stopped by the user (a query keeps the rows read until then).
  bool stopped = false;
  // SQLite ran out of the memory a run may take, or the statement was too long to be parsed.
  bool outOfMemory = false;
  bool tooLong = false;
  // Time from its start until it was done (for a query, until its first rows were there).
  std::chrono::nanoseconds elapsed{0};
};

struct RunReport {
  std::vector<StatementOutcome> statements;
  // A statement failed, or was stopped, and text after it was not run.
  bool stoppedEarly = false;
  // The database file was made by this run (it did not exist before).
  bool createdFile = false;
};

enum class OpenProblem {
  None,
  NotADatabase,
  Locked,
  Corrupt,
  CannotOpen,  // no such folder, no permission
  Folder,      // a folder
  NotAFile,    // a FIFO, a device or a socket
  OutOfMemory,
  Other,
};

// One SQLite connection.
class Database {
 public:
  // How long a statement waits for a lock that another program holds, at most, before SQLite's "database
  // is locked".
  static constexpr std::chrono::milliseconds kLockWait{10000};

  struct Opened {
    std::unique_ptr<Database> database;  // null when the database cannot be used
    OpenProblem problem = OpenProblem::None;
    std::string error;  // SQLite's message, or what the system said
  };

  // A new in-memory database holding the sample tables.
  static Opened openSample();
  // Opens a database file (path in the file system's encoding). A file without write permission is opened
  // for reading only. The file is read once to see that it is an SQLite database that can be read now;
  // nothing is written to it. A file that does not exist is not made here: statements that only read run
  // against an empty database until the first statement that writes, which makes the file.
  // What the database watches from the start: see watch() and setLockWait().
  struct Watch {
    const std::atomic<bool>* stop = nullptr;
    RunProgress* progress = nullptr;
    std::chrono::milliseconds lockWait = kLockWait;
  };
  static Opened openFile(const std::string& path, const Watch& watch);
  static Opened openFile(const std::string& path) { return openFile(path, Watch()); }

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool readOnly() const;
  // The file named does not exist (yet).
  bool fileMissing() const { return !pendingPath_.empty(); }
  // A transaction is open: changes that COMMIT would keep and ROLLBACK would undo.
  bool inTransaction() const;

  // Whether the file opened is still the one at its path.
  enum class FileState { Same, Deleted, Replaced };
  FileState fileState() const;

  // The flag that stops what runs (checked between rows, while SQLite works and while waiting for a lock),
  // and where progress goes; both must outlive the database.
  void watch(const std::atomic<bool>* stop, RunProgress* progress);
  void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
  std::chrono::milliseconds lockWait() const { return lockWait_; }
  // Makes the statement that runs stop soon; may be called from any thread.
  void interrupt();

  // The thread of the program's windows: no connection is opened or used on it, whichever it is; a call
  // there ends the program at once, as a call on another connection's thread does. Every other call of a
  // connection belongs to the thread that opened it.
  static void forbidThread(std::thread::id thread);

  // Runs the statements of a script in order and stops at the first that fails or is stopped. A query that
  // is the last statement stays open, to be read further through its Query; a query followed by other
  // statements is read (up to limits.keptRows rows) and closed before the next one runs. What SQLite may
  // take in memory meanwhile is bounded (RunLimits::memoryFloor); so is reading further rows.
  RunReport run(const std::string& script, const RunLimits& limits = {});

  // Ends the open transaction with COMMIT or ROLLBACK; SQLite's message when that fails.
  std::string endTransaction(bool commit);

  // The schema of the main database (run/schema.h): tables, views, indexes and triggers, each table's and
  // view's columns and each table's indexes, read in one read transaction (within the user's, when one is
  // open; that stays open). Stops at the stop flag, with what was read so far.
  Schema schema();
  // PRAGMA schema_version of the main database, which every change of its schema changes (also one made by
  // another program): when it differs from Schema::version, the schema read is out of date. None when it
  // cannot be read now (another program holds a lock beyond the lock wait, or the stop flag ends the wait).
  std::optional<std::int64_t> schemaVersion();
  // The rows of a table or view of the main database (SELECT count(*)), named as the schema gives it (any
  // characters; it is quoted here). None, with SQLite's message in *error (unless null), when it cannot be
  // counted or the stop flag ends the count ("interrupted").
  std::optional<std::int64_t> countRows(const std::string& table, std::string* error);
  // How SQLite would run the first statement of `statement` (run/plan.h), without running it: its
  // EXPLAIN QUERY PLAN, or the statement itself when it is one. Later statements are not planned.
  QueryPlan queryPlan(const std::string& statement);
  // Runs `statement` again and writes all of its rows, every value whole, to the file at `path`
  // (run/export.h for the formats and how the file is written). Only one statement that gives rows and
  // cannot change the database (sqlite3_stmt_readonly) is run: for others the report says why nothing was
  // written, and the rows already held can be written with exportRows().
  ExportReport exportQuery(const std::string& statement, const std::string& path, ExportFormat format);

 private:
  Database(sqlite3* connection, std::string path);
  // Ends the program when SQLite is called from a thread it must not be called from (see forbidThread()).
  void checkThread() const;
  static void checkOpeningThread();
  bool stopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed); }
  // Makes the missing file and runs further statements in it; SQLite's message when it cannot.
  std::string createFile();
  static int onProgress(void* database);
  static int onBusy(void* database, int count);

  friend class Query;

  sqlite3* db_;
  std::string path_;          // empty for the sample database
  std::string pendingPath_;   // the file, while it does not exist
  std::uint64_t device_ = 0;  // which file was opened
  std::uint64_t inode_ = 0;
  std::thread::id owner_;
  mutable std::mutex interruptLock_;  // db_ while interrupt() may use it
  const std::atomic<bool>* stop_ = nullptr;
  RunProgress* progress_ = nullptr;
  std::chrono::milliseconds lockWait_ = kLockWait;
  std::chrono::steady_clock::time_point waitStart_;
};

// Where the statement that starts at `from` ends: the ";" that closes it (outside quotes, brackets and
// comments, and after END for a trigger), or the end of the text.
std::size_t statementEnd(std::string_view script, std::size_t from);

}  // namespace marlowen
