// The engine alone: scripts run statement by statement, rows read lazily, SQLite's messages and places,
// the sample data, and database files that cannot be used or must not change.
#include "run/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "catalogue/catalogue.h"
#include "tests/run/sqlite_shell.h"
#include "widgets/gbk.h"

using namespace marlowen;
using Kind = StatementOutcome::Kind;

namespace {

std::unique_ptr<Database> sample() {
  auto database = Database::openSample();
  EXPECT_TRUE(database);
  return database;
}

// A result as the sqlite3 shell prints it: header line, rows, tab-separated, NULL empty.
std::string tsv(ResultRows& rows) {
  std::string text;
  for (int c = 0; c < rows.columnCount(); ++c) text += (c ? "\t" : "") + rows.columnName(c);
  text += '\n';
  for (std::size_t r = 0; r < rows.rowCount(); ++r) {
    for (int c = 0; c < rows.columnCount(); ++c) text += (c ? "\t" : "") + std::string(rows.cell(r, c).bytes);
    text += '\n';
  }
  return text;
}

std::string query(Database& database, const std::string& sql) {
  RunReport report = database.run(sql);
  if (report.statements.size() != 1 || report.statements[0].kind != Kind::Rows) {
    ADD_FAILURE() << "no rows from " << sql << ": "
                  << (report.statements.empty() ? "nothing ran" : report.statements[0].error);
    return {};
  }
  ResultRows& rows = *report.statements[0].rows;
  rows.fetch(SIZE_MAX);
  return tsv(rows);
}

std::string utf8(TextView gbk) {
  return toQString(gbk).toStdString();
}

// The statement column of the catalogue, as UTF-8, numbered from 1.
std::vector<std::string> catalogueStatements() {
  std::vector<std::string> statements{""};
  const PieceList entries = splitText(kCatalogueText, "\r\n");
  for (const Text& entry : entries.pieces()) {
    const PieceList pieces = splitText(entry, "@@");
    statements.push_back(utf8(pieces.pieces().at(1)));
  }
  return statements;
}

constexpr const char* kBigTable =
    "CREATE TABLE big AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000) "
    "SELECT x AS id, 'row ' || x AS label FROM n";

struct Expected {
  Kind kind;
  std::string statement;
  std::int64_t changes = 0;  // Changed
  std::string error = {};    // Failed
  std::int64_t offset = -1;  // Failed
};

struct ScriptCase {
  const char* name;
  std::string script;
  std::vector<Expected> outcomes;
  bool stoppedEarly;
};

}  // namespace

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
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto database = sample();
    const RunReport report = database->run(c.script);
    ASSERT_EQ(report.statements.size(), c.outcomes.size());
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
      const StatementOutcome& got = report.statements[i];
      const Expected& want = c.outcomes[i];
      EXPECT_EQ(got.kind, want.kind) << i;
      EXPECT_EQ(got.statement, want.statement) << i;
      if (want.kind == Kind::Changed) {
        EXPECT_EQ(got.changes, want.changes) << i;
      }
      if (want.kind == Kind::Failed) {
        EXPECT_EQ(got.error, want.error) << i;
        EXPECT_EQ(got.errorOffset, want.offset) << i;
        EXPECT_FALSE(got.rows);
      }
      if (want.kind == Kind::Rows) {
        EXPECT_TRUE(got.rows);
      }
    }
    EXPECT_EQ(report.stoppedEarly, c.stoppedEarly);
  }
}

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

TEST(RunScript, FailedStatementLeavesTheDatabaseAsItWas) {
  auto database = sample();
  const std::string before = query(*database, "SELECT * FROM STUDENT");
  const RunReport report = database->run("UPDATE STUDENT SET ID=2 WHERE ID>=1; DELETE FROM STUDENT");
  ASSERT_EQ(report.statements.size(), 1u);
  EXPECT_EQ(report.statements[0].error, "UNIQUE constraint failed: STUDENT.ID");
  EXPECT_EQ(query(*database, "SELECT * FROM STUDENT"), before);
}

