// The schema of a database as the engine reads it: objects, columns and indexes of files made by the sqlite3
// shell, names that need quoting, files whose schema is damaged or odd, row counts and stopping.
#include "run/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/database.h"
#include "tests/run/sqlite_shell.h"
#include "tests/run/worker.h"

using namespace marlowen;
using tests::eventually;
using tests::Worker;

namespace {

// Maps each Kind to the word describe() prints. "?" is reached only for a value outside the four
// enumerators, because each of those returns inside the switch.
const char* kindName(SchemaObject::Kind kind) {
  switch (kind) {
    case SchemaObject::Kind::Table:
      return "table";
    case SchemaObject::Kind::View:
      return "view";
    case SchemaObject::Kind::Index:
      return "index";
    case SchemaObject::Kind::Trigger:
      return "trigger";
  }
  return "?";
}

// The schema as lines of text, every field the engine reads, so that a test states it whole.
std::string describe(const Schema& schema) {
  std::ostringstream text;
  for (const SchemaObject& object : schema.objects) {
    // Each object gets one line, "kind [name] on [table]", followed by its flags. For example, the
    // WITHOUT ROWID table reads "table [enrolment] on [enrolment] without-rowid".
    text << kindName(object.kind) << " [" << object.name << "] on [" << object.table << "]";
    if (object.internal) text << " internal";
    if (object.tableKind == SchemaObject::TableKind::Virtual) text << " virtual";
    if (object.tableKind == SchemaObject::TableKind::Shadow) text << " shadow";
    if (object.withoutRowid) text << " without-rowid";
    if (object.strict) text << " strict";
    // In the expected text, only the automatic indexes made for UNIQUE and PRIMARY KEY constraints
    // carry no-sql, because no CREATE statement of theirs is stored.
    if (object.sql.empty()) text << " no-sql";
    if (!object.error.empty()) text << " error: " << object.error;
    text << "\n";
    for (const SchemaColumn& column : object.columns) {
      text << "  [" << column.name << "] " << column.type;
      // primaryKey is the column's place in the key, printed as a number, and 0 prints nothing.
      // PRIMARY KEY(course, student) therefore gives course pk1 and student pk2.
      if (column.primaryKey) text << " pk" << column.primaryKey;
      if (column.notNull) text << " not-null";
      if (column.defaultValue) text << " default " << *column.defaultValue;
      // The array is indexed by the enum's value, so its words must stay in the order of the
      // enumerators. Index 0 prints nothing, for an ordinary column.
      const char* hidden[] = {"", " hidden", " generated-virtual", " generated-stored"};
      text << hidden[static_cast<int>(column.hidden)] << "\n";
    }
    for (const SchemaIndex& index : object.indexes) {
      // Indexed by the enum value, following the c/u/pk origins of SQLite's index_list: CREATE
      // INDEX, a UNIQUE constraint, a primary key.
      const char* origin[] = {"c", "u", "pk"};
      text << "  index [" << index.name << "] " << origin[static_cast<int>(index.origin)]
           << (index.unique ? " unique" : "") << (index.partial ? " partial" : "") << ":";
      // Each entry is printed as column number, [name], desc, collation, and aux for a column that
      // is stored but not part of the key. As in index_xinfo, -1 is the rowid and -2 is an
      // expression. So "-2[]" in "by grade" is lower(course).
      for (const SchemaIndexColumn& column : index.columns) {
        text << " " << column.column << "[" << column.name << "]" << (column.descending ? " desc" : "") << " "
             << column.collation << (column.key ? "" : " aux");
      }
      text << "\n";
    }
  }
  return text.str();
}

// Each test gets a fresh temporary folder. TearDown removes it with every file the shell, the
// engine or SQLite left there.
class SchemaFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, which is why this is a writable array and not a string
    // literal.
    char dir[] = "/tmp/marlowen-schema-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    folder_ = dir;
    // Only a path: no file exists there until make() or a statement creates it.
    path_ = folder_ + "/school.db";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The file made by the sqlite3 shell from `script`, opened by the engine.
  std::unique_ptr<Database> make(const std::string& script) {
    // The shell builds the file completely before the engine opens it. Failures are reported with
    // EXPECT, so make() can return null, and callers ASSERT on the result.
    const ShellRun made = sqliteShell(path_, script);
    EXPECT_EQ(made.status, 0) << made.err;
    auto opened = Database::openFile(path_);
    EXPECT_TRUE(opened.database) << opened.error;
    return std::move(opened.database);
  }
  // Runs `sql` on the file through a connection of another program, as it were.
  void elsewhere(const std::string& sql) {
    sqlite3* other = nullptr;
    // A connection of its own through the SQLite library, not the engine. The engine can only
    // learn of its changes through the file.
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
    sqlite3_free(message);
    // Closing ends this connection's hold on the file before the test asks the engine again.
    sqlite3_close(other);
  }

