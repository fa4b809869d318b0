#include "run/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "run/prepared.h"

namespace marlowen {

namespace {

using Clock = std::chrono::steady_clock;

// SQLite's virtual machine asks whether to stop after this many of its instructions.
constexpr int kProgressInstructions = 1000;

// The thread of the windows, where SQLite is never called (none until one is named).
std::atomic<std::thread::id> forbiddenThread{};

// Writes straight to file descriptor 2 with no buffering and ignores how much was written, as
// abort() follows either way.
[[noreturn]] void wrongThread() {
  static const char message[] = "marlowen: SQLite called outside its database's thread\n";
  [[maybe_unused]] const ssize_t written = ::write(2, message, sizeof message - 1);
  std::abort();
}

// A fixed set of six ASCII blanks, which does not depend on the locale the way std::isspace does.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The statement without the blanks around it and without its closing ";".
std::string_view trimStatement(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  // Only one ";" is dropped, and only when it is the very last character; a statement cut at
  // SQLite's tail ends with its ";" when it has one.
  if (!text.empty() && text.back() == ';') text.remove_suffix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Empty text counts as blank, so when nothing follows a statement that fails last, stoppedEarly
// stays false.
bool onlyBlanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isBlank);
}

// The first word of a statement, after blanks and comments, is CREATE: only then can it be a trigger, whose
// body holds semicolons of its own.
bool mayBeTrigger(std::string_view statement) {
  std::size_t i = 0;
  while (i < statement.size()) {
    if (isBlank(statement[i])) {
      ++i;
    } else if (statement.substr(i, 2) == "--") {
      const std::size_t end = statement.find('\n', i);
      i = end == std::string_view::npos ? statement.size() : end + 1;
    } else if (statement.substr(i, 2) == "/*") {
      const std::size_t end = statement.find("*/", i + 2);
      i = end == std::string_view::npos ? statement.size() : end + 2;
    } else {
      break;
    }
  }
  const std::string_view word = statement.substr(i, 6);
  if (word.size() < 6) return false;
  for (std::size_t k = 0; k < 6; ++k) {
    // Clearing bit 0x20 folds ASCII lower case onto upper case: 'c' (0x63) becomes 'C' (0x43), so
    // "create" and "Create" both match.
    if ((word[k] & ~0x20) != "CREATE"[k]) return false;
  }
  return true;
}

// Moves `at` back to where a UTF-8 character starts.
std::size_t characterStart(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  // The loop steps back over bytes of the form 10xxxxxx; `at` stays as it is at 0 and at
  // text.size() or beyond, so a cut at the very end is kept.
  return at;
}

// A 70000-byte statement gets statementSize 70000 and its first 65536 bytes, or fewer when byte
// 65536 falls inside a character, so the kept text stays valid UTF-8.
void setStatement(StatementOutcome& outcome, std::string_view statement) {
  outcome.statementSize = statement.size();
  outcome.statement = statement.substr(
      0, characterStart(statement, std::min(statement.size(), StatementOutcome::kKeptStatementBytes)));
}

// The caller keeps offset within 0..statement.size(). Example: offset 250 in a 300-byte statement
// gives errorNear as bytes 150 to 300 and errorNearStart 150; offset 30 gives bytes 0 to 130.
void setErrorPlace(StatementOutcome& outcome, std::string_view statement, std::int64_t offset) {
  constexpr std::size_t kAround = 100;
  outcome.errorOffset = offset;
  const auto at = static_cast<std::size_t>(offset);
  const std::size_t from = characterStart(statement, at > kAround ? at - kAround : 0);
  const std::size_t to = characterStart(statement, std::min(statement.size(), at + kAround));
  outcome.errorNear = statement.substr(from, to - from);
  outcome.errorNearStart = static_cast<std::int64_t>(from);
}

// The settings every connection gets (see the header).
void makeSafe(sqlite3* db) {
  // Called on each connection before the program runs any statement on it, so the sample script
  // and the first schema read already run under these settings.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
}

OpenProblem problemOf(int code) {
  // The low 8 bits of an extended result code are its primary code, so SQLITE_BUSY_SNAPSHOT maps
  // the way SQLITE_BUSY does.
  switch (code & 0xff) {
    case SQLITE_NOTADB:
      return OpenProblem::NotADatabase;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return OpenProblem::Locked;
    case SQLITE_CORRUPT:
      return OpenProblem::Corrupt;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return OpenProblem::CannotOpen;
    case SQLITE_NOMEM:
      return OpenProblem::OutOfMemory;
    default:
      return OpenProblem::Other;
  }
}

// Measured from the steady clock's own epoch, so it can be compared only with other values from
// this function, as RunProgress::waitingSince is.
std::int64_t steadyMilliseconds(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// SQLite may take the memory it holds now and `allowance` more while this lives (the limit is the
// process's, as SQLite's heap is). Within a limit already set (a run reading its queries' rows) that one
// holds, and stays when this ends.
class HeapLimit {
 public:
  // An argument of -1 reads the current limit without changing it, and 0 means no limit; only then
  // is a new limit set. Example: with 40 MiB in use and an allowance of 512 MiB, the limit becomes
  // 552 MiB.
  explicit HeapLimit(std::int64_t allowance) : previous_(sqlite3_hard_heap_limit64(-1)) {
    if (previous_ == 0) sqlite3_hard_heap_limit64(sqlite3_memory_used() + allowance);
  }
  // Restores the earlier limit (0 lifts it again), so a HeapLimit made inside a run leaves the
  // run's limit in place.
  ~HeapLimit() { sqlite3_hard_heap_limit64(previous_); }
  HeapLimit(const HeapLimit&) = delete;
  HeapLimit& operator=(const HeapLimit&) = delete;

 private:
  const std::int64_t previous_;
};

}  // namespace

std::size_t statementEnd(std::string_view script, std::size_t from) {
  const std::size_t n = script.size();
  std::size_t i = from;
  while (i < n) {
    const char c = script[i];
    // Quoted strings and names are skipped whole, so a ";" inside them does not end the statement;
    // an unclosed quote runs to the end of the text.
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // A doubled quote inside a quoted text reads as closing and opening again, which ends at the same
      // place.
      const char close = c == '[' ? ']' : c;
      const std::size_t end = script.find(close, i + 1);
      if (end == std::string_view::npos) return n;
      i = end + 1;
    } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      const std::size_t end = script.find('\n', i + 2);
      if (end == std::string_view::npos) return n;
      i = end + 1;
    } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      const std::size_t end = script.find("*/", i + 2);
      if (end == std::string_view::npos) return n;
      i = end + 2;
    } else if (c == ';') {
      // The candidate includes the ";". For "CREATE TRIGGER t AFTER INSERT ON a BEGIN DELETE FROM
      // b; END;" the first ";" leaves sqlite3_complete false and the scan goes on, and the second
      // one closes the statement. A statement that does not start with CREATE ends at its first
      // ";" without asking SQLite.
      const std::string_view candidate = script.substr(from, i + 1 - from);
      if (!mayBeTrigger(candidate) || sqlite3_complete(std::string(candidate).c_str())) return i;
      ++i;
    } else {
      ++i;
    }
  }
  return n;
}

