// The engine alone: scripts run statement by statement, rows read lazily, SQLite's messages and places,
// the sample data, and database files that cannot be used or must not change.
#include "run/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "entries/entries.h"
#include "tests/run/sqlite_shell.h"
#include "tests/run/worker.h"
#include "widgets/gbk.h"

using namespace marlowen;
using Kind = StatementOutcome::Kind;
using tests::eventually;
using tests::Worker;

namespace {

// Opens the sample database through Database::openSample and moves the connection out of its
// Opened result. EXPECT_TRUE rather than ASSERT_TRUE lets a helper that returns a value record the
// failure, with the reason from opened.error.
std::unique_ptr<Database> sample() {
  auto opened = Database::openSample();
  EXPECT_TRUE(opened.database) << opened.error;
  return std::move(opened.database);
}

// Reads the rows of a query that are left.
void readAll(StatementOutcome& outcome) {
  // query is set only while rows remain unread after the first batch. read(SIZE_MAX) asks for all
  // the rest, and the rows are appended after those already kept. The run's limits can still cut
  // the result short, as ReadingStopsAtTheByteBudget shows.
  if (outcome.query) outcome.rows.append(outcome.query->read(SIZE_MAX));
}

// A result as the sqlite3 shell prints it: header line, rows, tab-separated, NULL empty.
std::string tsv(const StatementOutcome& outcome) {
  // Column names come first and each row follows, cells joined by tabs. Columns {a, b} with one
  // row (1, 'one') give "a\tb\n1\tone\n", the form DatabaseFile::rows reads from the shell.
  std::string text;
  for (std::size_t c = 0; c < outcome.columns.size(); ++c) text += (c ? "\t" : "") + outcome.columns[c];
  text += '\n';
  for (std::size_t r = 0; r < outcome.rows.rowCount(); ++r) {
    for (std::size_t c = 0; c < outcome.columns.size(); ++c)
      text += (c ? "\t" : "") + std::string(outcome.rows.cell(r, static_cast<int>(c)).bytes);
    text += '\n';
  }
  return text;
}

// Runs sql and returns its rows as tsv text after reading them all, so the result is never only
// the first batch. Anything but exactly one statement with rows is reported through ADD_FAILURE,
// and an empty string is returned so the caller's own comparison also fails.
std::string query(Database& database, const std::string& sql) {
  RunReport report = database.run(sql);
  // A failed statement or a statement without rows lands here, and so does a script that ran
  // nothing, such as blanks alone.
  if (report.statements.size() != 1 || report.statements[0].kind != Kind::Rows) {
    ADD_FAILURE() << "no rows from " << sql << ": "
                  << (report.statements.empty() ? "nothing ran" : report.statements[0].error);
    return {};
  }
  readAll(report.statements[0]);
  return tsv(report.statements[0]);
}

// Catalogue text is GBK. QString takes it to Unicode, and toStdString gives the UTF-8 that SQLite
// and this file's literals use.
std::string utf8(TextView gbk) {
  return toQString(gbk).toStdString();
}

// The statement column of the catalogue, as UTF-8, numbered from 1.
std::vector<std::string> catalogueStatements() {
  // Index 0 holds an unused empty string, so catalogue entry n is statements[n], matching the
  // numbers used in the SampleData test.
  std::vector<std::string> statements{""};
  for (const CatalogueEntry& entry : catalogueEntries()) statements.push_back(utf8(entry.statement));
  return statements;
}

// Makes 100000 rows (id 1 to 100000, label 'row 1' and so on), far more than one batch, for the
// tests of lazy reading.
constexpr const char* kBigTable =
    "CREATE TABLE big AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000) "
    "SELECT x AS id, 'row ' || x AS label FROM n";

// Only the fields that belong to the kind are compared. changes is checked only for Changed, error
// and offset only for Failed. An offset of -1 means SQLite named no place.
struct Expected {
  Kind kind;
  std::string statement;
  std::int64_t changes = 0;  // Changed
  std::string error = {};    // Failed
  std::int64_t offset = -1;  // Failed
};

// stoppedEarly is compared with the report's flag. The cases expect it to be true only where
// statements were left unrun after the one that failed.
struct ScriptCase {
  const char* name;
  std::string script;
  std::vector<Expected> outcomes;
  bool stoppedEarly;
};

}  // namespace

