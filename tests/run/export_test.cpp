// Export of a query's rows to a file: CSV and tab-separated text held against the sqlite3 shell's CSV of the
// same query, values whole, statements that are not run again, stopping, and files that cannot be written.
#include "run/export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "run/database.h"
#include "tests/run/sqlite_shell.h"
#include "tests/run/worker.h"

using namespace marlowen;
using Problem = ExportReport::Problem;
using tests::eventually;
using tests::Worker;

namespace {

// Where two long texts first differ, and their sizes; empty when they are the same. (A failure shows this
// rather than megabytes.)
std::string difference(const std::string& a, const std::string& b) {
  if (a == b) return {};
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(at) + ": [" + a.substr(at, 40) + "] and [" +
         b.substr(at, 40) + "]";
}

// A file in RFC 4180's grammar, read back: records of fields, quoted fields unquoted; a field is marked
// with a leading '"' in `quoted` form so that "" and the empty field stay apart. `separator` and `lineEnd`
// give the format. Fails the test on anything the grammar does not allow.
std::vector<std::vector<std::string>> readBack(const std::string& text, char separator,
                                               const std::string& lineEnd) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string field;
    if (text[i] == '"') {
      field = "\"";  // quoted
      ++i;
      for (;;) {
        if (i >= text.size()) {
          ADD_FAILURE() << "a quoted field without its closing quote";
          return records;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != separator && text.compare(i, lineEnd.size(), lineEnd) != 0) {
        if (text[i] == '"' || text[i] == '\r' || text[i] == '\n') {
          ADD_FAILURE() << "an unquoted field holding a quote or a line break at byte " << i;
          return records;
        }
        field += text[i++];
      }
    }
    record.push_back(field);
    if (i < text.size() && text[i] == separator) {
      ++i;
    } else if (text.compare(i, lineEnd.size(), lineEnd) == 0) {
      i += lineEnd.size();
      records.push_back(record);
      record.clear();
    } else {
      ADD_FAILURE() << "a field not followed by a separator or a line end at byte " << i;
      return records;
    }
  }
  if (!record.empty()) ADD_FAILURE() << "the last line has no line end";
  return records;
}

// Values that CSV must quote, and values around them that it need not.
constexpr const char* kValues = R"sql(
  CREATE TABLE v("plain" , "a,b", "say ""hi""", "名 字", n);
  INSERT INTO v VALUES
    (1, 'comma, inside', 'quote " inside', '中文', NULL),
    (-2, 'line
break', 'cr' || char(13) || 'only', 'crlf' || char(13,10) || 'pair', ''),
    (3.5, 'tab' || char(9) || 'inside', ' spaces around ', 'it''s', 1e300),
    (0.1, '"', '""', ',', -9223372036854775808),
    (NULL, '', 'NULL', 'x', 2.0);
)sql";
constexpr const char* kValuesQuery = "SELECT * FROM v";

class ExportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/marlowen-export-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    folder_ = dir;
    path_ = folder_ + "/school.db";
    target_ = folder_ + "/out.csv";
    const ShellRun made = sqliteShell(path_, kValues);
    ASSERT_EQ(made.status, 0) << made.err;
    auto opened = Database::openFile(path_);
    ASSERT_TRUE(opened.database) << opened.error;
    database_ = std::move(opened.database);
  }
  void TearDown() override {
    database_.reset();
    std::filesystem::remove_all(folder_);
  }

  // What the sqlite3 shell writes to its standard output, started with `options` and given `input`.
  std::string shellOutput(const std::string& options, const std::string& input) {
    const ShellRun run = sqliteShellWith(options, path_, input);
    EXPECT_EQ(run.status, 0) << "the shell failed: " << run.err;
    return run.out;
  }
  // sqlite3 -csv -header FILE: the shell's CSV, with LF line ends.
  std::string shellCsv(const std::string& query) { return shellOutput("-csv -header", query + ";\n"); }
  // The same after ".mode csv", which ends lines with CR LF as RFC 4180 does.
  std::string shellCsvCrLf(const std::string& query) {
    return shellOutput("", ".mode csv\n.headers on\n" + query + ";\n");
  }

  std::string folder_;
  std::string path_;
  std::string target_;
  std::unique_ptr<Database> database_;
};

}  // namespace

