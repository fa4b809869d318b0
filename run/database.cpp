#include "run/database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace marlowen {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The statement without the blanks around it and without its closing ";".
std::string_view trimStatement(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  if (!text.empty() && text.back() == ';') text.remove_suffix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool onlyBlanks(std::string_view text) {
  for (char c : text) {
    if (!isBlank(c)) return false;
  }
  return true;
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
    if ((word[k] & ~0x20) != "CREATE"[k]) return false;
  }
  return true;
}

std::string errorOf(sqlite3* db) {
  const char* message = sqlite3_errmsg(db);
  return message ? message : "";
}

}  // namespace

std::size_t statementEnd(std::string_view script, std::size_t from) {
  const std::size_t n = script.size();
  std::size_t i = from;
  while (i < n) {
    const char c = script[i];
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
      const std::string_view candidate = script.substr(from, i + 1 - from);
      if (!mayBeTrigger(candidate) || sqlite3_complete(std::string(candidate).c_str())) return i;
      ++i;
    } else {
      ++i;
    }
  }
  return n;
}

ResultRows::ResultRows(sqlite3_stmt* statement, std::size_t byteBudget)
    : statement_(statement), byteBudget_(byteBudget) {
  const int columns = sqlite3_column_count(statement);
  names_.reserve(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(statement, c);
    names_.emplace_back(name ? name : "");
  }
}

ResultRows::~ResultRows() {
  sqlite3_finalize(statement_);
}

ResultRows::Cell ResultRows::cell(std::size_t row, int column) const {
  const Slot& slot = slots_[row * names_.size() + static_cast<std::size_t>(column)];
  return {slot.type, std::string_view(bytes_).substr(slot.offset, slot.length)};
}

std::size_t ResultRows::fetch(std::size_t rows) {
  std::size_t arrived = 0;
  const int columns = columnCount();
  while (statement_ && arrived < rows) {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_DONE) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
      break;
    }
    if (rc != SQLITE_ROW) {
      error_ = errorOf(sqlite3_db_handle(statement_));
      sqlite3_finalize(statement_);
      statement_ = nullptr;
      break;
    }
    for (int c = 0; c < columns; ++c) {
      Slot slot{bytes_.size(), 0, Type::Null};
      const void* data = nullptr;
      switch (sqlite3_column_type(statement_, c)) {
        case SQLITE_NULL:
          break;
        case SQLITE_BLOB:
          slot.type = Type::Blob;
          data = sqlite3_column_blob(statement_, c);
          break;
        case SQLITE_INTEGER:
          slot.type = Type::Integer;
          data = sqlite3_column_text(statement_, c);
          break;
        case SQLITE_FLOAT:
          slot.type = Type::Real;
          data = sqlite3_column_text(statement_, c);
          break;
        default:
          slot.type = Type::Text;
          data = sqlite3_column_text(statement_, c);
          break;
      }
      if (data) {
        slot.length = static_cast<std::uint32_t>(sqlite3_column_bytes(statement_, c));
        bytes_.append(static_cast<const char*>(data), slot.length);
      }
      slots_.push_back(slot);
    }
    ++arrived;
    if (bytes_.size() + slots_.size() * sizeof(Slot) > byteBudget_) {
      truncated_ = true;
      sqlite3_finalize(statement_);
      statement_ = nullptr;
    }
  }
  return arrived;
}

void ResultRows::close() {
  if (!statement_) return;
  sqlite3_finalize(statement_);
  statement_ = nullptr;
  truncated_ = true;
}

std::unique_ptr<Database> Database::openSample() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, std::string(kSampleDatabaseSql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::unique_ptr<Database>(new Database(db));
}

Database::Opened Database::openFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A file whose permissions allow nobody to write is opened for reading only, also for a user whom the
  // system would let write anyway.
  constexpr fs::perms anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  const bool exists = fs::exists(status);
  const bool writable =
      !exists || ((status.permissions() & anyWrite) != fs::perms::none && ::access(path.c_str(), W_OK) == 0);
  const int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;

  Opened opened;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc == SQLITE_OK) {
    // SQLite reads a file only when it needs to: read the schema now, so that a file that is no database,
    // is damaged or is locked by another program says so before a statement is run against it.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    opened.code = rc;
    opened.error = db ? errorOf(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return opened;
  }
  opened.database.reset(new Database(db));
  return opened;
}

