#include "run/export.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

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
// it goes unfinished.
class ExportFile {
 public:
  static constexpr std::size_t kBuffer = std::size_t{1} << 20;

  ~ExportFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }

  // Makes the temporary file; the system's message when it cannot.
  bool open(const std::string& path) {
    path_ = path;
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return failed(EISDIR);
    // Room for the marks around the name within the system's 255 bytes of a name.
    if (name.size() > 200) name.resize(200);
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      temporary_ = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial) +
                   "-" + std::to_string(now % 1000000) + ".part";
      fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) break;
      if (errno != EEXIST) {
        const int error = errno;
        temporary_.clear();
        return failed(error);
      }
    }
    if (fd_ < 0) {
      temporary_.clear();
      return failed(EEXIST);
    }
    buffer_.reserve(kBuffer + 64);
    return true;
  }

  std::string& buffer() { return buffer_; }
  // Writes the buffer out once it is full; false (and error()) when writing fails.
  bool flushIfFull() { return buffer_.size() < kBuffer || flush(); }
  bool flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failed(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
  }

  // Writes what is left, closes the file and gives it its name.
  bool finish() {
    if (!flush()) return false;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return failed(errno);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return failed(errno);
    temporary_.clear();
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool failed(int error) {
    error_ = std::strerror(error);
    return false;
  }

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

// Appends fields and line ends in one of the two formats.
class FieldWriter {
 public:
  explicit FieldWriter(ExportFormat format)
      : separator_(format == ExportFormat::Csv ? ',' : '\t'),
        lineEnd_(format == ExportFormat::Csv ? "\r\n" : "\n") {
    for (const unsigned char c : {static_cast<unsigned char>(separator_), static_cast<unsigned char>('"'),
                                  static_cast<unsigned char>('\r'), static_cast<unsigned char>('\n')})
      quote_[c] = true;
  }

  void separator(std::string& out) const { out += separator_; }
  void lineEnd(std::string& out) const { out += lineEnd_; }

  // A text or number, with `more` ("…") after it when it is cut.
  void text(std::string& out, std::string_view value, std::string_view more = {}) const {
    bool quote = value.empty() && more.empty();
    for (const char c : value) {
      if (quote_[static_cast<unsigned char>(c)]) {
        quote = true;
        break;
      }
    }
    if (!quote) {
      out += value;
      out += more;
      return;
    }
    out += '"';
    for (std::size_t from = 0;;) {
      const std::size_t at = value.find('"', from);
      out.append(value, from, at == std::string_view::npos ? std::string_view::npos : at + 1 - from);
      if (at == std::string_view::npos) break;
      out += '"';
      from = at + 1;
    }
    out += more;
    out += '"';
  }

  // X'…' in hexadecimal capitals.
  void blob(std::string& out, std::string_view bytes, bool cut) const {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "X'";
    for (const char b : bytes) {
      const auto byte = static_cast<unsigned char>(b);
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
    if (cut) out += kEllipsis;
    out += '\'';
  }

  void integer(std::string& out, std::int64_t value) const {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
  }

  void header(std::string& out, const std::vector<std::string>& columns) const {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) separator(out);
      text(out, columns[c]);
    }
    lineEnd(out);
  }

 private:
  char separator_;
  std::string_view lineEnd_;
  bool quote_[256] = {};
};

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
  if (!file.open(path)) {
    report.problem = ExportReport::Problem::File;
    report.error = file.error();
    return report;
  }
  const FieldWriter writer(format);
  std::string& out = file.buffer();
  writer.header(out, columns);
  const int columnCount = static_cast<int>(columns.size());
  for (std::size_t r = 0; r < rows.rowCount(); ++r) {
    if (stopRaised(stop)) {
      report.problem = ExportReport::Problem::Stopped;
      return report;
    }
    for (int c = 0; c < columnCount; ++c) {
      if (c) writer.separator(out);
      const Cell cell = rows.cell(r, c);
      if (cell.cut()) ++report.cutValues;
      switch (cell.type) {
        case CellType::Null:
          break;
        case CellType::Blob:
          writer.blob(out, cell.bytes, cell.cut());
          break;
        default:
          writer.text(out, cell.bytes, cell.cut() ? kEllipsis : std::string_view());
          break;
      }
    }
    writer.lineEnd(out);
    if (!file.flushIfFull()) break;
    ++report.rows;
    if (progress && report.rows % kProgressRows == 0)
      progress->rowsRead.fetch_add(kProgressRows, std::memory_order_relaxed);
  }
  if (!file.error().empty() || !file.finish()) {
    report.problem = ExportReport::Problem::File;
    report.error = file.error();
  }
  if (progress) progress->rowsRead.fetch_add(report.rows % kProgressRows, std::memory_order_relaxed);
  return report;
}