  std::string folder_;
  std::string path_;
};

}  // namespace

TEST_F(SchemaFile, ObjectsColumnsAndIndexesOfAFile) {
  auto database = make(R"sql(
    CREATE TABLE "学生 ""名单"""(
      "编 号" INTEGER PRIMARY KEY DESC,
      name TEXT NOT NULL DEFAULT 'o''neil',
      born DATE DEFAULT CURRENT_TIMESTAMP,
      fees NUMERIC(10,2) DEFAULT -1.5,
      upper_name AS (upper(name)) STORED,
      initial TEXT GENERATED ALWAYS AS (substr(name, 1, 1)) VIRTUAL,
      UNIQUE(name COLLATE NOCASE, born));
    CREATE TABLE enrolment(student INT, course TEXT, grade, PRIMARY KEY(course, student)) WITHOUT ROWID;
    CREATE TABLE course(id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT) STRICT;
    INSERT INTO course(title) VALUES('SQL');
    CREATE INDEX "by grade" ON enrolment(grade DESC, lower(course)) WHERE grade > 0;
    CREATE VIEW "passed" AS SELECT student, grade * 2 AS doubled FROM enrolment WHERE grade >= 60;
    CREATE TRIGGER keep_title AFTER UPDATE ON course BEGIN SELECT 1; END;
    CREATE VIRTUAL TABLE notes USING fts5(body);
    ANALYZE;
  )sql");
  ASSERT_TRUE(database);
  // The expected text lists tables first, sorted by name byte by byte, so the UTF-8 name comes
  // after the ASCII ones. Views, indexes and triggers follow.
  const Schema schema = database->schema();
  EXPECT_EQ(schema.error, "");
  EXPECT_FALSE(schema.stopped);
  // A WITHOUT ROWID table is its primary key's index: the index has no row of its own in sqlite_schema, and
  // the key's columns are NOT NULL. A primary key in descending order is no rowid, and has an index.
  EXPECT_EQ(
      describe(schema),
      "table [course] on [course] strict\n"
      "  [id] INTEGER pk1\n"
      "  [title] TEXT\n"
      "table [enrolment] on [enrolment] without-rowid\n"
      "  [student] INT pk2 not-null\n"
      "  [course] TEXT pk1 not-null\n"
      "  [grade] \n"
      "  index [by grade] c partial: 2[grade] desc BINARY -2[] BINARY 1[course] BINARY aux 0[student] "
      "BINARY aux\n"
      "  index [sqlite_autoindex_enrolment_1] pk unique: 1[course] BINARY 0[student] BINARY 2[grade] "
      "BINARY aux\n"
      "table [notes] on [notes] virtual\n"
      "  [body] \n"
      "  [notes]  hidden\n"
      "  [rank]  hidden\n"
      "table [notes_config] on [notes_config] shadow without-rowid\n"
      "  [k]  pk1 not-null\n"
      "  [v] \n"
      "  index [sqlite_autoindex_notes_config_1] pk unique: 0[k] BINARY 1[v] BINARY aux\n"
      "table [notes_content] on [notes_content] shadow\n"
      "  [id] INTEGER pk1\n"
      "  [c0] \n"
      "table [notes_data] on [notes_data] shadow\n"
      "  [id] INTEGER pk1\n"
      "  [block] BLOB\n"
      "table [notes_docsize] on [notes_docsize] shadow\n"
      "  [id] INTEGER pk1\n"
      "  [sz] BLOB\n"
      "table [notes_idx] on [notes_idx] shadow without-rowid\n"
      "  [segid]  pk1 not-null\n"
      "  [term]  pk2 not-null\n"
      "  [pgno] \n"
      "  index [sqlite_autoindex_notes_idx_1] pk unique: 0[segid] BINARY 1[term] BINARY 2[pgno] BINARY aux\n"
      "table [sqlite_sequence] on [sqlite_sequence] internal\n"
      "  [name] \n"
      "  [seq] \n"
      "table [sqlite_stat1] on [sqlite_stat1] internal\n"
      "  [tbl] \n"
      "  [idx] \n"
      "  [stat] \n"
      "table [学生 \"名单\"] on [学生 \"名单\"]\n"
      "  [编 号] INTEGER pk1\n"
      "  [name] TEXT not-null default 'o''neil'\n"
      "  [born] DATE default CURRENT_TIMESTAMP\n"
      "  [fees] NUMERIC(10,2) default -1.5\n"
      "  [upper_name]  generated-stored\n"
      "  [initial] TEXT generated-virtual\n"
      "  index [sqlite_autoindex_学生 \"名单\"_2] u unique: 1[name] NOCASE 2[born] BINARY -1[] BINARY aux\n"
      "  index [sqlite_autoindex_学生 \"名单\"_1] pk unique: 0[编 号] desc BINARY -1[] BINARY aux\n"
      "view [passed] on [passed]\n"
      "  [student] INT\n"
      "  [doubled] \n"
      "index [by grade] on [enrolment]\n"
      "index [sqlite_autoindex_学生 \"名单\"_1] on [学生 \"名单\"] internal no-sql\n"
      "index [sqlite_autoindex_学生 \"名单\"_2] on [学生 \"名单\"] internal no-sql\n"
      "trigger [keep_title] on [course]\n");
  // The statements are SQLite's, as the file holds them.
  for (const SchemaObject& object : schema.objects) {
    // The stored statement has no closing semicolon.
    if (object.name == "passed") {
      EXPECT_EQ(
          object.sql,
          "CREATE VIEW \"passed\" AS SELECT student, grade * 2 AS doubled FROM enrolment WHERE grade >= 60");
    }
  }
  // The version that schema() reports matches the one read on its own straight after.
  EXPECT_EQ(schema.version, database->schemaVersion());
}

