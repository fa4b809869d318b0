/*
 * Writes query rows to a CSV or tab-separated file in three layers. ExportFile owns a temporary
 * file and its buffer. FieldWriter turns values into quoted fields and line ends on that file.
 * exportRows and Database::exportQuery feed it rows already held or rows stepped from SQLite. Each
 * export opens the file, writes the header, then writes a line per row, checking the stop flag
 * between rows. It renames the file into place through finish() only when nothing went wrong;
 * otherwise the ExportFile destructor removes the temporary file.
 */
#include "run/export.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string_view>

#include "run/database.h"
#include "run/prepared.h"

namespace marlowen {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…" in UTF-8

// The file being written: a temporary file beside the one named, renamed to it by finish(), removed when
// it goes unfinished. Bytes go through a buffer of kBuffer; a piece as large goes straight to the file, so
// that memory stays bounded by the buffer whatever the size of a value. The first error stays: later writes
// are skipped.
class ExportFile {
 public:
  static constexpr std::size_t kBuffer = std::size_t{1} << 20;

  // Runs on every exit path: an export that never got through finish() still has temporary_ set,
  // so its file is closed and removed here.
  ~ExportFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }

  // Makes the temporary file; false (and error()) when it cannot.
  bool open(const std::string& path) {
    path_ = path;
    const std::size_t slash = path.find_last_of('/');
    // folder keeps its trailing slash so it can go straight before the temporary name; a path
    // without a slash means the current folder.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in a slash names a folder, not a file.
    if (name.empty()) return fail(EISDIR);
    // Room for the marks around the name within the 255 bytes of a file name, cut where a character starts.
    if (name.size() > 200) {
      std::size_t cut = 200;
      while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
      name.resize(cut);
    }
    // Shared by every export in the process, so two exports begun within the same clock tick still
    // get different names.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      temporary_ = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial) +
                   "-" + std::to_string(now % 1000000) + ".part";
      // O_EXCL makes open fail rather than reuse an existing file. On EEXIST the loop tries again
      // with a new serial and time, up to 100 times; any other error ends it at once.
      fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      // errno is saved before anything can change it; after 100 name clashes it is EEXIST.
      const int error = errno;
      // Cleared so the destructor does not unlink a file this export did not create.
      temporary_.clear();
      return fail(error);
    }
    buffer_.reserve(kBuffer);
    return true;
  }

  void append(std::string_view bytes) {
    // Example with kBuffer of 1 MiB: a 10-byte piece arriving when 4 bytes of room are left
    // flushes first and is then buffered. A piece of 1 MiB or more flushes and is written straight
    // from the caller's memory.
    if (buffer_.size() + bytes.size() > kBuffer) {
      flush();
      if (bytes.size() >= kBuffer) {
        writeOut(bytes);
        return;
      }
    }
    buffer_ += bytes;
  }
  void append(char byte) {
    if (buffer_.size() == kBuffer) flush();
    buffer_ += byte;
  }

  // Writes what is left, closes the file and gives it its name; false (and error()) when that fails.
  bool finish() {
    flush();
    if (failed()) return false;
    // fd_ is set to -1 before close, so the destructor never closes the descriptor a second time,
    // even when close reports an error.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    // rename replaces an existing file of that name in one step, so the named file is either the
    // old one or the complete new one.
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return fail(errno);
    // Leaves the destructor nothing to remove.
    temporary_.clear();
    return true;
  }

  bool failed() const { return !error_.empty(); }
  // The system's message.
  const std::string& error() const { return error_; }

 private:
  void flush() {
    writeOut(buffer_);
    // The buffer is cleared even after a failure, so later appends keep memory bounded while their
    // writes are skipped.
    buffer_.clear();
  }
  void writeOut(std::string_view bytes) {
    // Loops because write may take fewer bytes than asked. EINTR retries the same bytes; any other
    // error is recorded and ends the loop through failed().
    while (!bytes.empty() && !failed()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno != EINTR) fail(errno);
        continue;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  bool fail(int error) {
    // Only the first error is kept, so error() names the cause rather than a later consequence of
    // it.
    if (error_.empty()) error_ = std::strerror(error);
    return false;
  }

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

// Writes fields and line ends in one of the two formats.
class FieldWriter {
 public:
  FieldWriter(ExportFormat format, ExportFile& file)
      : file_(file),
        separator_(format == ExportFormat::Csv ? ',' : '\t'),
        lineEnd_(format == ExportFormat::Csv ? "\r\n" : "\n") {
    // Marks the four bytes that force quoting: the format's separator, the double quote, CR and
    // LF.
    for (const char c : {separator_, '"', '\r', '\n'}) quote_[static_cast<unsigned char>(c)] = true;
  }

  void separator() { file_.append(separator_); }
  void lineEnd() { file_.append(lineEnd_); }

  // A text or number, with `more` ("…") after it when it is cut.
  void text(std::string_view value, std::string_view more = {}) {
    // An empty value with nothing after it is quoted, so an empty text reads as "" while NULL, for
    // which callers write nothing, stays an empty field.
    bool quote = value.empty() && more.empty();
    // Only value is scanned: more is kEllipsis or empty, and neither holds a byte that needs
    // quoting.
    for (const char c : value) {
      if (quote_[static_cast<unsigned char>(c)]) {
        quote = true;
        break;
      }
    }
    if (!quote) {
      file_.append(value);
      file_.append(more);
      return;
    }
    file_.append('"');
    // Each double quote is written with the text before it, then written again. Example: a"b is
    // written as "a""b".
    for (;;) {
      const std::size_t at = value.find('"');
      if (at == std::string_view::npos) break;
      file_.append(value.substr(0, at + 1));
      file_.append('"');
      value.remove_prefix(at + 1);
    }
    file_.append(value);
    file_.append(more);
    file_.append('"');
  }

  // X'…' in hexadecimal capitals.
  void blob(std::string_view bytes, bool cut) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Holds the digits for 4096 bytes, so a blob of any size is written in chunks from the stack.
    // Example: byte 0xA7 gives A then 7.
    char hex[8192];
    file_.append("X'");
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), sizeof hex / 2);
      for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = digits[byte >> 4];
        hex[2 * i + 1] = digits[byte & 15];
      }
      file_.append(std::string_view(hex, 2 * n));
      bytes.remove_prefix(n);
    }
    // A cut blob gets the ellipsis before the closing quote, as in X'0A1B…'.
    if (cut) file_.append(kEllipsis);
    file_.append('\'');
  }

  void integer(std::int64_t value) {
    // 24 bytes hold the longest int64, the 20 characters of its minimum with the minus sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    file_.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  // Names go through text(), so a name with a separator is quoted and an empty name is written as
  // "".
  void header(const std::vector<std::string>& columns) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) separator();
      text(columns[c]);
    }
    lineEnd();
  }

 private:
  ExportFile& file_;
  char separator_;
  std::string_view lineEnd_;
  bool quote_[256] = {};
};