// The offsets are byte offsets into the failing statement, not into the script. "SELECT * " is 9
// bytes, so FORM starts at 9. In "SELECT '张伟',, 1" the quote and the two characters take 8 + 6
// bytes in UTF-8, then "'" sits at 14, "," at 15, and the second "," at 16.
TEST(RunScript, OutcomesOfEachStatement) {
  const ScriptCase cases[] = {
      {"a query",
       "SELECT NAME FROM STUDENT WHERE ID=1",
       {{Kind::Rows, "SELECT NAME FROM STUDENT WHERE ID=1"}},
       false},
      {"an update counts its rows",
       "UPDATE STUDENT SET FEES=FEES+1 WHERE NAME='张伟'",
       {{Kind::Changed, "UPDATE STUDENT SET FEES=FEES+1 WHERE NAME='张伟'", 3}},
       false},
      {"a table made after an insert changes no rows",
       "INSERT INTO DEPARTMENT VALUES(5,'化学',3);CREATE TABLE T(A)",
       {{Kind::Changed, "INSERT INTO DEPARTMENT VALUES(5,'化学',3)", 1},
        {Kind::Changed, "CREATE TABLE T(A)", 0}},
       false},
      {"a delete that matches nothing",
       "DELETE FROM STUDENT WHERE ID>100",
       {{Kind::Changed, "DELETE FROM STUDENT WHERE ID>100", 0}},
       false},
      {"statements stop at the first error",
       "INSERT INTO DEPARTMENT VALUES(5,'化学',3);\r\nINSERT INTO DEPARTMENT VALUES(5,'化学',3);\r\nDELETE "
       "FROM DEPARTMENT",
       {{Kind::Changed, "INSERT INTO DEPARTMENT VALUES(5,'化学',3)", 1},
        {Kind::Failed, "INSERT INTO DEPARTMENT VALUES(5,'化学',3)", 0,
         "UNIQUE constraint failed: DEPARTMENT.ID"}},
       true},
      {"a syntax error and its place",
       "SELECT * FORM STUDENT",
       {{Kind::Failed, "SELECT * FORM STUDENT", 0, "near \"FORM\": syntax error", 9}},
       false},
      {"a missing table, for which SQLite names no place",
       "SELECT * FROM 表名",
       {{Kind::Failed, "SELECT * FROM 表名", 0, "no such table: 表名", -1}},
       false},
      {"a place after Chinese text, counted in bytes",
       "SELECT '张伟',, 1",
       {{Kind::Failed, "SELECT '张伟',, 1", 0, "near \",\": syntax error", 16}},
       false},
      {"the failing statement is the one shown",
       "SELECT 1; SELEC 2; SELECT 3",
       {{Kind::Rows, "SELECT 1"}, {Kind::Failed, "SELEC 2", 0, "near \"SELEC\": syntax error", 0}},
       true},
      {"nothing after the failing statement",
       "SELECT 1;\n  SELEC 2 ;  \n",
       {{Kind::Rows, "SELECT 1"}, {Kind::Failed, "SELEC 2", 0, "near \"SELEC\": syntax error", 0}},
       false},
      {"an incomplete statement fails at its end",
       "SELECT * FROM STUDENT WHERE",
       {{Kind::Failed, "SELECT * FROM STUDENT WHERE", 0, "incomplete input", -1}},
       false},
      {"a failure while reading the first rows",
       "SELECT abs(-9223372036854775808)",
       {{Kind::Failed, "SELECT abs(-9223372036854775808)", 0, "integer overflow"}},
       false},
      {"blanks, comments and semicolons alone run nothing", "  ;\r\n-- nothing\n/* at all */ ;", {}, false},
      {"a trigger's body is part of its statement",
       "CREATE TRIGGER t AFTER INSERT ON DEPARTMENT BEGIN UPDATE STUDENT SET FEES=0 WHERE ID=NEW.EMP_ID; END;"
       "INSERT INTO DEPARTMENT VALUES(9,'x',3)",
       {{Kind::Changed,
         "CREATE TRIGGER t AFTER INSERT ON DEPARTMENT BEGIN UPDATE STUDENT SET FEES=0 WHERE ID=NEW.EMP_ID; "
         "END"},
        {Kind::Changed, "INSERT INTO DEPARTMENT VALUES(9,'x',3)", 1}},
       false},
  };
  // Each case gets a fresh sample database, so an insert or trigger in one case cannot change what
  // the next one sees.
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto database = sample();
    const RunReport report = database->run(c.script);
    // Counts are checked first, with ASSERT, so the loop below never indexes past the statements
    // actually reported.
    ASSERT_EQ(report.statements.size(), c.outcomes.size());
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
      const StatementOutcome& got = report.statements[i];
      const Expected& want = c.outcomes[i];
      EXPECT_EQ(got.kind, want.kind) << i;
      EXPECT_EQ(got.statement, want.statement) << i;
      if (want.kind == Kind::Changed) {
        EXPECT_EQ(got.changes, want.changes) << i;
      }
      // A failure is not a stop. A failed statement keeps no rows and leaves stopped false, which
      // the Stop tests set instead.
      if (want.kind == Kind::Failed) {
        EXPECT_EQ(got.error, want.error) << i;
        EXPECT_EQ(got.errorOffset, want.offset) << i;
        EXPECT_EQ(got.rows.rowCount(), 0u);
        EXPECT_FALSE(got.stopped);
      }
      // A query that produced rows reports at least one column name, even when no row matched.
      if (want.kind == Kind::Rows) {
        EXPECT_FALSE(got.columns.empty());
      }
    }
    EXPECT_EQ(report.stoppedEarly, c.stoppedEarly);
  }
}

// Each statement also runs in the sqlite3 shell, on a database in memory built from the same
// kSampleDatabaseSql script. The shell must fail, and its error output, as shellMessage reduces
// it, must equal the engine's message word for word.
TEST(RunScript, WhatTheShellSaysOfTheSameStatements) {
  // SQLite's message is the one the shell prints for the same statement.
  const char* statements[] = {
      "SELECT * FORM STUDENT",
      "SELECT * FROM 表名",
      "INSERT INTO STUDENT VALUES(1,'x',1,'y',1)",
      "INSERT INTO STUDENT(ID,NAME) VALUES(99,'x')",
      "INSERT INTO STUDENT(字段1) VALUES('字段值1')",
      "UPDATE STUDENT SET 字段名1='字段值1'",
      "ALTER TABLE STUDENT ADD COLUMN NAME TEXT",
  };
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    auto database = sample();
    const RunReport report = database->run(statement);
    ASSERT_EQ(report.statements.size(), 1u);
    const ShellRun shell =
        sqliteShell(":memory:", std::string(kSampleDatabaseSql) + "\n" + statement + ";\n");
    ASSERT_NE(shell.status, 0);
    EXPECT_EQ(report.statements[0].error, shellMessage(shell.err));
  }
}

// The UPDATE sets ID=2 on every row, so it meets the UNIQUE constraint after changing some rows.
// The table is compared as text before and after to show those rows were undone, and the DELETE
// after the failure never ran.
TEST(RunScript, FailedStatementLeavesTheDatabaseAsItWas) {
  auto database = sample();
  const std::string before = query(*database, "SELECT * FROM STUDENT");
  const RunReport report = database->run("UPDATE STUDENT SET ID=2 WHERE ID>=1; DELETE FROM STUDENT");
  ASSERT_EQ(report.statements.size(), 1u);
  EXPECT_EQ(report.statements[0].error, "UNIQUE constraint failed: STUDENT.ID");
  EXPECT_EQ(query(*database, "SELECT * FROM STUDENT"), before);
}