TEST_F(SchemaFile, TheSampleDatabaseAndAnEmptyOne) {
  auto sample = Database::openSample();
  ASSERT_TRUE(sample.database);
  const Schema schema = sample.database->schema();
  EXPECT_EQ(schema.error, "");
  // The sample holds exactly two objects, DEPARTMENT before STUDENT.
  ASSERT_EQ(schema.objects.size(), 2u);
  EXPECT_EQ(schema.objects[0].name, "DEPARTMENT");
  EXPECT_EQ(schema.objects[1].name, "STUDENT");
  EXPECT_FALSE(schema.objects[1].columns.empty());

  // A file that is not there yet has an empty schema until a statement makes it.
  auto missing = Database::openFile(path_);
  ASSERT_TRUE(missing.database);
  EXPECT_EQ(describe(missing.database->schema()), "");
  EXPECT_EQ(missing.database->schema().error, "");
  // at(0) throws if the run reports no statement, which fails the test instead of reading past the
  // end.
  ASSERT_EQ(missing.database->run("CREATE TABLE t(a)").statements.at(0).error, "");
  EXPECT_EQ(describe(missing.database->schema()), "table [t] on [t]\n  [a] \n");
}

TEST_F(SchemaFile, TheVersionTellsWhenTheSchemaChanged) {
  auto database = make("CREATE TABLE t(a);");
  ASSERT_TRUE(database);
  const Schema before = database->schema();
  // Rows change, the schema does not.
  database->run("INSERT INTO t VALUES(1); UPDATE t SET a = 2");
  // Inserting and updating rows leaves the version unchanged; only CREATE INDEX moves it.
  EXPECT_EQ(database->schemaVersion(), before.version);
  database->run("CREATE INDEX ta ON t(a)");
  const std::optional<std::int64_t> afterIndex = database->schemaVersion();
  ASSERT_TRUE(afterIndex);
  EXPECT_NE(*afterIndex, before.version);
  EXPECT_EQ(database->schema().version, *afterIndex);
  // Another program changes the schema of the file.
  elsewhere("CREATE TABLE u(b)");
  // Both sides are optionals. A table created by the other connection gives a different version
  // and appears in the next schema.
  EXPECT_NE(database->schemaVersion(), afterIndex);
  EXPECT_NE(describe(database->schema()).find("table [u]"), std::string::npos);
}