// A null stop pointer means the export cannot be stopped.
bool stopRaised(const std::atomic<bool>* stop) {
  return stop && stop->load(std::memory_order_relaxed);
}

// Rows written count towards the progress a batch at a time.
constexpr std::uint64_t kProgressRows = 256;

}  // namespace

ExportReport exportRows(const std::string& path, ExportFormat format, const std::vector<std::string>& columns,
                        const RowList& rows, const std::atomic<bool>* stop, RunProgress* progress) {
  ExportReport report;
  ExportFile file;
  FieldWriter writer(format, file);
  if (file.open(path)) {
    writer.header(columns);
    const int columnCount = static_cast<int>(columns.size());
    // The loop ends at the first write error, whose message finish() then reports.
    for (std::size_t r = 0; r < rows.rowCount() && !file.failed(); ++r) {
      if (stopRaised(stop)) {
        report.problem = ExportReport::Problem::Stopped;
        break;
      }
      // The column count comes from the header, so every line has as many fields as the header.
      for (int c = 0; c < columnCount; ++c) {
        if (c) writer.separator();
        const Cell cell = rows.cell(r, c);
        if (cell.cut()) ++report.cutValues;
        switch (cell.type) {
          // NULL writes nothing between the separators.
          case CellType::Null:
            break;
          case CellType::Blob:
            writer.blob(cell.bytes, cell.cut());
            break;
          // Every other type is written from its held bytes as text; a cut value gets the ellipsis
          // inside any quotes.
          default:
            writer.text(cell.bytes, cell.cut() ? kEllipsis : std::string_view());
            break;
        }
      }
      writer.lineEnd();
      ++report.rows;
      // Example: 600 rows add 256 at row 256 and again at row 512, then 88 after the loop, 600 in
      // all.
      if (progress && report.rows % kProgressRows == 0)
        progress->rowsRead.fetch_add(kProgressRows, std::memory_order_relaxed);
    }
    if (progress) progress->rowsRead.fetch_add(report.rows % kProgressRows, std::memory_order_relaxed);
  }
  // Also runs after an open failure: finish() then sees the recorded error and returns false, so
  // the report gets File and the system's message. A stopped export skips finish(), and the
  // destructor removes the temporary file.
  if (report.problem == ExportReport::Problem::None && !file.finish()) {
    report.problem = ExportReport::Problem::File;
    report.error = file.error();
  }
  return report;
}