Query::Query(Database& database, sqlite3_stmt* statement, const RunLimits& limits)
    : database_(database),
      statement_(statement),
      byteBudget_(limits.byteBudget),
      memoryFloor_(limits.memoryFloor) {
  database_.checkThread();
  columns_ = sqlite3_column_count(statement);
}

Query::~Query() {
  // A query that is already at its end or closed has nothing to finalize, and then its thread is
  // not checked.
  if (!statement_) return;
  database_.checkThread();
  sqlite3_finalize(statement_);
}

std::shared_ptr<RowBatch> Query::read(std::size_t rows) {
  database_.checkThread();
  auto batch = std::make_shared<RowBatch>(columns_);
  // A query at its end gives an empty batch.
  if (!statement_) return batch;
  // When no limit is set, as after run() has returned, this read sets its own limit of
  // memoryFloor_ above what is in use; during run() the run's limit holds.
  const HeapLimit limit(memoryFloor_);
  RunProgress* progress = database_.progress_;
  std::size_t arrived = 0;
  while (statement_ && arrived < rows) {
    // The stop flag is looked at before every row. A stop found here closes the statement, which
    // also marks the result truncated.
    if (database_.stopRequested()) {
      stopped_ = true;
      close();
      break;
    }
    const int rc = sqlite3_step(statement_);
    // onBusy sets waitingSince when a lock wait starts; clearing it after every step ends the wait
    // that is shown once the step has returned.
    if (progress) progress->waitingSince.store(0, std::memory_order_relaxed);
    if (rc == SQLITE_DONE) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
      break;
    }
    if (rc != SQLITE_ROW) {
      // An error that comes while the stop flag is set counts as stopped, even when SQLite reports
      // something other than SQLITE_INTERRUPT.
      stopped_ = rc == SQLITE_INTERRUPT || database_.stopRequested();
      // The message is taken before finalizing, while the statement can still give its connection.
      error_ = sqliteMessage(sqlite3_db_handle(statement_));
      sqlite3_finalize(statement_);
      statement_ = nullptr;
      break;
    }
    const std::size_t before = batch->memoryBytes();
    for (int c = 0; c < columns_; ++c) {
      // The type is read before sqlite3_column_text, which may convert the value. Numbers keep
      // their cell type but are carried as SQLite's text form, and sqlite3_column_bytes is asked
      // after the text, so it counts the converted bytes.
      const int type = sqlite3_column_type(statement_, c);
      switch (type) {
        case SQLITE_NULL:
          batch->addCell(CellType::Null, nullptr, 0);
          break;
        case SQLITE_BLOB: {
          const void* data = sqlite3_column_blob(statement_, c);
          batch->addCell(CellType::Blob, static_cast<const char*>(data),
                         static_cast<std::uint64_t>(sqlite3_column_bytes(statement_, c)));
          break;
        }
        default: {
          const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, c));
          const CellType cellType = type == SQLITE_INTEGER ? CellType::Integer
                                    : type == SQLITE_FLOAT ? CellType::Real
                                                           : CellType::Text;
          batch->addCell(cellType, data, static_cast<std::uint64_t>(sqlite3_column_bytes(statement_, c)));
          break;
        }
      }
    }
    ++arrived;
    ++rowsRead_;
    if (progress) progress->rowsRead.fetch_add(1, std::memory_order_relaxed);
    // Counts the batch's growth for this row, summed over every read of this query. The row that
    // passes the budget is kept; the statement is finalized after it, so atEnd() turns true with
    // truncated() set.
    bytesRead_ += batch->memoryBytes() - before;
    if (bytesRead_ > byteBudget_) {
      truncated_ = true;
      sqlite3_finalize(statement_);
      statement_ = nullptr;
    }
  }
  batch->shrink();
  return batch;
}