TEST_F(ExportFile, CsvReadsAsTheShellsCsv) {
  const ExportReport report = database_->exportQuery(kValuesQuery, target_, ExportFormat::Csv);
  ASSERT_EQ(report.problem, Problem::None) << report.error;
  EXPECT_EQ(report.rows, 5u);
  const std::string ours = slurp(target_);
  const std::string shells = shellCsv(kValuesQuery);
  // The same records and fields: the shell quotes more fields than it must (those with a blank, an
  // apostrophe or any byte outside ASCII), which RFC 4180 allows; what they hold is the same.
  ASSERT_EQ(readBack(ours, ',', "\r\n").size(), 6u);
  auto unquoted = [](std::vector<std::vector<std::string>> records) {
    for (auto& record : records) {
      for (auto& field : record) {
        // Only the empty text needs its quotes to stay apart from NULL.
        if (field.size() > 1 && field[0] == '"') field.erase(0, 1);
      }
    }
    return records;
  };
  EXPECT_EQ(unquoted(readBack(ours, ',', "\r\n")), unquoted(readBack(shells, ',', "\n")));
  EXPECT_EQ(unquoted(readBack(ours, ',', "\r\n")),
            unquoted(readBack(shellCsvCrLf(kValuesQuery), ',', "\r\n")));
  EXPECT_EQ(ours,
            "plain,\"a,b\",\"say \"\"hi\"\"\",名 字,n\r\n"
            "1,\"comma, inside\",\"quote \"\" inside\",中文,\r\n"
            "-2,\"line\nbreak\",\"cr\ronly\",\"crlf\r\npair\",\"\"\r\n"
            "3.5,tab\tinside, spaces around ,it's,1.0e+300\r\n"
            "0.1,\"\"\"\",\"\"\"\"\"\",\",\",-9223372036854775808\r\n"
            ",\"\",NULL,x,2.0\r\n");
  // Where the shell's rules and RFC 4180's agree (no blanks, apostrophes or bytes outside ASCII), byte for
  // byte as the shell writes CSV after ".mode csv"; "sqlite3 -csv" differs only in its line ends (LF).
  const std::string plain = "SELECT plain, \"a,b\", \"say \"\"hi\"\"\", n FROM v WHERE rowid IN (1, 4)";
  ASSERT_EQ(database_->exportQuery(plain, target_, ExportFormat::Csv).problem, Problem::None);
  EXPECT_EQ(slurp(target_), shellCsvCrLf(plain));
  // No value here holds a line break: every CR LF is a line end.
  std::string lineFeeds = slurp(target_);
  for (std::size_t at; (at = lineFeeds.find("\r\n")) != std::string::npos;) lineFeeds.erase(at, 1);
  EXPECT_EQ(lineFeeds, shellCsv(plain));
  EXPECT_EQ(filesIn(folder_), (std::set<std::string>{"school.db", "out.csv"}));
}

TEST_F(ExportFile, TabSeparatedTextKeepsTabsAndLineBreaksApart) {
  const std::string target = folder_ + "/out.txt";
  const ExportReport report = database_->exportQuery(kValuesQuery, target, ExportFormat::TabSeparated);
  ASSERT_EQ(report.problem, Problem::None) << report.error;
  const std::string text = slurp(target);
  EXPECT_EQ(text,
            "plain\ta,b\t\"say \"\"hi\"\"\"\t名 字\tn\n"
            "1\tcomma, inside\t\"quote \"\" inside\"\t中文\t\n"
            "-2\t\"line\nbreak\"\t\"cr\ronly\"\t\"crlf\r\npair\"\t\"\"\n"
            "3.5\t\"tab\tinside\"\t spaces around \tit's\t1.0e+300\n"
            "0.1\t\"\"\"\"\t\"\"\"\"\"\"\t,\t-9223372036854775808\n"
            "\t\"\"\tNULL\tx\t2.0\n");
  const auto records = readBack(text, '\t', "\n");
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[3][1], "\"tab\tinside");
  EXPECT_EQ(records[2][3], "\"crlf\r\npair");
}

TEST_F(ExportFile, ValuesAreWrittenWhole) {
  // Longer than the program keeps of a value, and longer than the export's buffer.
  const std::string query =
      "SELECT printf('%.*c', 3000000, 'x') || '\"' AS long, CAST(zeroblob(2) || x'00ff10' AS BLOB) AS bytes, "
      "'中' || printf('%.*c', 2000000, ',') AS commas";
  const ExportReport report = database_->exportQuery(query, target_, ExportFormat::Csv);
  ASSERT_EQ(report.problem, Problem::None) << report.error;
  EXPECT_EQ(report.cutValues, 0u);
  EXPECT_EQ(
      difference(slurp(target_), "long,bytes,commas\r\n\"" + std::string(3000000, 'x') +
                                     "\"\"\",X'000000FF10',\"中" + std::string(2000000, ',') + "\"\r\n"),
      "");
}