// The first number of RunLimits caps the rows that run itself reads, so only 256 arrive and the
// rest wait in outcome.query until read asks for them.
TEST(LazyRows, QueryReadsOnlyTheFirstBatchUntilAskedForMore) {
  auto database = sample();
  ASSERT_EQ(database->run(kBigTable).statements.at(0).kind, Kind::Changed);
  RunReport report = database->run("SELECT * FROM big", RunLimits{256, 100000});
  StatementOutcome& outcome = report.statements.at(0);
  RowList& rows = outcome.rows;
  EXPECT_EQ(rows.rowCount(), 256u);
  ASSERT_TRUE(outcome.query);
  EXPECT_FALSE(outcome.query->atEnd());
  // read(1000) returns exactly the next 1000 rows: 256 + 1000 = 1256.
  rows.append(outcome.query->read(1000));
  EXPECT_EQ(rows.rowCount(), 1256u);
  rows.append(outcome.query->read(SIZE_MAX));
  EXPECT_EQ(rows.rowCount(), 100000u);
  EXPECT_TRUE(outcome.query->atEnd());
  EXPECT_FALSE(outcome.query->truncated());
  // Row 99999 is the last one. Its id and label show that no row was lost or repeated across the
  // three reads.
  EXPECT_EQ(rows.cell(99999, 0).bytes, "100000");
  EXPECT_EQ(rows.cell(99999, 1).bytes, "row 100000");
  EXPECT_EQ(rows.cell(0, 1).bytes, "row 1");
  EXPECT_EQ(rows.cell(256, 1).bytes, "row 257");  // the first row of the second batch
}

// When a statement follows a query, the query is read before the next statement starts and is then
// closed, so outcome.query is empty and all 100000 rows are kept.
TEST(LazyRows, QueryFollowedByAStatementIsReadBeforeIt) {
  // A query left open would keep its table: DROP TABLE would fail with "database table is locked".
  auto database = sample();
  database->run(kBigTable);
  RunReport report = database->run("SELECT * FROM big; DROP TABLE big");
  ASSERT_EQ(report.statements.size(), 2u);
  EXPECT_EQ(report.statements[1].kind, Kind::Changed) << report.statements[1].error;
  EXPECT_EQ(report.statements[0].rows.rowCount(), 100000u);
  EXPECT_FALSE(report.statements[0].query);
  EXPECT_FALSE(report.statements[0].truncated);

  database->run(kBigTable);
  // With a cap of 1000 kept rows, reading stops at 1000 and truncated is set. The DROP TABLE still
  // succeeds, so the query was closed even with rows left unread.
  report = database->run("SELECT * FROM big; DROP TABLE big", RunLimits{16, 1000});
  ASSERT_EQ(report.statements.size(), 2u);
  EXPECT_EQ(report.statements[1].kind, Kind::Changed) << report.statements[1].error;
  EXPECT_EQ(report.statements[0].rows.rowCount(), 1000u);
  EXPECT_TRUE(report.statements[0].truncated);
}

TEST(LazyRows, CellsKeepTypesAndSqliteText) {
  auto database = sample();
  // 1e300*1e300 overflows to infinity, which SQLite writes as "Inf". 20000.0 keeps its ".0", and
  // x'00ff' is a blob whose first byte is zero.
  RunReport report = database->run("SELECT NULL, 'NULL', 1.5, 20000.0, x'00ff', 42, '张伟', '', 1e300*1e300");
  const StatementOutcome& outcome = report.statements.at(0);
  ASSERT_EQ(outcome.rows.rowCount(), 1u);
  // The expected bytes are SQLite's own text for each value, so a real keeps the form SQLite gives
  // it and a blob keeps its raw bytes, NUL included.
  const std::pair<CellType, std::string> expected[] = {
      {CellType::Null, ""},
      {CellType::Text, "NULL"},
      {CellType::Real, "1.5"},
      {CellType::Real, "20000.0"},
      {CellType::Blob, std::string("\0\xff", 2)},
      {CellType::Integer, "42"},
      {CellType::Text, "张伟"},
      {CellType::Text, ""},
      {CellType::Real, "Inf"},
  };
  ASSERT_EQ(outcome.columns.size(), std::size(expected));
  for (std::size_t c = 0; c < std::size(expected); ++c) {
    const Cell cell = outcome.rows.cell(0, static_cast<int>(c));
    EXPECT_EQ(cell.type, expected[c].first) << c;
    EXPECT_EQ(cell.bytes, expected[c].second) << c;
    EXPECT_FALSE(cell.cut()) << c;
  }
  // The column name is the expression as written, quotes included, so the text 'NULL' cannot be
  // taken for a NULL column.
  EXPECT_EQ(outcome.columns[1], "'NULL'");
}

TEST(LazyRows, LongValuesKeepTheirBeginningAndSize) {
  // A value of megabytes stays in the database; the program keeps its first RowBatch::kKeptCellBytes, a text
  // cut where a character starts.
  auto database = sample();
  const std::size_t kept = RowBatch::kKeptCellBytes;
  // The first cell is a blob three times the kept size. The second is a zero blob of exactly the
  // kept size. The third is kept − 1 'x' characters followed by 张伟 (6 bytes in UTF-8), so its full
  // size is kept − 1 + 6.
  const std::string script = "SELECT randomblob(" + std::to_string(3 * kept) + "), zeroblob(" +
                             std::to_string(kept) + "), substr(printf('%." + std::to_string(kept) +
                             "c', 'x'), 2) || '张伟'";
  RunReport report = database->run(script);
  ASSERT_EQ(report.statements.at(0).rows.rowCount(), 1u) << report.statements.at(0).error;
  const Cell blob = report.statements[0].rows.cell(0, 0);
  EXPECT_EQ(blob.size, 3 * kept);
  EXPECT_EQ(blob.bytes.size(), kept);
  // cut() is true when the full size exceeds the bytes kept. The zero blob of exactly kept bytes
  // is therefore not cut.
  EXPECT_TRUE(blob.cut());
  const Cell whole = report.statements[0].rows.cell(0, 1);
  EXPECT_FALSE(whole.cut());
  const Cell text = report.statements[0].rows.cell(0, 2);
  EXPECT_EQ(text.size, kept - 1 + 6);
  // After kept − 1 bytes of 'x', only one byte is left, and the three bytes of 张 do not fit, so
  // the kept text ends before it rather than inside it.
  EXPECT_EQ(text.bytes, std::string(kept - 1, 'x'));  // "张" would not fit whole
}