// Closing a query that is already finished does nothing, so truncated() keeps what read() found.
void Query::close() {
  if (!statement_) return;
  database_.checkThread();
  sqlite3_finalize(statement_);
  statement_ = nullptr;
  // Rows were left unread, so the result is marked short.
  truncated_ = true;
}

Database::Database(sqlite3* connection, std::string path)
    : db_(connection), path_(std::move(path)), owner_(std::this_thread::get_id()) {
  // Both handlers get this Database, so they see its stop flag, progress and lock wait;
  // createFile() registers them again on the connection it swaps in.
  sqlite3_progress_handler(db_, kProgressInstructions, &Database::onProgress, this);
  sqlite3_busy_handler(db_, &Database::onBusy, this);
  struct stat info {};
  // Device and inode stay 0 for an empty path, and fileState() returns before comparing them then.
  if (!path_.empty() && ::stat(path_.c_str(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
}

Database::Opened Database::openSample() {
  checkOpeningThread();
  Opened opened;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    makeSafe(db);
    // The std::string gives sqlite3_exec a terminated copy of the string_view.
    rc = sqlite3_exec(db, std::string(kSampleDatabaseSql).c_str(), nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    opened.problem = problemOf(rc);
    // sqlite3_open_v2 can return a handle even when it fails, and that handle carries the more
    // detailed message; closing a null handle does nothing.
    opened.error = db ? sqliteMessage(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return opened;
  }
  opened.database.reset(new Database(db, std::string()));
  return opened;
}

Database::Opened Database::openFile(const std::string& path, const Watch& watch) {
  checkOpeningThread();
  Opened opened;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    // The folder is everything up to and including the last "/": "/home/u/a.db" gives "/home/u/".
    // A bare "a.db" gives an empty string, since npos + 1 is 0, and so ".".
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (folder.empty()) folder = ".";
    // A missing file is accepted only when its folder may be written and searched. Otherwise the
    // error is stat's own, or access's when stat said only that the file is missing.
    if (error != ENOENT || ::access(folder.c_str(), W_OK | X_OK) != 0) {
      opened.problem = OpenProblem::CannotOpen;
      opened.error = std::strerror(error != ENOENT ? error : errno);
      return opened;
    }
    // A missing file: an empty database in memory stands in for it until a statement writes.
    sqlite3* standIn = nullptr;
    // No SQLITE_OPEN_CREATE flag: a memory database needs none.
    const int rc = sqlite3_open_v2(":memory:", &standIn, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
      opened.problem = problemOf(rc);
      opened.error = sqlite3_errstr(rc);
      sqlite3_close_v2(standIn);
      return opened;
    }
    makeSafe(standIn);
    opened.database.reset(new Database(standIn, std::string()));
    opened.database->pendingPath_ = path;
    opened.database->watch(watch.stop, watch.progress);
    opened.database->setLockWait(watch.lockWait);
    return opened;
  }
  if (S_ISDIR(info.st_mode)) {
    opened.problem = OpenProblem::Folder;
    opened.error = std::strerror(EISDIR);
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    // Opening a FIFO would wait for a writer; a device is no database.
    opened.problem = OpenProblem::NotAFile;
    return opened;
  }
  // A file whose permissions allow nobody to write is opened for reading only, also for a user whom the
  // system would let write anyway.
  const bool writable =
      (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
  const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc == SQLITE_OK) {
    makeSafe(db);
    opened.database.reset(new Database(db, path));
    opened.database->watch(watch.stop, watch.progress);
    opened.database->setLockWait(watch.lockWait);
    // SQLite reads a file only when it needs to: read the schema now, so that a file that is no database,
    // is damaged or is locked by another program says so before a statement is run against it.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  // On failure, a Database that was already made is destroyed, and its destructor closes the
  // connection; only when none was made is the handle closed here, so it is never closed twice.
  if (rc != SQLITE_OK) {
    opened.problem = problemOf(rc);
    opened.error = db ? sqliteMessage(db) : sqlite3_errstr(rc);
    if (opened.database) {
      opened.database.reset();
    } else {
      sqlite3_close_v2(db);
    }
  }
  return opened;
}

Database::~Database() {
  checkThread();
  {
    // db_ is closed and set to null inside one locked step, so interrupt() on another thread never
    // reaches a closed handle.
    const std::lock_guard<std::mutex> lock(interruptLock_);
    // Closing rolls back an open transaction, and with it goes the journal.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  // A journal left behind (a write that failed for want of disk space, say) is a hot journal: the next
  // reader rolls it back. Be that reader now, so that the file is left as it was before the transaction.
  if (!path_.empty()) {
    const std::string journal = path_ + "-journal";
    struct stat info {};
    // Only a non-empty rollback journal beside the file counts; a missing journal or one of size 0
    // leaves nothing to do.
    if (::stat(journal.c_str(), &info) == 0 && info.st_size > 0) {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        makeSafe(db);
        // The result is not looked at: the read is only there to set off the rollback.
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
      }
      // Closes even when opening failed, as sqlite3_open_v2 may still have returned a handle.
      sqlite3_close_v2(db);
    }
  }
}

void Database::forbidThread(std::thread::id thread) {
  // One value for the whole process, checked by every connection.
  forbiddenThread.store(thread);
}

void Database::checkOpeningThread() {
  // A default std::thread::id names no thread, so before forbidThread() is called no thread
  // matches.
  if (std::this_thread::get_id() == forbiddenThread.load()) wrongThread();
}

void Database::checkThread() const {
  // The owner is the thread that made the Database, fixed in the constructor.
  if (std::this_thread::get_id() != owner_) wrongThread();
  checkOpeningThread();
}

bool Database::readOnly() const {
  checkThread();
  // sqlite3_db_readonly gives 1 for read-only, 0 for writable and -1 when there is no "main", so
  // only 1 counts.
  return sqlite3_db_readonly(db_, "main") == 1;
}

bool Database::inTransaction() const {
  checkThread();
  // Autocommit is off exactly while a transaction is open.
  return sqlite3_get_autocommit(db_) == 0;
}

Database::FileState Database::fileState() const {
  checkThread();
  if (path_.empty()) return FileState::Same;
  struct stat info {};
  // Any failure of stat, not only a missing file, reads as Deleted.
  if (::stat(path_.c_str(), &info) != 0) return FileState::Deleted;
  if (info.st_dev != device_ || info.st_ino != inode_) return FileState::Replaced;
  return FileState::Same;
}

void Database::watch(const std::atomic<bool>* stop, RunProgress* progress) {
  checkThread();
  stop_ = stop;
  progress_ = progress;
}

void Database::interrupt() {
  const std::lock_guard<std::mutex> lock(interruptLock_);
  // db_ is null only once the destructor has closed it.
  if (db_) sqlite3_interrupt(db_);
}

int Database::onProgress(void* database) {
  // SQLite calls this every kProgressInstructions virtual-machine instructions; a nonzero return
  // makes it abandon the statement with SQLITE_INTERRUPT.
  return static_cast<Database*>(database)->stopRequested() ? 1 : 0;
}

// count is how many times SQLite has already called for this one lock wait; returning 0 gives up
// with SQLITE_BUSY, and 1 tries again.
int Database::onBusy(void* database, int count) {
  auto* self = static_cast<Database*>(database);
  if (self->stopRequested()) return 0;
  const Clock::time_point now = Clock::now();
  // count 0 marks a new wait: its start is kept for the timing below and shown through
  // waitingSince.
  if (count == 0) {
    self->waitStart_ = now;
    if (self->progress_)
      self->progress_->waitingSince.store(steadyMilliseconds(now), std::memory_order_relaxed);
  }
  const auto waited = now - self->waitStart_;
  if (waited >= self->lockWait_) return 0;
  // Short steps at first, as a lock held for a moment goes soon; the stop flag is looked at between them.
  constexpr std::chrono::milliseconds steps[] = {std::chrono::milliseconds(1), std::chrono::milliseconds(2),
                                                 std::chrono::milliseconds(5), std::chrono::milliseconds(10),
                                                 std::chrono::milliseconds(20)};
  // Call 0 sleeps 1 ms, call 1 sleeps 2 ms, call 2 sleeps 5 ms, call 3 sleeps 10 ms and every
  // later call 20 ms, never past lockWait_. With a 15 ms wait, call 3 comes at 8 ms and sleeps 7
  // ms, and call 4, at 15 ms, gives up.
  const auto step = steps[std::min<std::size_t>(static_cast<std::size_t>(count), std::size(steps) - 1)];
  std::this_thread::sleep_for(std::min<Clock::duration>(step, self->lockWait_ - waited));
  // The flag is looked at again after sleeping, so a stop during the wait ends it at once.
  return self->stopRequested() ? 0 : 1;
}

std::string Database::createFile() {
  sqlite3* file = nullptr;
  const int rc =
      sqlite3_open_v2(pendingPath_.c_str(), &file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = file ? sqliteMessage(file) : sqlite3_errstr(rc);
    sqlite3_close_v2(file);
    return message;
  }
  makeSafe(file);
  // The handlers are registered before the new connection replaces db_, so the stop flag and the
  // lock wait hold from its first statement.
  sqlite3_progress_handler(file, kProgressInstructions, &Database::onProgress, this);
  sqlite3_busy_handler(file, &Database::onBusy, this);
  {
    const std::lock_guard<std::mutex> lock(interruptLock_);
    sqlite3_close_v2(db_);
    db_ = file;
  }
  path_ = std::move(pendingPath_);
  // A moved-from string has no guaranteed content; clearing it makes fileMissing() false.
  pendingPath_.clear();
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  return {};
}

RunReport Database::run(const std::string& script, const RunLimits& limits) {
  checkThread();
  RunReport report;
  // A terminated text: SQLite reads it in place instead of copying what is left of it for every statement.
  const std::string_view text = script;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;

  // The text from `after` to the end, used to tell whether anything was left unrun.
  auto rest = [&](const char* after) {
    return std::string_view(after, static_cast<std::size_t>(end - after));
  };
  // A failed statement keeps no rows and no query; stoppedEarly is set only when the text after
  // `after` holds more than blanks.
  auto fail = [&](StatementOutcome& outcome, const char* after) {
    outcome.kind = StatementOutcome::Kind::Failed;
    outcome.rows = RowList();
    outcome.query.reset();
    report.stoppedEarly = !onlyBlanks(rest(after));
  };
  // Reads the query before the next statement runs, before anything can change what it reads.
  auto finishQuery = [&](StatementOutcome& outcome) {
    Query& query = *outcome.query;
    // Reads up to keptRows rows in all: with keptRows at 100000 and 256 rows already read, 99744
    // more are asked for.
    if (query.rowsRead() < limits.keptRows)
      outcome.rows.append(query.read(limits.keptRows - static_cast<std::size_t>(query.rowsRead())));
    // A result of exactly keptRows rows is whole: one more step finds its end (or a row, and then the
    // close below cuts it short).
    if (!query.atEnd()) query.read(1);
    query.close();
    outcome.truncated = query.truncated();
    outcome.stopped = query.stopped();
    if (!query.error().empty()) outcome.error = query.error();
    outcome.query.reset();
  };
  // openQuery is an index rather than a pointer, because pushing into report.statements may move
  // its elements.
  constexpr std::size_t kNone = SIZE_MAX;
  std::size_t openQuery = kNone;  // the last query, while it is the last statement

  // sqlite3_prepare_v2 takes the length as an int and is given the size plus the terminator, so
  // the size must stay below INT_MAX.
  if (text.size() >= INT_MAX) {
    StatementOutcome outcome;
    outcome.error = sqlite3_errstr(SQLITE_TOOBIG);
    report.statements.push_back(std::move(outcome));
    return report;
  }
  // A statement may make SQLite hold more than its own text in memory; the allowance grows with it.
  const HeapLimit heapLimit(
      std::max<std::int64_t>(limits.memoryFloor, 2 * static_cast<std::int64_t>(text.size())));

  while (p < end) {
    // A stop between statements keeps the open query's rows read so far and marks it stopped;
    // dropping the Query finalizes its statement.
    if (stopRequested()) {
      report.stoppedEarly = !onlyBlanks(rest(p));
      if (openQuery != kNone) {
        report.statements[openQuery].query.reset();
        report.statements[openQuery].stopped = true;
      }
      break;
    }
    Clock::time_point started = Clock::now();
    // The scan for the statement's end runs only when the rest of the script is itself longer than
    // the limit, so a script under 64 MiB (by default) never pays for it.
    if (static_cast<std::size_t>(end - p) > limits.longestStatement) {
      const std::size_t start = static_cast<std::size_t>(p - begin);
      const std::size_t stop = statementEnd(text, start);
      if (stop - start > limits.longestStatement) {
        StatementOutcome outcome;
        setStatement(outcome, trimStatement(text.substr(start, stop - start)));
        outcome.error = "statement too long";
        outcome.tooLong = true;
        if (openQuery != kNone) finishQuery(report.statements[openQuery]);
        // After a statement that is too long, the unrun text starts past its ";", or there is none
        // when the statement ran to the end of the text.
        fail(outcome, stop < text.size() ? begin + stop + 1 : end);
        report.statements.push_back(std::move(outcome));
        break;
      }
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    // tail comes back pointing just past the statement that SQLite parsed.
    int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p) + 1, &statement, &tail);
    if (rc == SQLITE_OK && statement && fileMissing() &&
        !(sqlite3_column_count(statement) > 0 && sqlite3_stmt_readonly(statement))) {
      // The first statement that may write makes the file, and runs in it.
      sqlite3_finalize(statement);
      statement = nullptr;
      const std::string problem = createFile();
      if (!problem.empty()) {
        StatementOutcome outcome;
        setStatement(outcome, trimStatement(std::string_view(p, static_cast<std::size_t>(tail - p))));
        outcome.error = problem;
        fail(outcome, tail);
        report.statements.push_back(std::move(outcome));
        break;
      }
      report.createdFile = true;
      rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p) + 1, &statement, &tail);
    }
    if (rc != SQLITE_OK) {
      StatementOutcome outcome;
      outcome.error = sqliteMessage(db_);
      outcome.outOfMemory = (rc & 0xff) == SQLITE_NOMEM;
      outcome.stopped = (rc & 0xff) == SQLITE_INTERRUPT;
      // sqlite3_error_offset counts from p, where this prepare began, or gives -1 when the error
      // has no place.
      const int offset = sqlite3_error_offset(db_);
      const std::size_t start = static_cast<std::size_t>(p - begin);
      const std::size_t stop = statementEnd(text, start);
      const std::string_view whole = trimStatement(text.substr(start, stop - start));
      setStatement(outcome, whole);
      if (offset >= 0) {
        // Makes the offset relative to the trimmed statement: with two blanks before the statement
        // and an offset of 9, `at` is 7.
        const std::int64_t at = (p + offset) - whole.data();
        if (at >= 0 && at <= static_cast<std::int64_t>(whole.size())) setErrorPlace(outcome, whole, at);
      }
      // The query before the failing statement is still read up to keptRows, so its result is
      // complete in the report.
      if (openQuery != kNone) finishQuery(report.statements[openQuery]);
      fail(outcome, stop < text.size() ? begin + stop + 1 : end);
      report.statements.push_back(std::move(outcome));
      break;
    }
    if (!statement) {  // only blanks or comments were left
      p = tail;
      continue;
    }

    // Kept before openQuery is cleared, so the timing below knows that reading that query took
    // time.
    const bool openQueryWasRead = openQuery != kNone;
    if (openQuery != kNone) {
      StatementOutcome& previous = report.statements[openQuery];
      finishQuery(previous);
      openQuery = kNone;
      // A previous query that failed or was stopped while it was read ends the run, and this
      // statement is finalized without running.
      if (!previous.error.empty() || previous.stopped) {
        sqlite3_finalize(statement);
        // A stopped query keeps kind Rows with stopped set; only an error turns it into Failed.
        if (!previous.error.empty() && !previous.stopped) previous.kind = StatementOutcome::Kind::Failed;
        report.stoppedEarly = !onlyBlanks(rest(p));
        break;
      }
    }

    // Counted from 1: the new statement is the next one in report.statements.
    if (progress_) progress_->statement.store(static_cast<int>(report.statements.size()) + 1);
    if (openQueryWasRead) started = Clock::now();  // its time is the query's
    StatementOutcome outcome;
    setStatement(outcome, trimStatement(std::string_view(p, static_cast<std::size_t>(tail - p))));
    if (sqlite3_column_count(statement) > 0) {
      outcome.kind = StatementOutcome::Kind::Rows;
      // sqlite3_stmt_isexplain gives 2 for EXPLAIN QUERY PLAN and 1 for a plain EXPLAIN.
      outcome.queryPlan = sqlite3_stmt_isexplain(statement) == 2;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const char* name = sqlite3_column_name(statement, c);
        outcome.columns.emplace_back(name ? name : "");
      }
      outcome.query.reset(new Query(*this, statement, limits));
      // Only firstBatch rows are read now, so elapsed measures the time until the first rows.
      outcome.rows.append(outcome.query->read(limits.firstBatch));
      outcome.elapsed = Clock::now() - started;
      Query& query = *outcome.query;
      // An error that comes with the stop flag seen counts as stopped and is handled next, not as
      // a failure.
      if (!query.error().empty() && !query.stopped()) {
        outcome.error = query.error();
        outcome.outOfMemory = sqlite3_errcode(db_) == SQLITE_NOMEM;
        fail(outcome, tail);
        report.statements.push_back(std::move(outcome));
        break;
      }
      if (query.stopped()) {
        outcome.stopped = true;
        outcome.query.reset();
        report.stoppedEarly = !onlyBlanks(rest(tail));
        report.statements.push_back(std::move(outcome));
        break;
      }
      // A query whose rows all fit in the first batch, or that reached the byte budget, needs no
      // Query any more.
      if (query.atEnd()) {
        outcome.truncated = query.truncated();
        outcome.query.reset();
      }
    } else {
      const std::int64_t before = sqlite3_total_changes64(db_);
      // Stepped until it is done; a statement without columns gives no rows, and stepping past any
      // rows ends it the same way.
      int step = sqlite3_step(statement);
      while (step == SQLITE_ROW) step = sqlite3_step(statement);
      // As in Query::read, a lock wait that onBusy began is no longer shown once the statement is
      // done.
      if (progress_) progress_->waitingSince.store(0, std::memory_order_relaxed);
      outcome.elapsed = Clock::now() - started;
      if (step != SQLITE_DONE) {
        outcome.error = sqliteMessage(db_);
        outcome.outOfMemory = (step & 0xff) == SQLITE_NOMEM;
        outcome.stopped = (step & 0xff) == SQLITE_INTERRUPT || stopRequested();
        sqlite3_finalize(statement);
        fail(outcome, tail);
        report.statements.push_back(std::move(outcome));
        break;
      }
      // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE across other statements.
      outcome.kind = StatementOutcome::Kind::Changed;
      // Example: after an INSERT of 3 rows, a CREATE TABLE leaves the total unchanged, so it
      // reports 0 and not the INSERT's 3.
      outcome.changes = sqlite3_total_changes64(db_) != before ? sqlite3_changes64(db_) : 0;
      sqlite3_finalize(statement);
    }
    report.statements.push_back(std::move(outcome));
    // A query that still holds rows becomes openQuery: it is read out if another statement
    // follows, or left open as the script's last.
    if (report.statements.back().query) openQuery = report.statements.size() - 1;
    p = tail;
  }
  return report;
}

std::string Database::endTransaction(bool commit) {
  checkThread();
  // With autocommit on there is no transaction to end, which counts as success and gives an empty
  // string.
  if (sqlite3_get_autocommit(db_)) return {};
  if (sqlite3_exec(db_, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK) return {};
  return sqliteMessage(db_);
}

}  // namespace marlowen
