// The query plan as a tree: drawn from rows as the sqlite3 shell draws them, and got from SQLite for one
// statement without running it, held against the shell's own drawing of the same statements.
#include "run/plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "run/database.h"
#include "run/schema.h"
#include "tests/run/sqlite_shell.h"

using namespace marlowen;

namespace {

// Each line is followed by "\n", the last one too, so a drawn tree can be held against the shell's
// output, which ends in a line break; no lines give the empty text.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Tables with indexes, as the shell and the engine both find them.
constexpr const char* kSchool = R"sql(
  CREATE TABLE student(id INTEGER PRIMARY KEY, name TEXT, dept INT, fees INT);
  CREATE TABLE dept(id INTEGER PRIMARY KEY, title TEXT UNIQUE, head INT);
  CREATE TABLE grade(student INT, course TEXT, mark INT);
  CREATE INDEX grade_student ON grade(student);
  CREATE INDEX student_dept ON student(dept);
  CREATE TABLE "学生 ""表""" (a, b);
  INSERT INTO student VALUES (1, 'a', 1, 10), (2, 'b', 2, 20);
  INSERT INTO grade VALUES (1, 'sql', 90);
)sql";

// Each test gets a fresh folder holding a database that the sqlite3 shell built from kSchool,
// opened by the program as well, so the shell and the engine plan against the same tables and
// indexes.
class PlanFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/marlowen-plan-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    folder_ = dir;
    path_ = folder_ + "/school.db";
    // The shell makes the file before the program opens it; a failure here stops the test with the
    // shell's error text.
    const ShellRun made = sqliteShell(path_, kSchool);
    ASSERT_EQ(made.status, 0) << made.err;
    auto opened = Database::openFile(path_);
    ASSERT_TRUE(opened.database) << opened.error;
    database_ = std::move(opened.database);
  }
  // The database is closed before its folder is removed, so the file is not still open when it is
  // deleted.
  void TearDown() override {
    database_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Only the shell's standard output is returned; its errors go unchecked here, and tests that
  // need them read err themselves.
  std::string shell(const std::string& input) { return sqliteShell(path_, input).out; }

  std::string folder_;
  std::string path_;
  std::unique_ptr<Database> database_;
};

}  // namespace

// Each case is a list of rows given as id, parent and text, with the tree drawPlan must make of
// them; parent 0 is the top level, and an empty list or one of only orphans draws not even the
// heading.
TEST(DrawPlan, RowsUnderTheirParents) {
  const struct {
    const char* name;
    std::vector<PlanRow> rows;
    const char* tree;
  } cases[] = {
      {"no rows", {}, ""},
      {"one row", {{2, 0, "SCAN t"}}, "QUERY PLAN\n`--SCAN t\n"},
      {"siblings and children, a bar down to a later sibling",
       {{2, 0, "A"}, {3, 2, "A1"}, {4, 3, "A1a"}, {5, 2, "A2"}, {6, 0, "B"}, {7, 6, "B1"}},
       "QUERY PLAN\n"
       "|--A\n"
       "|  |--A1\n"
       "|  |  `--A1a\n"
       "|  `--A2\n"
       "`--B\n"
       "   `--B1\n"},
      {"a child listed before its parent still stands under it",
       {{5, 2, "child"}, {2, 0, "parent"}, {3, 0, "last"}},
       "QUERY PLAN\n|--parent\n|  `--child\n`--last\n"},
      {"rows whose parent is not there are left out, as the shell leaves them",
       {{2, 0, "A"}, {3, 99, "orphan"}, {4, 0, "B"}},
       "QUERY PLAN\n|--A\n`--B\n"},
      {"only orphans draw nothing", {{3, 99, "orphan"}}, ""},
      {"a row that is its own parent is drawn once",
       {{2, 0, "A"}, {3, 2, "B"}, {3, 3, "C"}},
       "QUERY PLAN\n`--A\n   `--B\n      `--C\n"},
      {"rows sharing an id draw their children once",
       {{2, 0, "A"}, {2, 0, "B"}, {3, 2, "C"}},
       "QUERY PLAN\n|--A\n|  `--C\n`--B\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joined(drawPlan(c.rows)), c.tree);
  }
}

// A chain of 200 rows, each the only child of the one before: the heading plus one line per row
// gives 201 lines, and since every ancestor is a last child, each of the 199 levels above L199
// adds three blanks rather than a bar, so 597 blanks stand before "`--L199".
TEST(DrawPlan, EveryLevelOfADeepTreeIsDrawn) {
  std::vector<PlanRow> rows;
  for (int level = 0; level < 200; ++level) rows.push_back({level + 1, level, "L" + std::to_string(level)});
  const std::vector<std::string> lines = drawPlan(rows);
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines[200], std::string(3 * 199, ' ') + "`--L199");
}