// Each row carries a 100-digit string, so a 64 KiB budget runs out after some hundreds of rows,
// well inside 10000. readAll then finds the query at its end but truncated.
TEST(LazyRows, ReadingStopsAtTheByteBudget) {
  auto database = sample();
  RunLimits limits;
  limits.byteBudget = 64 * 1024;
  RunReport report = database->run(
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10000) "
      "SELECT x, printf('%0100d', x) FROM n",
      limits);
  StatementOutcome& outcome = report.statements.at(0);
  readAll(outcome);
  EXPECT_TRUE(outcome.query->atEnd());
  EXPECT_TRUE(outcome.query->truncated());
  const std::size_t rows = outcome.rows.rowCount();
  EXPECT_GT(rows, 100u);
  EXPECT_LT(rows, 10000u);
  // The id of the last kept row equals the row count, so the kept rows run from 1 with none
  // skipped.
  EXPECT_EQ(outcome.rows.cell(rows - 1, 0).bytes, std::to_string(rows));
}

// statementEnd returns the byte index of the semicolon that closes the statement starting at the
// given index, or the script's length when none closes it. Semicolons inside quotes, brackets,
// comments and a trigger's BEGIN...END are passed over. An unclosed quote or comment runs to the
// end, so "SELECT 'open; x" gives 15, its length.
TEST(StatementEnd, FindsTheClosingSemicolon) {
  const struct {
    std::string script;
    std::size_t end;
  } cases[] = {
      {"SELECT 1; SELECT 2", 8},
      {"SELECT ';'; x", 10},
      {"SELECT 'it''s;'; x", 15},
      {"SELECT \"a;b\"; x", 12},
      {"SELECT [a;b]; x", 12},
      {"SELECT `a;b`; x", 12},
      {"SELECT 1 -- ;\n; x", 14},
      {"SELECT /* ; */ 1; x", 16},
      {"CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END; x", 54},
      {"create table t(a); x", 17},
      {"SELECT 1", 8},
      {"SELECT 'open; x", 15},
      {"SELECT 1 /* open; x", 19},
  };
  for (const auto& c : cases) EXPECT_EQ(statementEnd(c.script, 0), c.end) << c.script;
  // The index given is a start within the whole script, and the result is also counted from the
  // script's start. From 9, the quoted ';' at 18 is passed over and the closing one at 20 is
  // found.
  EXPECT_EQ(statementEnd("SELECT 1; SELECT ';'; x", 9), 20u);
}

TEST(SampleData, EveryCatalogueStatementShowsWhatItTeaches) {
  // Each example selects some rows of STUDENT but not all of them (or groups that differ), so that the
  // result shows what the condition does.
  auto database = sample();
  const std::vector<std::string> statements = catalogueStatements();
  const std::string students = query(*database, "SELECT * FROM STUDENT");
  // The tsv text has a header line and one line per row, so subtracting the header gives the row
  // count. An empty string from a failed query gives −1.
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n') - 1; };
  const std::int64_t allStudents = lines(students);
  for (int entry : {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14}) {
    SCOPED_TRACE(statements[entry]);
    const std::string result = query(*database, statements[entry]);
    EXPECT_GT(lines(result), 0);
    EXPECT_LT(lines(result), allStudents);
  }
  // The LIKE examples tell the patterns apart: no two give the same rows.
  std::set<std::string> likeResults;
  // Entries 2 to 8 are the seven LIKE examples. A set of seven distinct results means no two
  // patterns select the same rows.
  for (int entry = 2; entry <= 8; ++entry) likeResults.insert(query(*database, statements[entry]));
  EXPECT_EQ(likeResults.size(), 7u);
  // Ordering by address then fees: some address holds several students with different fees.
  EXPECT_LT(lines(query(*database, "SELECT DISTINCT ADDRESS FROM STUDENT")), allStudents);
  // Catalogue entry 15 must give the same rows in the same order as an explicit two-key ORDER BY.
  EXPECT_EQ(query(*database, statements[15]),
            query(*database, "SELECT * FROM STUDENT ORDER BY ADDRESS ASC, FEES DESC"));
  // Grouping: some names occur more than once, some once, so HAVING COUNT(NAME) < 2 keeps a proper part.
  const std::int64_t names = lines(query(*database, statements[18]));
  EXPECT_LT(names, allStudents);
  EXPECT_GT(lines(query(*database, statements[19])), 0);
  EXPECT_LT(lines(query(*database, statements[19])), names);
  for (int entry : {16, 17, 18}) EXPECT_EQ(lines(query(*database, statements[entry])), names) << entry;
  EXPECT_EQ(lines(query(*database, "SELECT DISTINCT NAME FROM STUDENT")), names);
  // Students with and without a department.
  EXPECT_GT(lines(query(*database, "SELECT * FROM STUDENT WHERE ID NOT IN (SELECT EMP_ID FROM DEPARTMENT)")),
            0);
  // Only the header comes back, so every department's EMP_ID names an existing student.
  EXPECT_EQ(query(*database, "SELECT * FROM DEPARTMENT WHERE EMP_ID NOT IN (SELECT ID FROM STUDENT)"),
            "ID\tDEPT\tEMP_ID\n");
}