TEST_F(ExportFile, TheRowsHeldAreWrittenWithTheirCutValuesMarked) {
  // INSERT … RETURNING is not run again: its rows as the program holds them are written instead.
  RunReport run = database_->run(
      "INSERT INTO v VALUES (7, printf('%.*c', 1100000, 'y'), x'0102', 'z', NULL) RETURNING plain, \"a,b\", "
      "n, "
      "\"say \"\"hi\"\"\", zeroblob(1100000) AS big");
  ASSERT_EQ(run.statements.size(), 1u);
  StatementOutcome& outcome = run.statements[0];
  ASSERT_EQ(outcome.kind, StatementOutcome::Kind::Rows) << outcome.error;
  if (outcome.query) outcome.rows.append(outcome.query->read(SIZE_MAX));
  EXPECT_EQ(database_->exportQuery(outcome.statement, target_, ExportFormat::Csv).problem,
            Problem::NotReadOnly);
  EXPECT_FALSE(std::filesystem::exists(target_));

  RunProgress progress;
  const ExportReport report =
      exportRows(target_, ExportFormat::Csv, outcome.columns, outcome.rows, nullptr, &progress);
  ASSERT_EQ(report.problem, Problem::None) << report.error;
  EXPECT_EQ(report.rows, 1u);
  EXPECT_EQ(report.cutValues, 2u);
  EXPECT_EQ(progress.rowsRead, 1u);
  const std::string kept(RowBatch::kKeptCellBytes, 'y');
  EXPECT_EQ(
      difference(slurp(target_), "plain,\"a,b\",n,\"say \"\"hi\"\"\",big\r\n7," + kept + "…,,X'0102',X'" +
                                     std::string(2 * RowBatch::kKeptCellBytes, '0') + "…'\r\n"),
      "");

  // Rows held whole are written as the query itself is.
  run = database_->run("SELECT * FROM v WHERE plain IS NOT 7");
  if (run.statements[0].query) run.statements[0].rows.append(run.statements[0].query->read(SIZE_MAX));
  const std::string held = folder_ + "/held.csv";
  for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::TabSeparated}) {
    ASSERT_EQ(exportRows(held, format, run.statements[0].columns, run.statements[0].rows).problem,
              Problem::None);
    ASSERT_EQ(database_->exportQuery("SELECT * FROM v WHERE plain IS NOT 7", target_, format).problem,
              Problem::None);
    EXPECT_EQ(difference(slurp(held), slurp(target_)), "");
  }
}

TEST_F(ExportFile, StatementsThatAreNotRunAgain) {
  const struct {
    const char* statement;
    Problem problem;
    const char* error;
  } cases[] = {
      {"DELETE FROM v RETURNING *", Problem::NotReadOnly, ""},
      {"UPDATE v SET n = 1 RETURNING n", Problem::NotReadOnly, ""},
      {"CREATE TABLE made(x)", Problem::NotAQuery, ""},
      {"DELETE FROM v", Problem::NotAQuery, ""},
      {"  -- a note", Problem::NotAQuery, ""},
      {"SELECT 1; DELETE FROM v", Problem::SeveralStatements, ""},
      {"SELECT 1; PRAGMA foreign_keys = ON", Problem::SeveralStatements, ""},
      {"SELECT * FROM nosuch", Problem::Sqlite, "no such table: nosuch"},
      {"SELECT * FORM v", Problem::Sqlite, "near \"FORM\": syntax error"},
  };
  const std::string before = sqliteShell(path_, ".dump").out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const ExportReport report = database_->exportQuery(c.statement, target_, ExportFormat::Csv);
    EXPECT_EQ(report.problem, c.problem);
    EXPECT_EQ(report.error, c.error);
    EXPECT_FALSE(std::filesystem::exists(target_));
  }
  EXPECT_EQ(sqliteShell(path_, ".dump").out, before);
  EXPECT_EQ(database_->run("PRAGMA foreign_keys").statements[0].rows.cell(0, 0).bytes, "0");
  // Blanks and notes after the one statement are no further statements.
  EXPECT_EQ(database_->exportQuery("SELECT 1 AS one;  -- the end\n", target_, ExportFormat::Csv).problem,
            Problem::None);
  EXPECT_EQ(slurp(target_), "one\r\n1\r\n");
}