TEST_F(PlanFile, TheTreeIsTheShells) {
  const char* statements[] = {
      "SELECT * FROM student",
      "SELECT * FROM student WHERE id = 1",
      "SELECT s.name, d.title FROM student s JOIN dept d ON d.id = s.dept WHERE s.fees > 10",
      "SELECT s.name, g.mark FROM student s LEFT JOIN grade g ON g.student = s.id JOIN dept d ON d.id = "
      "s.dept "
      "ORDER BY g.mark",
      "SELECT name FROM student WHERE id IN (SELECT student FROM grade WHERE mark > 60)",
      "SELECT name, (SELECT max(mark) FROM grade g WHERE g.student = s.id) FROM student s",
      "SELECT * FROM student s WHERE EXISTS (SELECT 1 FROM grade g WHERE g.student = s.id AND g.mark IN "
      "(SELECT mark FROM grade WHERE course = 'sql'))",
      "SELECT id FROM student UNION SELECT student FROM grade ORDER BY 1",
      "SELECT id FROM student UNION ALL SELECT id FROM dept EXCEPT SELECT student FROM grade",
      "WITH top(id) AS (SELECT student FROM grade ORDER BY mark DESC LIMIT 3) SELECT * FROM student JOIN top "
      "USING (id)",
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10) SELECT x FROM n",
      "WITH m AS MATERIALIZED (SELECT dept, count(*) c FROM student GROUP BY dept) SELECT * FROM m a JOIN m "
      "b "
      "ON a.dept = b.c",
      "SELECT dept, count(*) FROM student GROUP BY dept HAVING count(*) > 1",
      "SELECT * FROM (SELECT dept, sum(fees) f FROM student GROUP BY dept) WHERE f > 10",
      "SELECT DISTINCT a FROM \"学生 \"\"表\"\"\" WHERE b = '张'",
      "INSERT INTO grade SELECT id, 'x', 0 FROM student WHERE dept = 2",
      "UPDATE student SET fees = fees + 1 WHERE dept IN (SELECT id FROM dept WHERE title = 'x')",
      "DELETE FROM grade WHERE student = 1",
      "INSERT INTO grade VALUES (1, 'y', 2)",
      "CREATE TABLE later(x)",
      "SELECT * FROM pragma_table_info('student')",
  };
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    const QueryPlan plan = database_->queryPlan(statement);
    EXPECT_EQ(plan.error, "");
    EXPECT_FALSE(plan.moreStatements);
    EXPECT_FALSE(plan.pragma);
    EXPECT_EQ(plan.planned, std::string(statement).size());
    EXPECT_EQ(joined(plan.tree), shell(std::string("EXPLAIN QUERY PLAN ") + statement + ";"));
    // The shell draws the same tree for the statement run with .eqp on.
    if (std::string(statement).rfind("SELECT", 0) == 0 && !plan.tree.empty()) {
      // With .eqp on, the shell prints the plan and then the rows, so only the first part of its
      // output, as long as our tree, is compared.
      const std::string withRows = shell(std::string(".eqp on\n") + statement + ";");
      EXPECT_EQ(withRows.substr(0, joined(plan.tree).size()), joined(plan.tree));
    }
  }
  // A statement that is EXPLAIN QUERY PLAN already is planned as it stands.
  const std::string explained = "EXPLAIN QUERY PLAN SELECT * FROM student WHERE dept = 2";
  // The text already starts with EXPLAIN QUERY PLAN, so the shell is given it as it stands.
  EXPECT_EQ(joined(database_->queryPlan(explained).tree), shell(explained + ";"));
  EXPECT_EQ(joined(database_->queryPlan(explained).tree),
            "QUERY PLAN\n`--SEARCH student USING INDEX "
            "student_dept (dept=?)\n");
}

// Each statement would change the file, the schema or a setting if it ran; planning it must give
// no error and leave all of them as they were.
TEST_F(PlanFile, NothingRuns) {
  const char* statements[] = {
      "DELETE FROM grade",
      "INSERT INTO grade SELECT id, 'x', 0 FROM student",
      "UPDATE student SET fees = 0",
      "DROP TABLE dept",
      "CREATE TABLE later(x)",
      "ATTACH '"
      "/tmp/marlowen-plan-never.db' AS other",
      "PRAGMA user_version = 7",
      "PRAGMA foreign_keys = ON",
      "EXPLAIN QUERY PLAN PRAGMA cache_size = 77",
  };
  const std::string before = shell(".dump\nPRAGMA user_version;");
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    const QueryPlan plan = database_->queryPlan(statement);
    EXPECT_EQ(plan.error, "");
  }
  EXPECT_EQ(shell(".dump\nPRAGMA user_version;"), before);
  // Had the ATTACH been run, SQLite would have made this file.
  EXPECT_FALSE(std::filesystem::exists("/tmp/marlowen-plan-never.db"));
  // Settings that a PRAGMA would have changed as it was prepared stay as they were.
  const RunReport report = database_->run("PRAGMA foreign_keys; PRAGMA cache_size");
  ASSERT_EQ(report.statements.size(), 2u);
  EXPECT_EQ(report.statements[0].rows.cell(0, 0).bytes, "0");
  EXPECT_EQ(report.statements[1].rows.cell(0, 0).bytes, "-2000");
}