ExportReport Database::exportQuery(const std::string& statement, const std::string& path,
                                   ExportFormat format) {
  checkThread();
  ExportReport report;
  using Problem = ExportReport::Problem;
  auto sqliteFailed = [&] {
    report.error = sqliteMessage(db_);
    report.problem = (sqlite3_errcode(db_) & 0xff) == SQLITE_INTERRUPT || stopRequested() ? Problem::Stopped
                                                                                          : Problem::Sqlite;
    if (progress_) progress_->waitingSince.store(0, std::memory_order_relaxed);
    return report;
  };

  sqlite3_stmt* made = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, statement.c_str(), static_cast<int>(statement.size()) + 1, &made, &tail) !=
      SQLITE_OK)
    return sqliteFailed();
  const Prepared query(made);
  if (!made || sqlite3_column_count(made) == 0) {
    report.problem = Problem::NotAQuery;
    return report;
  }
  if (!sqlite3_stmt_readonly(made)) {
    report.problem = Problem::NotReadOnly;
    return report;
  }
  if (holdsStatement(db_, std::string_view(
                              tail, static_cast<std::size_t>(statement.c_str() + statement.size() - tail)))) {
    report.problem = Problem::SeveralStatements;
    return report;
  }

  ExportFile file;
  if (!file.open(path)) {
    report.problem = Problem::File;
    report.error = file.error();
    return report;
  }
  const FieldWriter writer(format);
  std::string& out = file.buffer();
  const int columns = sqlite3_column_count(made);
  {
    std::vector<std::string> names;
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(made, c);
      names.emplace_back(name ? name : "");
    }
    writer.header(out, names);
  }
  int rc = SQLITE_DONE;
  while (!stopRequested() && (rc = sqlite3_step(made)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      if (c) writer.separator(out);
      switch (sqlite3_column_type(made, c)) {
        case SQLITE_NULL:
          break;
        case SQLITE_INTEGER:
          writer.integer(out, sqlite3_column_int64(made, c));
          break;
        case SQLITE_BLOB: {
          const auto* data = static_cast<const char*>(sqlite3_column_blob(made, c));
          writer.blob(out, std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(made, c))),
                      false);
          break;
        }
        default: {
          const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(made, c));
          writer.text(out, std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(made, c))));
          break;
        }
      }
    }
    writer.lineEnd(out);
    if (!file.flushIfFull()) break;
    ++report.rows;
    if (progress_ && report.rows % kProgressRows == 0)
      progress_->rowsRead.fetch_add(kProgressRows, std::memory_order_relaxed);
  }
  if (progress_) progress_->rowsRead.fetch_add(report.rows % kProgressRows, std::memory_order_relaxed);
  if (!file.error().empty()) {
    report.problem = Problem::File;
    report.error = file.error();
    return report;
  }
  if (stopRequested()) {
    report.problem = Problem::Stopped;
    report.error = sqlite3_errstr(SQLITE_INTERRUPT);
    return report;
  }
  if (rc != SQLITE_DONE) return sqliteFailed();
  if (progress_) progress_->waitingSince.store(0, std::memory_order_relaxed);
  if (!file.finish()) {
    report.problem = Problem::File;
    report.error = file.error();
  }
  return report;
}

}  // namespace marlowen