Database::~Database() {
  // Results still being read keep their statements; the connection goes once they are released.
  sqlite3_close_v2(db_);
}

bool Database::readOnly() const {
  return sqlite3_db_readonly(db_, "main") == 1;
}

RunReport Database::run(std::string_view script, const RunLimits& limits) {
  RunReport report;
  // One terminated copy: SQLite then reads the text in place instead of copying what is left of it for
  // every statement.
  const std::string text(script);
  const char* const begin = text.c_str();
  const char* const end = begin + text.size();
  const char* p = begin;
  ResultRows* openQuery = nullptr;  // the last query, while it is the last statement

  auto fail = [&](StatementOutcome& outcome, const char* after) {
    outcome.kind = StatementOutcome::Kind::Failed;
    outcome.rows.reset();
    report.stoppedEarly = !onlyBlanks(std::string_view(after, static_cast<std::size_t>(end - after)));
  };

  if (text.size() >= INT_MAX) {
    StatementOutcome outcome;
    outcome.error = sqlite3_errstr(SQLITE_TOOBIG);
    report.statements.push_back(std::move(outcome));
    return report;
  }

  while (p < end) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p) + 1, &statement, &tail);
    if (rc != SQLITE_OK) {
      StatementOutcome outcome;
      outcome.error = errorOf(db_);
      const int offset = sqlite3_error_offset(db_);
      const std::size_t start = static_cast<std::size_t>(p - begin);
      const std::size_t stop = statementEnd(text, start);
      const std::string_view whole = trimStatement(std::string_view(text).substr(start, stop - start));
      outcome.statement = whole;
      if (offset >= 0) {
        const std::int64_t at = (p + offset) - whole.data();
        if (at >= 0 && at <= static_cast<std::int64_t>(whole.size())) outcome.errorOffset = at;
      }
      fail(outcome, stop < text.size() ? begin + stop + 1 : end);
      report.statements.push_back(std::move(outcome));
      break;
    }
    if (!statement) {  // only blanks or comments were left
      p = tail;
      continue;
    }

    // The query before this statement is read now, before anything can change what it reads.
    if (openQuery) {
      StatementOutcome& previous = report.statements.back();
      if (openQuery->rowCount() < limits.keptRows) openQuery->fetch(limits.keptRows - openQuery->rowCount());
      openQuery->close();
      openQuery = nullptr;
      if (!previous.rows->error().empty()) {
        previous.error = previous.rows->error();
        sqlite3_finalize(statement);
        fail(previous, p);
        break;
      }
    }

    StatementOutcome outcome;
    outcome.statement = trimStatement(std::string_view(p, static_cast<std::size_t>(tail - p)));
    if (sqlite3_column_count(statement) > 0) {
      outcome.kind = StatementOutcome::Kind::Rows;
      outcome.rows = std::make_unique<ResultRows>(statement);
      outcome.rows->fetch(limits.firstBatch);
      if (!outcome.rows->error().empty()) {
        outcome.error = outcome.rows->error();
        fail(outcome, tail);
        report.statements.push_back(std::move(outcome));
        break;
      }
      if (!outcome.rows->atEnd()) openQuery = outcome.rows.get();
    } else {
      const std::int64_t before = sqlite3_total_changes64(db_);
      int step = sqlite3_step(statement);
      while (step == SQLITE_ROW) step = sqlite3_step(statement);
      if (step != SQLITE_DONE) {
        outcome.error = errorOf(db_);
        sqlite3_finalize(statement);
        fail(outcome, tail);
        report.statements.push_back(std::move(outcome));
        break;
      }
      // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE across other statements.
      outcome.kind = StatementOutcome::Kind::Changed;
      outcome.changes = sqlite3_total_changes64(db_) != before ? sqlite3_changes64(db_) : 0;
      sqlite3_finalize(statement);
    }
    report.statements.push_back(std::move(outcome));
    p = tail;
  }
  return report;
}

}  // namespace marlowen