TEST_F(SchemaFile, ReadingLeavesTransactionsAsTheyWere) {
  auto database = make("CREATE TABLE t(a); INSERT INTO t VALUES (1), (2), (3);");
  ASSERT_TRUE(database);
  // Reading the schema on its own must not leave a transaction open behind it.
  database->schema();
  EXPECT_FALSE(database->inTransaction());

  // Read while the user's transaction is open: its table is there, not yet committed, and the transaction
  // stays open.
  database->run("BEGIN; CREATE TABLE u(b)");
  EXPECT_NE(describe(database->schema()).find("table [u]"), std::string::npos);
  EXPECT_TRUE(database->inTransaction());
  // Passing false ends the transaction without keeping u, as the next check shows.
  database->endTransaction(false);
  EXPECT_EQ(describe(database->schema()).find("table [u]"), std::string::npos);

  // Read while the rows of a query are still being read: the query reads on.
  RunLimits limits;
  // With a first batch of one row, the run returns while the query still has rows to read. So
  // schema() and countRows() run during an unfinished read.
  limits.firstBatch = 1;
  RunReport report = database->run("SELECT a FROM t", limits);
  ASSERT_TRUE(report.statements.at(0).query);
  EXPECT_EQ(database->schema().error, "");
  EXPECT_EQ(database->countRows("t", nullptr), 3);
  const auto rest = report.statements[0].query->read(10);
  // The three rows minus the one already read in the first batch.
  EXPECT_EQ(rest->rowCount(), 2u);
  EXPECT_EQ(report.statements[0].query->error(), "");
  // Dropping the query ends its read, after which no transaction remains.
  report.statements[0].query.reset();
  EXPECT_FALSE(database->inTransaction());
}