TEST(LazyRows, QueryReadsOnlyTheFirstBatchUntilAskedForMore) {
  auto database = sample();
  ASSERT_EQ(database->run(kBigTable).statements.at(0).kind, Kind::Changed);
  RunReport report = database->run("SELECT * FROM big", RunLimits{256, 100000});
  ResultRows& rows = *report.statements.at(0).rows;
  EXPECT_EQ(rows.rowCount(), 256u);
  EXPECT_FALSE(rows.atEnd());
  EXPECT_EQ(rows.fetch(1000), 1000u);
  EXPECT_EQ(rows.rowCount(), 1256u);
  EXPECT_EQ(rows.fetch(SIZE_MAX), 100000u - 1256u);
  EXPECT_TRUE(rows.atEnd());
  EXPECT_FALSE(rows.truncated());
  EXPECT_EQ(rows.cell(99999, 0).bytes, "100000");
  EXPECT_EQ(rows.cell(99999, 1).bytes, "row 100000");
  EXPECT_EQ(rows.cell(0, 1).bytes, "row 1");
}

TEST(LazyRows, QueryFollowedByAStatementIsReadBeforeIt) {
  // A query left open would keep its table: DROP TABLE would fail with "database table is locked".
  auto database = sample();
  database->run(kBigTable);
  RunReport report = database->run("SELECT * FROM big; DROP TABLE big");
  ASSERT_EQ(report.statements.size(), 2u);
  EXPECT_EQ(report.statements[1].kind, Kind::Changed) << report.statements[1].error;
  ResultRows& rows = *report.statements[0].rows;
  EXPECT_EQ(rows.rowCount(), 100000u);
  EXPECT_TRUE(rows.atEnd());

  database->run(kBigTable);
  report = database->run("SELECT * FROM big; DROP TABLE big", RunLimits{16, 1000});
  ASSERT_EQ(report.statements.size(), 2u);
  EXPECT_EQ(report.statements[1].kind, Kind::Changed) << report.statements[1].error;
  EXPECT_EQ(report.statements[0].rows->rowCount(), 1000u);
  EXPECT_TRUE(report.statements[0].rows->truncated());
}

TEST(LazyRows, CellsKeepTypesAndSqliteText) {
  auto database = sample();
  RunReport report = database->run("SELECT NULL, 'NULL', 1.5, 20000.0, x'00ff', 42, '张伟', '', 1e300*1e300");
  ResultRows& rows = *report.statements.at(0).rows;
  ASSERT_EQ(rows.rowCount(), 1u);
  using Type = ResultRows::Type;
  const std::pair<Type, std::string> expected[] = {
      {Type::Null, ""},
      {Type::Text, "NULL"},
      {Type::Real, "1.5"},
      {Type::Real, "20000.0"},
      {Type::Blob, std::string("\0\xff", 2)},
      {Type::Integer, "42"},
      {Type::Text, "张伟"},
      {Type::Text, ""},
      {Type::Real, "Inf"},
  };
  ASSERT_EQ(rows.columnCount(), static_cast<int>(std::size(expected)));
  for (int c = 0; c < rows.columnCount(); ++c) {
    EXPECT_EQ(rows.cell(0, c).type, expected[c].first) << c;
    EXPECT_EQ(rows.cell(0, c).bytes, expected[c].second) << c;
  }
  EXPECT_EQ(rows.columnName(1), "'NULL'");
}

TEST(LazyRows, ReadingStopsAtTheByteBudget) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db,
                         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10000) "
                         "SELECT x, printf('%0100d', x) FROM n",
                         -1, &statement, nullptr),
      SQLITE_OK);
  {
    ResultRows rows(statement, 64 * 1024);
    rows.fetch(SIZE_MAX);
    EXPECT_TRUE(rows.atEnd());
    EXPECT_TRUE(rows.truncated());
    EXPECT_GT(rows.rowCount(), 100u);
    EXPECT_LT(rows.rowCount(), 10000u);
    EXPECT_EQ(rows.cell(rows.rowCount() - 1, 0).bytes, std::to_string(rows.rowCount()));
  }
  sqlite3_close(db);
}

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
  EXPECT_EQ(statementEnd("SELECT 1; SELECT ';'; x", 9), 20u);
}