TEST(SampleData, SameRowsAsTheShellReadsFromTheScript) {
  auto database = sample();
  for (const char* table : {"STUDENT", "DEPARTMENT"}) {
    const std::string sql = std::string("SELECT * FROM ") + table;
    // The shell reads kSampleDatabaseSql into a database in memory. Its tab-separated output must
    // equal this engine's rows for the same table, header included.
    const ShellRun shell = sqliteShell(":memory:", std::string(kSampleDatabaseSql) + "\n" + sql + ";\n");
    ASSERT_EQ(shell.status, 0) << shell.err;
    EXPECT_EQ(query(*database, sql), shell.out);
  }
}

// Opens a file with a wait for locks short enough for a test that expects "database is locked".
Database::Opened openWaitingBriefly(const std::string& path) {
  // 50 ms keeps the tests that expect a lock to win short, where the default wait would hold them
  // up for longer.
  Database::Watch watch;
  watch.lockWait = std::chrono::milliseconds(50);
  return Database::openFile(path, watch);
}

// Database files in a folder of their own.
class DatabaseFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char dir[] = "/tmp/marlowen-db-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    folder_ = dir;
    path_ = folder_ + "/school.db";
    // The file is made by a separate shell process, so each test starts from a real database on
    // disk holding one row (1, 'one').
    const ShellRun made =
        sqliteShell(path_, "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT); INSERT INTO t VALUES(1,'one');");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  void TearDown() override {
    std::error_code gone;  // some tests delete the file
    // Gives the owner's rights back, which ReadOnlyFile takes away, before the folder is removed.
    // The error_code overload keeps a missing file from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 gone);
    std::filesystem::remove_all(folder_);
  }

  // The file's raw bytes, compared before and after to show that nothing was written.
  std::string bytes() const { return slurp(path_); }
  // Read by a separate shell process, so it shows what is on disk rather than what the test's own
  // connection sees.
  std::string rows() const { return sqliteShell(path_, "SELECT * FROM t;").out; }

  std::string folder_;
  std::string path_;
};

TEST_F(DatabaseFile, StatementsChangeTheFile) {
  auto opened = Database::openFile(path_);
  ASSERT_TRUE(opened.database) << opened.error;
  EXPECT_FALSE(opened.database->readOnly());
  const RunReport report =
      opened.database->run("INSERT INTO t VALUES(2,'two'); UPDATE t SET b='uno' WHERE a=1");
  ASSERT_EQ(report.statements.size(), 2u);
  EXPECT_EQ(report.statements[1].changes, 1);
  EXPECT_EQ(rows(), "a\tb\n1\tuno\n2\ttwo\n");
}

// The connection is scoped so it closes before the bytes and the modification time are compared. A
// failed INSERT must leave both unchanged too.
TEST_F(DatabaseFile, OpeningAndQueryingWriteNothing) {
  const std::string before = bytes();
  const auto modified = std::filesystem::last_write_time(path_);
  {
    auto opened = Database::openFile(path_);
    ASSERT_TRUE(opened.database) << opened.error;
    EXPECT_EQ(query(*opened.database, "SELECT * FROM t"), "a\tb\n1\tone\n");
    EXPECT_EQ(opened.database->run("INSERT INTO t VALUES(1,'again')").statements.at(0).error,
              "UNIQUE constraint failed: t.a");
  }
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(std::filesystem::last_write_time(path_), modified);
}

TEST_F(DatabaseFile, NotADatabase) {
  // Plain text that is no SQLite file. Opening must refuse it with SQLite's own message, the one
  // the shell gives for the same file, and leave the bytes alone.
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << "name,age\nTom,25\n";
  const std::string before = bytes();
  const auto opened = Database::openFile(path_);
  EXPECT_FALSE(opened.database);
  EXPECT_EQ(opened.problem, OpenProblem::NotADatabase);
  EXPECT_EQ(opened.error, shellMessage(sqliteShell(path_, "SELECT * FROM sqlite_schema;").err));
  EXPECT_EQ(bytes(), before);
}

TEST_F(DatabaseFile, LockedByAnotherConnection) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // BEGIN EXCLUSIVE followed by a write holds the file's lock in the other connection until
  // ROLLBACK, so even opening, which reads the file, cannot proceed.
  ASSERT_EQ(
      sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO t VALUES(7,'seven')", nullptr, nullptr, nullptr),
      SQLITE_OK);
  const auto refused = openWaitingBriefly(path_);
  EXPECT_FALSE(refused.database);
  EXPECT_EQ(refused.problem, OpenProblem::Locked);
  EXPECT_EQ(refused.error, "database is locked");
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

  // Open first, locked afterwards: the statement fails and changes nothing.
  auto opened = openWaitingBriefly(path_);
  ASSERT_TRUE(opened.database) << opened.error;
  ASSERT_EQ(
      sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO t VALUES(7,'seven')", nullptr, nullptr, nullptr),
      SQLITE_OK);
  // The DELETE waits 50 ms for the lock and then fails. The rows read after the other connection's
  // rollback show that nothing changed.
  const RunReport report = opened.database->run("DELETE FROM t");
  EXPECT_EQ(report.statements.at(0).error, "database is locked");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(rows(), "a\tb\n1\tone\n");
}