TEST_F(SchemaFile, DamagedAndOddSchemasGiveAnErrorText) {
  const struct {
    const char* name;
    const char* made;       // the file, as the shell makes it
    const char* elsewhere;  // then done by another program while the engine has the file open
    const char* error;      // the schema's error
    const char* object;     // an object with an error of its own, and that error
    const char* objectError;
  } cases[] = {
      {"a view over a table that is gone",
       "CREATE TABLE t(a); CREATE VIEW v AS SELECT a FROM t; CREATE TABLE w(b);", "DROP TABLE t", "", "v",
       "no such table: main.t"},
      {"a virtual table of a module this SQLite lacks",
       "CREATE TABLE w(b); PRAGMA writable_schema=ON; "
       "INSERT INTO sqlite_schema VALUES('table','gone','gone',0,'CREATE VIRTUAL TABLE gone USING "
       "nosuch(x)');",
       "", "", "gone", "no such module: nosuch"},
      {"a view that calls a function with side effects, untrusted in a file's schema",
       "CREATE TABLE w(b); CREATE VIEW v AS SELECT load_extension('x') AS e;", "", "", "v",
       "unsafe use of load_extension()"},
      {"a schema statement SQLite cannot read, written by another program", "CREATE TABLE w(b);",
       "PRAGMA writable_schema=ON; INSERT INTO sqlite_schema VALUES('table','bad','bad',0,'CREATE TABLE "
       "bad('); "
       "PRAGMA schema_version=1000;",
       "malformed database schema (bad) - incomplete input", "", ""},
      {"a schema row of a kind SQLite does not know", "CREATE TABLE w(b);",
       "PRAGMA writable_schema=ON; INSERT INTO sqlite_schema VALUES('other','odd','odd',0,'whatever'); "
       "PRAGMA schema_version=1000;",
       "malformed database schema (odd)", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new file. make() then opens a new Database on it.
    std::filesystem::remove(path_);
    auto database = make(c.made);
    ASSERT_TRUE(database);
    // The schema reads cleanly before the other program's change, so any error comes from that
    // change.
    ASSERT_EQ(database->schema().error, "");
    // An empty text means the case has nothing done elsewhere. Setting schema_version in a case
    // makes the engine see the schema as changed and read it again.
    if (*c.elsewhere) elsewhere(c.elsewhere);
    const Schema schema = database->schema();
    EXPECT_EQ(schema.error, c.error);
    // When the whole schema has an error, the objects are not checked.
    if (*c.error) continue;
    bool sawW = false;
    for (const SchemaObject& object : schema.objects) {
      // Only the object named by the case may carry an error; every other object must have none.
      EXPECT_EQ(object.error, object.name == c.object ? c.objectError : "") << object.name;
      // w must be read with its one column even though it comes after the damaged object.
      if (object.name == "w") sawW = object.columns.size() == 1;
    }
    // The objects after the odd one are read as usual.
    EXPECT_TRUE(sawW);
  }
}

TEST_F(SchemaFile, AFileDamagedWhileOpenGivesAnErrorText) {
  auto database = make("CREATE TABLE t(a, b); CREATE INDEX ta ON t(a); CREATE VIEW v AS SELECT * FROM t;");
  ASSERT_TRUE(database);
  ASSERT_EQ(database->schema().error, "");
  // Another program overwrites the schema's page after the file header, and counts the change so that the
  // engine reads the file again.
  {
    // Opened for reading and writing without truncating, so only the bytes written below change.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    // The SQLite file header takes the first 100 bytes. Writing starts after it, so the header
    // stays readable and the schema's rows do not.
    file.seekp(100);
    const std::string garbage(3996, '\x5a');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    // Offset 24 holds the file change counter, a 4-byte big-endian integer. Raising its last byte
    // raises the counter, so another connection holding the file sees a change.
    file.seekg(24);
    unsigned char counter[4];
    file.read(reinterpret_cast<char*>(counter), 4);
    ++counter[3];
    file.seekp(24);
    file.write(reinterpret_cast<const char*>(counter), 4);
  }
  const Schema schema = database->schema();
  // The engine's error is SQLite's own message for a damaged file.
  EXPECT_EQ(schema.error, "database disk image is malformed");
}

TEST_F(SchemaFile, RowsAreCountedByAnyName) {
  // The names contain quotes, brackets, a semicolon and a comment mark, so countRows must quote
  // them rather than paste them into the SQL.
  auto database = make(R"sql(
    CREATE TABLE "学生 ""名单""" (a);
    CREATE TABLE "[x]; DROP TABLE t; --" (a);
    CREATE TABLE t(a);
    INSERT INTO "学生 ""名单""" VALUES (1), (2), (3);
    INSERT INTO t SELECT a FROM "学生 ""名单""";
    INSERT INTO t SELECT a FROM "学生 ""名单""";
    CREATE VIEW "big view" AS SELECT * FROM t WHERE a > 1;
  )sql");
  ASSERT_TRUE(database);
  // t holds 1, 2, 3 twice, so it has 6 rows. The view keeps a > 1, which is 2, 3, 2, 3: 4 rows.
  const struct {
    const char* table;
    std::optional<std::int64_t> count;
    const char* error;
  } cases[] = {
      {"学生 \"名单\"", 3, ""},
      {"[x]; DROP TABLE t; --", 0, ""},
      {"t", 6, ""},
      {"big view", 4, ""},
      {"nosuch", std::nullopt, "no such table: main.nosuch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // error starts as "before", so a case only passes if countRows sets it, to the empty text on
    // success as well.
    std::string error = "before";
    EXPECT_EQ(database->countRows(c.table, &error), c.count);
    EXPECT_EQ(error, c.error);
  }
  // A null error pointer is accepted; the count is still returned.
  EXPECT_EQ(database->countRows("t", nullptr), 6);
}

TEST(SchemaStop, CountingAndReadingStopAtTheStopFlag) {
  Worker worker([] {
    auto opened = Database::openSample();
    return std::move(opened.database);
  });
  // A view without end.
  worker.start([](Database& database) {
    database.run(
        "CREATE VIEW endless AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
        "SELECT x FROM c");
  });
  ASSERT_TRUE(worker.wait());
  std::optional<std::int64_t> count = 0;
  std::string error;
  std::atomic<bool> counting{false};
  worker.start([&](Database& database) {
    // The flag is raised inside the job, so stop() below comes only after the job has started on
    // the thread.
    counting = true;
    count = database.countRows("endless", &error);
  });
  ASSERT_TRUE(eventually([&] { return counting.load(); }));
  // stop() raises the flag and interrupts the database. The recursive view never ends, so only the
  // interrupt ends the count.
  worker.stop();
  ASSERT_TRUE(worker.wait()) << "the count did not stop";
  // An interrupted count returns no value, and its error is "interrupted".
  EXPECT_FALSE(count);
  EXPECT_EQ(error, "interrupted");

  // Asked with the flag raised, the schema says it was stopped; then it is read again whole.
  Schema schema;
  worker.start([&](Database& database) {
    // Raised inside the job, the flag is up before schema() starts. The next start() clears it, so
    // the following read runs whole.
    worker.stop();
    schema = database.schema();
  });
  ASSERT_TRUE(worker.wait());
  EXPECT_TRUE(schema.stopped);
  EXPECT_EQ(schema.error, "interrupted");
  worker.start([&](Database& database) { schema = database.schema(); });
  ASSERT_TRUE(worker.wait());
  EXPECT_FALSE(schema.stopped);
  // The sample's two tables plus the endless view.
  EXPECT_EQ(schema.objects.size(), 3u);
}