TEST(SampleData, EveryCatalogueStatementShowsWhatItTeaches) {
  // Each example selects some rows of STUDENT but not all of them (or groups that differ), so that the
  // result shows what the condition does.
  auto database = sample();
  const std::vector<std::string> statements = catalogueStatements();
  const std::string students = query(*database, "SELECT * FROM STUDENT");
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
  for (int entry = 2; entry <= 8; ++entry) likeResults.insert(query(*database, statements[entry]));
  EXPECT_EQ(likeResults.size(), 7u);
  // Ordering by address then fees: some address holds several students with different fees.
  EXPECT_LT(lines(query(*database, "SELECT DISTINCT ADDRESS FROM STUDENT")), allStudents);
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
  EXPECT_EQ(query(*database, "SELECT * FROM DEPARTMENT WHERE EMP_ID NOT IN (SELECT ID FROM STUDENT)"),
            "ID\tDEPT\tEMP_ID\n");
}

TEST(SampleData, SameRowsAsTheShellReadsFromTheScript) {
  auto database = sample();
  for (const char* table : {"STUDENT", "DEPARTMENT"}) {
    const std::string sql = std::string("SELECT * FROM ") + table;
    const ShellRun shell = sqliteShell(":memory:", std::string(kSampleDatabaseSql) + "\n" + sql + ";\n");
    ASSERT_EQ(shell.status, 0) << shell.err;
    EXPECT_EQ(query(*database, sql), shell.out);
  }
}

// Database files in a folder of their own.
class DatabaseFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/marlowen-db-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    folder_ = dir;
    path_ = folder_ + "/school.db";
    const ShellRun made =
        sqliteShell(path_, "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT); INSERT INTO t VALUES(1,'one');");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  void TearDown() override {
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(folder_);
  }

  std::string bytes() const {
    std::ostringstream text;
    text << std::ifstream(path_, std::ios::binary).rdbuf();
    return text.str();
  }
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
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << "name,age\nTom,25\n";
  const std::string before = bytes();
  const auto opened = Database::openFile(path_);
  EXPECT_FALSE(opened.database);
  EXPECT_EQ(opened.code, SQLITE_NOTADB);
  EXPECT_EQ(opened.error, shellMessage(sqliteShell(path_, "SELECT * FROM sqlite_schema;").err));
  EXPECT_EQ(bytes(), before);
}

TEST_F(DatabaseFile, LockedByAnotherConnection) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO t VALUES(7,'seven')", nullptr, nullptr, nullptr),
      SQLITE_OK);
  const auto refused = Database::openFile(path_);
  EXPECT_FALSE(refused.database);
  EXPECT_EQ(refused.code, SQLITE_BUSY);
  EXPECT_EQ(refused.error, "database is locked");
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

  // Open first, locked afterwards: the statement fails and changes nothing.
  auto opened = Database::openFile(path_);
  ASSERT_TRUE(opened.database) << opened.error;
  ASSERT_EQ(
      sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO t VALUES(7,'seven')", nullptr, nullptr, nullptr),
      SQLITE_OK);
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
  opened.database->run(
      "WITH RECURSIVE n(x) AS (SELECT 2 UNION ALL SELECT x+1 FROM n WHERE x<1000) "
      "INSERT INTO t SELECT x, 'n' FROM n");
  RunReport report = opened.database->run("SELECT * FROM t", RunLimits{10, 100});
  ResultRows& rows = *report.statements.at(0).rows;
  ASSERT_FALSE(rows.atEnd());
  EXPECT_EQ(sqlite3_exec(other, "DELETE FROM t WHERE a>1", nullptr, nullptr, nullptr), SQLITE_BUSY);
  rows.close();
  EXPECT_EQ(sqlite3_exec(other, "DELETE FROM t WHERE a>1", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
}

TEST_F(DatabaseFile, ReadOnlyFile) {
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
  EXPECT_EQ(opened.code, SQLITE_CANTOPEN);
}