ExportReport Database::exportQuery(const std::string& statement, const std::string& path,
                                   ExportFormat format) {
  checkThread();
  ExportReport report;
  using Problem = ExportReport::Problem;
  // Covers SQLite errors met before any row is written. An interrupt or a raised stop is reported
  // as Stopped, not as an error; comparing the low byte lets extended interrupt codes match too.
  auto sqliteFailed = [&] {
    if ((sqlite3_errcode(db_) & 0xff) == SQLITE_INTERRUPT || stopRequested()) {
      report.problem = Problem::Stopped;
    } else {
      report.problem = Problem::Sqlite;
      report.error = sqliteMessage(db_);
    }
    if (progress_) progress_->waitingSince.store(0, std::memory_order_relaxed);
    return report;
  };

  sqlite3_stmt* made = nullptr;
  const char* tail = nullptr;
  // The length counts the NUL that c_str() ends with; tail is set to where the first statement
  // ends.
  if (sqlite3_prepare_v2(db_, statement.c_str(), static_cast<int>(statement.size()) + 1, &made, &tail) !=
      SQLITE_OK)
    return sqliteFailed();
  const Prepared query(made);
  // made is null when the text holds no statement, only spaces or comments; a statement with no
  // columns gives no rows. Both cases are NotAQuery.
  if (!made || sqlite3_column_count(made) == 0) {
    report.problem = Problem::NotAQuery;
    return report;
  }
  // Checked before the file is made, so a statement that could write is never stepped and no file
  // is touched.
  if (!sqlite3_stmt_readonly(made)) {
    report.problem = Problem::NotReadOnly;
    return report;
  }
  // The bytes from tail to the end of the text are what remains; a statement there is refused
  // rather than ignored.
  if (holdsStatement(db_, std::string_view(
                              tail, static_cast<std::size_t>(statement.c_str() + statement.size() - tail)))) {
    report.problem = Problem::SeveralStatements;
    return report;
  }

  // The file is opened only after every check on the statement has passed.
  ExportFile file;
  FieldWriter writer(format, file);
  if (!file.open(path)) {
    report.problem = Problem::File;
    report.error = file.error();
    return report;
  }
  const int columns = sqlite3_column_count(made);
  {
    std::vector<std::string> names;
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(made, c);
      // A null name is written as an empty one.
      names.emplace_back(name ? name : "");
    }
    writer.header(names);
  }
  int rc = SQLITE_DONE;
  // The file error is checked first and the stop flag before sqlite3_step, so no further row is
  // fetched after either. rc then keeps its last value, which is SQLITE_DONE when no step ran.
  while (!file.failed() && !stopRequested() && (rc = sqlite3_step(made)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      if (c) writer.separator();
      // Integers are written from their int64 value. Floats and text fall to the default case and
      // are written as the text SQLite gives for them.
      switch (sqlite3_column_type(made, c)) {
        case SQLITE_NULL:
          break;
        case SQLITE_INTEGER:
          writer.integer(sqlite3_column_int64(made, c));
          break;
        case SQLITE_BLOB: {
          const auto* data = static_cast<const char*>(sqlite3_column_blob(made, c));
          writer.blob(std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(made, c))), false);
          break;
        }
        default: {
          const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(made, c));
          // sqlite3_column_bytes is called after sqlite3_column_text, so it gives the length of
          // the UTF-8 text just returned.
          writer.text(std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(made, c))));
          break;
        }
      }
    }
    writer.lineEnd();
    ++report.rows;
    if (progress_ && report.rows % kProgressRows == 0)
      progress_->rowsRead.fetch_add(kProgressRows, std::memory_order_relaxed);
  }
  if (progress_) {
    progress_->rowsRead.fetch_add(report.rows % kProgressRows, std::memory_order_relaxed);
    progress_->waitingSince.store(0, std::memory_order_relaxed);
  }
  // The order decides which problem is reported: a write error first, then a stop, then a failed
  // step. Only an export that read every row is finished and renamed; the others leave the
  // temporary file to the destructor.
  if (file.failed()) {
    report.problem = Problem::File;
    report.error = file.error();
  } else if (stopRequested() || (rc & 0xff) == SQLITE_INTERRUPT) {
    report.problem = Problem::Stopped;
  } else if (rc != SQLITE_DONE) {
    report.problem = Problem::Sqlite;
    report.error = sqliteMessage(db_);
  } else if (!file.finish()) {
    report.problem = Problem::File;
    report.error = file.error();
  }
  return report;
}

}  // namespace marlowen