TEST_F(ExportFile, AnExistingFileIsReplacedWhole) {
  { std::ofstream(target_, std::ios::binary) << std::string(100000, 'o'); }
  ASSERT_EQ(database_->exportQuery("SELECT 1 AS a", target_, ExportFormat::Csv).problem, Problem::None);
  EXPECT_EQ(slurp(target_), "a\r\n1\r\n");
  EXPECT_EQ(filesIn(folder_), (std::set<std::string>{"school.db", "out.csv"}));
}

TEST_F(ExportFile, FilesThatCannotBeWrittenGiveTheSystemsMessageAndNoFile) {
  // A folder that is not there, and a folder where the file should be.
  std::filesystem::create_directory(folder_ + "/a folder");
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {folder_ + "/no such folder/out.csv", "No such file or directory"},
      {folder_ + "/a folder", "Is a directory"},
      {folder_ + "/", "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ExportReport report = database_->exportQuery(kValuesQuery, c.path, ExportFormat::Csv);
    EXPECT_EQ(report.problem, Problem::File);
    EXPECT_EQ(report.error, c.error);
    report = exportRows(c.path, ExportFormat::Csv, {"a"}, RowList());
    EXPECT_EQ(report.problem, Problem::File);
    EXPECT_EQ(report.error, c.error);
    EXPECT_EQ(filesIn(folder_), (std::set<std::string>{"school.db", "a folder"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ + "/a folder"));
  }
}

TEST_F(ExportFile, NoPermissionAndAFullDiskLeaveNoFile) {
  const std::string locked = folder_ + "/locked";
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  std::filesystem::permissions(folder_, std::filesystem::perms::all);
  std::filesystem::permissions(path_, std::filesystem::perms::all);
  // Each in a child process: one as a user who may not write in the folder (the tests may run as root, who
  // may), one that may write no more than 64 KiB to any file, as on a full disk.
  const struct {
    const char* name;
    std::string path;
    const char* error;
    bool asNobody;
  } cases[] = {
      {"no permission", locked + "/out.csv", "Permission denied", true},
      {"a full disk", target_, "File too large", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = folder_ + "/message";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      if (c.asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      if (!c.asNobody) {
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      auto opened = Database::openFile(path_);
      if (!opened.database) _exit(4);
      // Enough rows to pass 64 KiB and the buffer several times.
      const ExportReport report = opened.database->exportQuery(
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200000) "
          "SELECT x, printf('%030d', x) FROM n",
          c.path, ExportFormat::Csv);
      opened.database.reset();
      if (report.problem != Problem::File) _exit(5);
      std::ofstream(message) << report.error;
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(message), c.error);
    std::filesystem::remove(message);
    EXPECT_EQ(filesIn(folder_), (std::set<std::string>{"school.db", "locked"}));
    EXPECT_TRUE(std::filesystem::is_empty(locked));
  }
}

TEST(ExportStop, AStoppedExportLeavesNoFileAndTheOldOneStands) {
  char dir[] = "/tmp/marlowen-export-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string folder = dir;
  const std::string target = folder + "/out.csv";
  { std::ofstream(target) << "the file before"; }
  {
    Worker worker([] {
      auto opened = Database::openSample();
      return std::move(opened.database);
    });
    for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::TabSeparated}) {
      ExportReport report;
      worker.progress().rowsRead = 0;
      // Rows without end, written until the flag is raised.
      worker.start([&](Database& database) {
        report = database.exportQuery(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x, 'row ' || x FROM c",
            target, format);
      });
      ASSERT_TRUE(eventually([&] { return worker.progress().rowsRead > 300000; }));
      worker.stop();
      ASSERT_TRUE(worker.wait()) << "the export did not stop";
      EXPECT_EQ(report.problem, Problem::Stopped);
      EXPECT_GE(report.rows, 300000u);
      EXPECT_EQ(slurp(target), "the file before");
      EXPECT_EQ(filesIn(folder), std::set<std::string>{"out.csv"});
    }
    // The rows held, stopped the same way.
    std::atomic<bool> stop{true};
    RowList rows;
    auto batch = std::make_shared<RowBatch>(1);
    batch->addCell(CellType::Integer, "1", 1);
    rows.append(batch);
    EXPECT_EQ(exportRows(target, ExportFormat::Csv, {"a"}, rows, &stop).problem, Problem::Stopped);
    EXPECT_EQ(slurp(target), "the file before");
    EXPECT_EQ(filesIn(folder), std::set<std::string>{"out.csv"});
  }
  std::filesystem::remove_all(folder);
}