TEST_F(DatabaseFile, UnfinishedQueryHoldsTheFileUntilClosed) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  auto opened = Database::openFile(path_);
  ASSERT_TRUE(opened.database);
  // Adds rows 2 to 1000, so with RunLimits{10, 100} the SELECT leaves rows unread and its query
  // stays open.
  opened.database->run(
      "WITH RECURSIVE n(x) AS (SELECT 2 UNION ALL SELECT x+1 FROM n WHERE x<1000) "
      "INSERT INTO t SELECT x, 'n' FROM n");
  RunReport report = opened.database->run("SELECT * FROM t", RunLimits{10, 100});
  Query& rows = *report.statements.at(0).query;
  ASSERT_FALSE(rows.atEnd());
  // The other connection sets no wait for locks, so the open query's hold on the file makes its
  // DELETE fail at once with SQLITE_BUSY. After close(), the same DELETE succeeds.
  EXPECT_EQ(sqlite3_exec(other, "DELETE FROM t WHERE a>1", nullptr, nullptr, nullptr), SQLITE_BUSY);
  rows.close();
  EXPECT_EQ(sqlite3_exec(other, "DELETE FROM t WHERE a>1", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
}

TEST_F(DatabaseFile, ReadOnlyFile) {
  // Read-only for everyone. The file opens anyway, in read-only mode, reads work, and a write
  // fails with SQLite's message while leaving the bytes as they were.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  const std::string before = bytes();
  auto opened = Database::openFile(path_);
  ASSERT_TRUE(opened.database) << opened.error;
  EXPECT_TRUE(opened.database->readOnly());
  EXPECT_EQ(query(*opened.database, "SELECT b FROM t"), "b\none\n");
  const RunReport report = opened.database->run("INSERT INTO t VALUES(2,'two')");
  EXPECT_EQ(report.statements.at(0).error, "attempt to write a readonly database");
  EXPECT_EQ(bytes(), before);
}

TEST_F(DatabaseFile, MissingFileBecomesANewDatabase) {
  const std::string fresh = folder_ + "/new.db";
  {
    // Opening a path that does not exist succeeds. The CREATE and INSERT make the file, and the
    // scope closes the connection before the shell reads it back.
    auto opened = Database::openFile(fresh);
    ASSERT_TRUE(opened.database) << opened.error;
    const RunReport report = opened.database->run("CREATE TABLE n(x); INSERT INTO n VALUES(42)");
    ASSERT_EQ(report.statements.size(), 2u);
    EXPECT_EQ(report.statements[1].changes, 1);
  }
  EXPECT_EQ(sqliteShell(fresh, "SELECT * FROM n;").out, "x\n42\n");
}

TEST_F(DatabaseFile, FolderIsNoDatabase) {
  const auto opened = Database::openFile(folder_);
  EXPECT_FALSE(opened.database);
  EXPECT_EQ(opened.problem, OpenProblem::Folder);
}

// Each script's last statement must fail with the given message, and the sample's eight students
// must still be there afterwards.
TEST(Safety, StatementsFromElsewhereCannotCrashOrCorrupt) {
  const struct {
    const char* name;
    const char* script;
    const char* error;
  } cases[] = {
      // The two-argument fts3_tokenizer takes a C pointer from SQL: with it, the INSERT crashed the program.
      {"a pointer from SQL",
       "SELECT fts3_tokenizer('simple', x'4141414141414141'); CREATE VIRTUAL TABLE v USING fts3(body, "
       "tokenize=simple); INSERT INTO v VALUES('boom')",
       "fts3tokenize disabled"},
      {"a schema written by hand",
       "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql='CREATE TABLE STUDENT(' WHERE name='STUDENT'",
       "table sqlite_master may not be modified"},
      {"an extension", "SELECT load_extension('/lib/x86_64-linux-gnu/libc.so.6')", "not authorized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto database = sample();
    const RunReport report = database->run(c.script);
    ASSERT_FALSE(report.statements.empty());
    EXPECT_EQ(report.statements.back().kind, Kind::Failed);
    EXPECT_EQ(report.statements.back().error, c.error);
    // The database goes on as it was.
    EXPECT_EQ(query(*database, "SELECT count(*) AS n FROM STUDENT"), "n\n8\n");
  }
}

TEST(Stop, RunawayStatementsAndReadingStopAndTheDatabaseGoesOn) {
  const struct {
    const char* name;
    const char* script;
    int statement;   // the statement stopped, counted from 1
    bool readsRows;  // stopped while its rows are read, rather than before the first arrives
  } cases[] = {
      {"a count that never ends",
       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c", 1, false},
      {"an insert that never ends",
       "CREATE TABLE big(x, y); INSERT INTO big WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM "
       "c) "
       "SELECT x, randomblob(10) FROM c",
       2, false},
      {"a sort of many rows",
       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 100000000) SELECT x FROM c "
       "ORDER "
       "BY random()",
       1, false},
      {"rows read without end",
       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c; SELECT 'not run'", 1,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The Worker gets its database from this factory, and each start() hands that database to a
    // job. progress() reports the statement being run, counted from 1, and the rows read so far.
    Worker worker([] { return sample(); });
    RunReport report;
    worker.start([&](Database& database) {
      RunLimits limits;
      limits.keptRows = SIZE_MAX;  // the first query is read to its end before the second statement
      limits.byteBudget = SIZE_MAX;
      report = database.run(c.script, limits);
    });
    // eventually polls until the condition holds. Waiting for the statement number makes the stop
    // land in the statement the case names, not in an earlier one.
    ASSERT_TRUE(eventually([&] { return worker.progress().statement == c.statement; }));
    if (c.readsRows) {
      // For the endless read, more than 1000 rows must already be in before the stop, so the stop
      // falls while rows are being read.
      ASSERT_TRUE(eventually([&] { return worker.progress().rowsRead > 1000; }));
    }
    worker.stop();
    ASSERT_TRUE(worker.wait()) << "the statement did not stop";
    // The statements after the stopped one never run, so the report ends with it. For the insert
    // case, that is the CREATE and then the INSERT: 2 statements.
    ASSERT_EQ(report.statements.size(), static_cast<std::size_t>(c.statement));
    const StatementOutcome& last = report.statements.back();
    EXPECT_TRUE(last.stopped) << last.error;
    if (c.readsRows) {
      EXPECT_EQ(last.kind, Kind::Rows);
      EXPECT_GT(last.rows.rowCount(), 1000u);
      // The stopped query keeps the rows it had read, and 'not run' is left over, hence
      // stoppedEarly.
      EXPECT_TRUE(report.stoppedEarly);
    }
    // The database answers the next statement, unchanged by the one stopped.
    std::string after;
    // The same worker, and so the same connection, runs a new job after the stop. That the count
    // is still 8 shows the connection still works and the stopped statement changed nothing.
    worker.start([&](Database& database) { after = query(database, "SELECT count(*) AS n FROM STUDENT"); });
    ASSERT_TRUE(worker.wait());
    EXPECT_EQ(after, "n\n8\n");
  }
}

TEST_F(DatabaseFile, LockHeldForAMomentIsWaitedFor) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // Opened with the default wait for locks, unlike openWaitingBriefly, so the INSERT below waits
  // instead of failing at once.
  Worker worker([this] { return std::move(Database::openFile(path_).database); });
  ASSERT_EQ(
      sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO t VALUES(7,'seven')", nullptr, nullptr, nullptr),
      SQLITE_OK);
  RunReport report;
  worker.start([&](Database& database) { report = database.run("INSERT INTO t VALUES(8,'eight')"); });
  // The statement waits, and says since when; once the lock goes, it runs.
  ASSERT_TRUE(eventually([&] { return worker.progress().waitingSince > 0; }));
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(worker.wait());
  ASSERT_EQ(report.statements.size(), 1u);
  EXPECT_EQ(report.statements[0].kind, Kind::Changed) << report.statements[0].error;
  // Row 7 comes from the other connection's commit and row 8 from the statement that waited for
  // it.
  EXPECT_EQ(rows(), "a\tb\n1\tone\n7\tseven\n8\teight\n");

  // Held on: the wait can be stopped, and SQLite's message says why nothing happened.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; DELETE FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  worker.start([&](Database& database) { report = database.run("DELETE FROM t WHERE a=8"); });
  ASSERT_TRUE(eventually([&] { return worker.progress().waitingSince > 0; }));
  // Stopping ends the wait. The statement reports SQLite's "database is locked" and is marked
  // stopped, and after the rollback, row 8 is still there.
  worker.stop();
  ASSERT_TRUE(worker.wait());
  EXPECT_EQ(report.statements.at(0).error, "database is locked");
  EXPECT_TRUE(report.statements.at(0).stopped);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(rows(), "a\tb\n1\tone\n7\tseven\n8\teight\n");
}

TEST_F(DatabaseFile, MissingFileIsMadeByTheFirstStatementThatWrites) {
  const std::string fresh = folder_ + "/later.db";
  auto opened = Database::openFile(fresh);
  ASSERT_TRUE(opened.database) << opened.error;
  // The file is not made at open. fileMissing stays true, and queries see an empty schema until a
  // statement writes.
  EXPECT_TRUE(opened.database->fileMissing());
  // Queries read an empty database and make nothing.
  EXPECT_EQ(query(*opened.database, "SELECT count(*) AS n FROM sqlite_schema"), "n\n0\n");
  EXPECT_EQ(opened.database->run("SELECT * FROM t").statements.at(0).error, "no such table: t");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // The SELECT before the CREATE does not make the file. createdFile reports that this run made
  // it.
  const RunReport report = opened.database->run("SELECT 1; CREATE TABLE n(x); INSERT INTO n VALUES(42)");
  EXPECT_TRUE(report.createdFile);
  ASSERT_EQ(report.statements.size(), 3u);
  EXPECT_EQ(report.statements[2].changes, 1);
  EXPECT_FALSE(opened.database->fileMissing());
  // Closing the connection before the shell reads the file makes sure its writes are in the file
  // the shell sees.
  opened.database.reset();
  EXPECT_EQ(sqliteShell(fresh, "SELECT * FROM n;").out, "x\n42\n");

  // A file in a folder that does not exist cannot be made at all.
  EXPECT_EQ(Database::openFile(folder_ + "/no/such/folder.db").problem, OpenProblem::CannotOpen);
}

TEST_F(DatabaseFile, FileDeletedOrReplacedWhileOpenIsNoticed) {
  auto opened = Database::openFile(path_);
  ASSERT_TRUE(opened.database);
  EXPECT_EQ(opened.database->fileState(), Database::FileState::Same);
  const std::string other = folder_ + "/other.db";
  ASSERT_EQ(sqliteShell(other, "CREATE TABLE u(x);").status, 0);
  // Renaming another database over the path puts a different file there while the connection still
  // holds the old one, so fileState reports Replaced. Removing the path then reports Deleted.
  std::filesystem::rename(other, path_);
  EXPECT_EQ(opened.database->fileState(), Database::FileState::Replaced);
  std::filesystem::remove(path_);
  EXPECT_EQ(opened.database->fileState(), Database::FileState::Deleted);
}

TEST_F(DatabaseFile, PipesAndDevicesAreNoDatabases) {
  const std::string pipe = folder_ + "/pipe";
  // A named pipe, and the device /dev/null: neither is a regular file, and both must be refused
  // with NotAFile.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {pipe, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    // Opening a FIFO for reading would wait for a writer for ever: it is refused before that.
    const auto opened = Database::openFile(path);
    EXPECT_FALSE(opened.database);
    EXPECT_EQ(opened.problem, OpenProblem::NotAFile);
  }
}

TEST_F(DatabaseFile, WriteThatRunsOutOfDiskLeavesTheFileAsItWas) {
  const std::string before = bytes();
  // A child process that may write no more than 64 KiB to any file: the INSERT fails half-way, as on a full
  // disk, and the process ends as the program does.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring SIGXFSZ turns a write past the limit into a failed write instead of a signal that
    // ends the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto opened = Database::openFile(path_);
    if (!opened.database) _exit(3);
    // About 20000 rows of more than 200 bytes each go far past the 64 KiB limit, so the INSERT
    // fails part-way.
    const RunReport report = opened.database->run(
        "BEGIN; INSERT INTO t WITH RECURSIVE n(x) AS (SELECT 2 UNION ALL SELECT x+1 FROM n WHERE x < 20000) "
        "SELECT x, printf('%0200d', x) FROM n; COMMIT");
    const bool failed = !report.statements.empty() && report.statements.back().kind == Kind::Failed;
    opened.database.reset();
    // _exit leaves without running the child's copy of the test framework's exit work. Exit code 3
    // means the open failed, 4 that the write did not fail, and 0 what the parent expects.
    _exit(failed ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
  // No journal left behind, and the original bytes and row, so the failed transaction was undone
  // on disk.
  EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(rows(), "a\tb\n1\tone\n");
}

TEST(Memory, ARunThatTakesTooMuchMemoryFailsAndGivesItBack) {
  // An INSERT without end into the database in memory: it grew until the system ended the program. Also
  // after a query whose rows were read before it (reading rows keeps the run's limit).
  for (const std::string before : {"", "SELECT * FROM STUDENT; "}) {
    SCOPED_TRACE(before);
    auto database = sample();
    RunLimits limits;
    // A memory limit of 64 MiB. The endless INSERT of 100000-byte blobs must reach it and fail
    // rather than grow without end.
    limits.memoryFloor = std::int64_t{64} << 20;
    const RunReport report = database->run(before +
                                               "CREATE TABLE big(x); INSERT INTO big WITH RECURSIVE c(x) AS "
                                               "(SELECT 1 UNION ALL SELECT x+1 FROM c) "
                                               "SELECT randomblob(100000) FROM c",
                                           limits);
    // Two statements (CREATE and INSERT), or three when the query comes first.
    ASSERT_EQ(report.statements.size(), before.empty() ? 2u : 3u);
    EXPECT_EQ(report.statements.back().error, "out of memory");
    EXPECT_TRUE(report.statements.back().outOfMemory);
    // Once the statement has failed, SQLite's memory falls back below 16 MiB. The table is empty
    // because the INSERT's rows were undone.
    EXPECT_LT(sqlite3_memory_used(), std::int64_t{16} << 20);
    EXPECT_EQ(query(*database, "SELECT count(*) AS n FROM big"), "n\n0\n");
  }
}

TEST(Memory, AStatementTooLongToParseFailsAtOnceAndTheRestIsNotRun) {
  auto database = sample();
  RunLimits limits;
  limits.longestStatement = 1000;
  std::string values = "INSERT INTO DEPARTMENT VALUES";
  // The prefix is 29 bytes and each tuple such as "(100,'x',1)," adds 12. After 81 tuples the text
  // is 1001 bytes, just over the 1000-byte limit, and its last comma becomes the closing
  // semicolon.
  for (int i = 100; values.size() <= limits.longestStatement; ++i)
    values += "(" + std::to_string(i) + ",'x',1),";
  values.back() = ';';
  const RunReport report =
      database->run("DELETE FROM DEPARTMENT WHERE ID=1; " + values + " DELETE FROM STUDENT", limits);
  ASSERT_EQ(report.statements.size(), 2u);
  EXPECT_EQ(report.statements[0].changes, 1);
  EXPECT_EQ(report.statements[1].error, "statement too long");
  EXPECT_TRUE(report.statements[1].tooLong);
  EXPECT_TRUE(report.stoppedEarly);
  EXPECT_EQ(query(*database, "SELECT count(*) AS n FROM STUDENT"), "n\n8\n");
}

// SQLite is called on the thread that opened the connection only, and never on the windows' thread: any other
// call ends the program at once, so that every test of the windows catches a path that reaches SQLite from a
// widget or a model.
TEST(DatabaseThreadDeathTest, SQLiteIsCalledOnlyOnItsConnectionsThread) {
  // The threadsafe style runs each death statement in a freshly started copy of the test program,
  // so the threads it starts are its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string said = "SQLite called outside its database's thread";
  // A connection opened on a worker, and a query it left open, used from here.
  auto openElsewhere = [](std::unique_ptr<Database>& database, RunReport& report) {
    // The thread opens the connection, starts an endless query, and ends. Its first batch of rows
    // is read and the query stays open, and both the connection and the query are left to this
    // thread.
    std::thread([&] {
      database = sample();
      report =
          database->run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c");
    }).join();
  };
  EXPECT_DEATH(
      {
        std::unique_ptr<Database> database;
        RunReport report;
        openElsewhere(database, report);
        database->inTransaction();
      },
      said);
  EXPECT_DEATH(
      {
        std::unique_ptr<Database> database;
        RunReport report;
        openElsewhere(database, report);
        report.statements.at(0).query->read(1);
      },
      said);
  // The database's destructor never runs, so the only SQLite call left is the one made when the
  // open query is reset here.
  EXPECT_DEATH(
      {
        std::unique_ptr<Database> database;
        RunReport report;
        openElsewhere(database, report);
        (void)database.release();  // only the query's end is left to call SQLite
        report.statements.at(0).query.reset();
      },
      said);
  // The windows' thread opens no connection, though it may stop one.
  EXPECT_DEATH(
      {
        Database::forbidThread(std::this_thread::get_id());
        Database::openSample();
      },
      said);

  // With this thread forbidden, a worker on its own thread must still open the sample and answer a
  // query.
  Database::forbidThread(std::this_thread::get_id());
  {
    Worker worker([] { return sample(); });
    std::string rows;
    worker.start([&](Database& database) { rows = query(database, "SELECT count(*) AS n FROM STUDENT"); });
    ASSERT_TRUE(worker.wait());
    EXPECT_EQ(rows, "n\n8\n");
    worker.stop();
  }
  // A default-constructed thread id names no thread, so this lifts the ban for the tests that
  // follow.
  Database::forbidThread(std::thread::id());
}