// offset is the byte where SQLite puts the error, or -1 when it gives none; planned counts the
// bytes up to and including the first statement's semicolon, for example 35 for "SELECT * FROM
// student WHERE id = 1;", and covers all 16 bytes of a text holding only a note.
TEST_F(PlanFile, ErrorsSeveralStatementsAndPragmas) {
  const struct {
    const char* text;
    const char* error;
    std::int64_t offset;
    std::size_t planned;
    bool more;
    bool pragma;
    const char* tree;
  } cases[] = {
      {"SELECT * FORM student", "near \"FORM\": syntax error", 9, 0, false, false, ""},
      {"SELECT * FROM nosuch", "no such table: nosuch", -1, 0, false, false, ""},
      {"SELECT nosuch FROM student", "no such column: nosuch", 7, 0, false, false, ""},
      {"EXPLAIN SELECT 1", "near \"EXPLAIN\": syntax error", 0, 0, false, false, ""},
      {"SELECT * FROM student WHERE id = 1; DELETE FROM grade", "", -1, 35, true, false,
       "QUERY PLAN\n`--SEARCH student USING INTEGER PRIMARY KEY (rowid=?)\n"},
      // The second statement names a table that only the first would make: it is not planned.
      {"CREATE TABLE n(x); SELECT * FROM n", "", -1, 18, true, false, ""},
      {"SELECT 1;  -- a note\n", "", -1, 9, false, false, "QUERY PLAN\n`--SCAN CONSTANT ROW\n"},
      {"SELECT 1; PRAGMA cache_size = 77", "", -1, 9, true, false, "QUERY PLAN\n`--SCAN CONSTANT ROW\n"},
      {"PRAGMA table_info(student)", "", -1, 26, false, true, ""},
      {"pragma foreign_keys = on; SELECT 1", "", -1, 25, true, true, ""},
      {"  -- only a note", "", -1, 16, false, false, ""},
      {"", "", -1, 0, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // In "SELECT * FORM student", "FORM" starts at byte 9, which is the offset expected.
    const QueryPlan plan = database_->queryPlan(c.text);
    EXPECT_EQ(plan.error, c.error);
    EXPECT_EQ(plan.errorOffset, c.offset);
    EXPECT_FALSE(plan.stopped);
    // For an error only the message and its offset are checked; the message must be the one the
    // shell writes to its standard error for the same statement.
    if (*c.error) {
      // SQLite's message, as the shell gives it.
      EXPECT_EQ(shellMessage(sqliteShell(path_, std::string("EXPLAIN QUERY PLAN ") + c.text + ";").err),
                c.error);
      continue;
    }
    EXPECT_EQ(plan.planned, c.planned);
    EXPECT_EQ(plan.moreStatements, c.more);
    EXPECT_EQ(plan.pragma, c.pragma);
    EXPECT_EQ(joined(plan.tree), c.tree);
  }
  // Neither CREATE TABLE n nor any other statement above may have run, so the schema keeps the
  // count of objects that kSchool made.
  EXPECT_EQ(database_->schema().objects.size(), 7u) << "a table was made";
}

// Running EXPLAIN QUERY PLAN gives ordinary rows; planRows must turn them back into plan rows that
// draw the same tree as queryPlan and the shell.
TEST_F(PlanFile, ARunOfExplainQueryPlanDrawsTheSameTree) {
  const std::string statement =
      "SELECT s.name FROM student s WHERE s.id IN (SELECT student FROM grade) UNION SELECT title FROM dept";
  RunReport report = database_->run("EXPLAIN QUERY PLAN " + statement);
  ASSERT_EQ(report.statements.size(), 1u);
  StatementOutcome& outcome = report.statements[0];
  // Any rows the run has not yet read are read here, so planRows sees them all.
  if (outcome.query) outcome.rows.append(outcome.query->read(SIZE_MAX));
  const std::optional<std::vector<PlanRow>> rows = planRows(outcome.columns, outcome.rows);
  ASSERT_TRUE(rows);
  EXPECT_EQ(joined(drawPlan(*rows)), joined(database_->queryPlan(statement).tree));
  EXPECT_EQ(joined(drawPlan(*rows)), shell("EXPLAIN QUERY PLAN " + statement + ";"));

  // Rows of another query are not a plan, even with four columns.
  report = database_->run("SELECT 1 AS id, 2 AS parent, 3 AS unused, 'x' AS detail");
  // Four columns are not enough: here the third is named unused, and in the next query id holds
  // text, and neither is taken as a plan.
  EXPECT_FALSE(planRows(report.statements[0].columns, report.statements[0].rows));
  report = database_->run("SELECT 'a' AS id, 2 AS parent, 3 AS notused, 'x' AS detail");
  EXPECT_FALSE(planRows(report.statements[0].columns, report.statements[0].rows));
}
