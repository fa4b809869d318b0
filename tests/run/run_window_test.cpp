// Running the output box through the real windows: the keys and the menu entry of the main window, the
// result window, every catalogue entry and every builder against the sample database with the sqlite3 shell
// as the judge of the rows, SQLite's messages, and database files.
//
// Narrow literals of this file are UTF-8, as the shell reads and writes them; texts for the program's
// controls are written as QString and converted to the program's GBK where they go in.
#include <sqlite3.h>
#include <sys/stat.h>

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "run/database.h"
#include "run/history.h"
#include "run/resultmodel.h"
#include "run/resultwindow.h"
#include "run/runner.h"
#include "tests/run/sqlite_shell.h"
#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "widgets/controls.h"
#include "widgets/gbk.h"
#include "widgets/outputbox.h"

using namespace marlowen;

namespace {

std::string sampleThen(const std::string& statements) {
  return std::string(kSampleDatabaseSql) + "\n" + statements;
}

// What the shell prints for statements run after the sample script.
std::string shellRows(const std::string& statements) {
  const ShellRun run = sqliteShell(":memory:", sampleThen(statements));
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// The shell's message for the first failing statement after the sample script.
std::string shellError(const std::string& statements) {
  const ShellRun run = sqliteShell(":memory:", sampleThen(statements));
  EXPECT_NE(run.status, 0) << statements;
  return shellMessage(run.err);
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

// The rows a statement inserts, updates or deletes, by the shell's count of all changes before and after it.
long shellChanges(const std::string& statement) {
  std::istringstream out(
      shellRows("SELECT total_changes() AS n;" + statement + ";SELECT total_changes() AS n;"));
  std::string header;
  long before = 0;
  long after = 0;
  out >> header >> before >> header >> after;
  return after - before;
}

// The first line of a text: what a builder wrote before its note line.
QString firstLine(const QString& text) {
  return text.left(text.indexOf(u'\r'));
}

const std::set<int> kExplanationOnly = {1, 9, 20, 21, 22};

class RunTest : public WindowTest {
 protected:
  void TearDown() override {
    WindowTest::TearDown();
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
      std::filesystem::remove_all(folder_, ignored);
      folder_.clear();
    }
  }

  // The runner as the program installs it, with the database file named on the command line, if any;
  // statements wait for other programs' locks up to `lockWait`.
  void install(const std::optional<QString>& file = std::nullopt,
               std::chrono::milliseconds lockWait = Database::kLockWait) {
    runner = installStatementRunner(window.get(), ui().编辑框_输出);
    runner->setLockWait(lockWait);
    if (file) runner->openDatabase(*file, false);
  }
  ResultWindow* result() { return runner->resultWindow(); }
  // The result window, when the runner has made one.
  ResultWindow* existingResult() { return window->findChild<ResultWindow*>(); }

  void setOutput(const QString& text) { setText(ui().编辑框_输出, gbk(text)); }
  QString outputText() { return toQString(output()); }

  // Presses a key in the main window, with `focus` holding the keyboard focus.
  void pressInMain(QWidget* focus, Qt::Key k = Qt::Key_F5, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    window->activateWindow();
    WAIT_FOR(window->isActiveWindow());
    showPageOf(focus);
    key(focus, k, modifiers);
  }
  // Presses F5 in the main window and waits for the result window to be in front.
  void run(QWidget* focus = nullptr) {
    pressInMain(focus ? focus : ui().编辑框_输出);
    waitForResult();
  }
  void run(const QString& text) {
    setOutput(text);
    run();
  }
  // Waits for the database file to be open and the schema pane to show its table t: the worker no longer
  // reads the file.
  void waitForSchema() {
    WAIT_FOR(runner->session()->state().open);
    WAIT_FOR(!result()
                  ->schemaView()
                  ->findItems(QStringLiteral("t"), Qt::MatchExactly | Qt::MatchRecursive)
                  .isEmpty());
  }
  // Waits for the run to end, with the result window in front.
  void waitForResult() {
    WAIT_FOR(existingResult() && existingResult()->isVisible());
    WAIT_FOR(!runner->running() && !existingResult()->busy());
    WAIT_FOR(existingResult()->isActiveWindow());
  }
  void keyInResult(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(result()->windowHandle(), k, modifiers);
    drainEvents();
  }
  // Ctrl+A and Ctrl+C in the result window, as the user presses them right after the run.
  std::string copyAll() {
    QGuiApplication::clipboard()->clear();
    keyInResult(Qt::Key_A, Qt::ControlModifier);
    keyInResult(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !result()->busy(); }, ::marlowen::testing::kWaitMs));
    return utf8(QGuiApplication::clipboard()->text());
  }
  std::string report() { return utf8(result()->reportText()); }

  void chooseCatalogueEntry(int number) {
    ReportList* list = ui().超级列表框_进阶SQL;
    showPageOf(list);
    const QModelIndex index = list->model()->index(number - 1, 0);
    list->scrollTo(index);
    click(list->viewport(), list->visualRect(index).center());
    ASSERT_EQ(selectedRow(list), number - 1);
  }

  // The main window goes, as when the user closes it; the runner and its databases go with it.
  void TearDownWindowOnly() {
    WindowTest::TearDown();
    runner = nullptr;
  }

  // A database file with a table t(a, b) holding `rows` rows, in a folder of its own.
  void makeFile(int rows = 1) {
    char dir[] = "/tmp/marlowen-run-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    folder_ = dir;
    path_ = folder_ + "/school.db";
    makeFileAt(path_, rows);
  }
  void makeFileAt(const std::string& path, int rows = 1) {
    const ShellRun made =
        sqliteShell(path,
                    "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT); WITH RECURSIVE n(x) AS (SELECT 1 UNION "
                    "ALL SELECT x+1 "
                    "FROM n WHERE x<" +
                        std::to_string(rows) + ") INSERT INTO t SELECT x, 'b' || x FROM n;");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  std::string fileBytes() const { return slurp(path_); }
  std::string fileRows(const std::string& query = "SELECT * FROM t;") const {
    return sqliteShell(path_, query).out;
  }
  QString path() const { return QString::fromStdString(path_); }

  StatementRunner* runner = nullptr;
  std::string folder_;
  std::string path_;
};

}  // namespace

TEST_F(RunTest, KeysRunTheOutputBoxFromEveryControl) {
  install();
  const struct {
    QWidget* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } cases[] = {
      {ui().编辑框_输出, Qt::Key_F5, Qt::NoModifier},
      {ui().编辑框_输出, Qt::Key_Return, Qt::ControlModifier},
      {ui().编辑框_delete1, Qt::Key_F5, Qt::NoModifier},
      {ui().编辑框_字段名, Qt::Key_Return, Qt::ControlModifier},
      {ui().组合框_delete, Qt::Key_F5, Qt::NoModifier},
      {ui().选择框_update, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier},
      {ui().超级列表框_进阶SQL, Qt::Key_F5, Qt::NoModifier},
      {ui().超级列表框_字段, Qt::Key_Return, Qt::ControlModifier},
      {ui().按钮_复制, Qt::Key_F5, Qt::NoModifier},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus->objectName().toStdString());
    const QString statement = QStringLiteral("SELECT %1 AS n").arg(++n);
    setOutput(statement);
    if (existingResult()) existingResult()->close();
    pressInMain(c.focus, c.key, c.modifiers);
    waitForResult();
    EXPECT_NE(report().find(utf8(statement)), std::string::npos);
    EXPECT_EQ(copyAll(), "n\n" + std::to_string(n) + "\n");
  }
}

TEST_F(RunTest, ReturnAloneInTheOutputBoxRunsNothing) {
  install();
  setOutput(QStringLiteral("SELECT 1"));
  pressInMain(ui().编辑框_输出, Qt::Key_Return);
  EXPECT_FALSE(existingResult() && existingResult()->isVisible());
  EXPECT_TRUE(outputText().contains(u'\n'));
}

TEST_F(RunTest, OutputBoxOffersTheRunInItsMenu) {
  install();
  QAction* entry = nullptr;
  for (QAction* action : ui().编辑框_输出->actions()) {
    if (action->text() == QStringLiteral(u"在 SQLite 中执行")) entry = action;
  }
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_TRUE(entry->isShortcutVisibleInContextMenu());
  EXPECT_EQ(entry, runner->runAction());
  setOutput(QStringLiteral("SELECT 'menu' AS via"));
  entry->trigger();
  waitForResult();
  EXPECT_EQ(copyAll(), "via\nmenu\n");
}

TEST_F(RunTest, ResultWindowLeavesTheMainWindowAsItWasAndUsable) {
  auto ownWidgets = [this] {
    qsizetype own = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) own += w->window() == window.get();
    return own;
  };
  const QSize frame = window->frameGeometry().size();
  const qsizetype controls = ownWidgets();
  install();
  run(QStringLiteral("SELECT * FROM STUDENT"));
  ResultWindow* shown = result();
  EXPECT_TRUE(shown->isWindow());
  EXPECT_EQ(shown->windowTitle(), QStringLiteral(u"执行结果"));
  EXPECT_EQ(shown->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_NE(shown->minimumSize(), shown->maximumSize());
  EXPECT_TRUE(window->isEnabled());
  // Nothing new in the main window itself: its size and its controls are those it had.
  EXPECT_EQ(window->frameGeometry().size(), frame);
  EXPECT_EQ(ownWidgets(), controls);

  // The main window works while the result window is open.
  window->activateWindow();
  WAIT_FOR(window->isActiveWindow());
  click(ui().按钮_生成SQL_删除);
  EXPECT_EQ(output(), gbk(QStringLiteral(u"DELETE FROM 表名 WHERE 字段名='字段值'")));
  EXPECT_TRUE(shown->isVisible());
}

TEST_F(RunTest, OneResultWindowThatEscClosesAlone) {
  install();
  run(QStringLiteral("SELECT 1"));
  ResultWindow* first = result();
  keyInResult(Qt::Key_Escape);
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(window->isVisible());

  run(QStringLiteral("SELECT 2"));
  EXPECT_EQ(existingResult(), first);
  run(QStringLiteral("SELECT 3"));
  EXPECT_EQ(window->findChildren<ResultWindow*>().size(), 1);
  EXPECT_TRUE(first->isActiveWindow());
}

TEST_F(RunTest, F5InTheResultWindowRunsTheOutputBoxAgain) {
  install();
  run(QStringLiteral("SELECT 'first' AS run"));
  setOutput(QStringLiteral("SELECT 'second' AS run"));
  keyInResult(Qt::Key_F5);
  waitForResult();
  EXPECT_NE(report().find("SELECT 'second' AS run"), std::string::npos);
  EXPECT_TRUE(result()->currentTable()->hasFocus());
  EXPECT_EQ(copyAll(), "run\nsecond\n");
}

TEST_F(RunTest, CatalogueEntriesGiveTheShellsRows) {
  install();
  for (int number = 1; number <= 23; ++number) {
    SCOPED_TRACE(number);
    chooseCatalogueEntry(number);
    const QString statement = toQString(getCell(ui().超级列表框_进阶SQL, number - 1, 2));
    run(ui().超级列表框_进阶SQL);
    if (kExplanationOnly.count(number)) {
      EXPECT_NE(report().find("不是 SQL 语句"), std::string::npos);
      EXPECT_EQ(result()->tableCount(), 0);
      continue;
    }
    const qsizetype note = statement.indexOf(QStringLiteral(u"(备注："));
    const QString query = note < 0 ? statement : statement.left(note);
    EXPECT_EQ(note >= 0, number == 23);
    EXPECT_NE(report().find(utf8(query)), std::string::npos);
    EXPECT_EQ(report().find("已略去备注") != std::string::npos, note >= 0);
    ASSERT_EQ(result()->tableCount(), 1);
    EXPECT_TRUE(result()->currentTable()->hasFocus());
    const std::string rows = shellRows(utf8(query) + ";");
    EXPECT_GT(std::count(rows.begin(), rows.end(), '\n'), 1) << "an empty result teaches nothing";
    EXPECT_EQ(copyAll(), rows);
  }
}

TEST_F(RunTest, BuildersWithTheirStartTextsGetSqlitesMessage) {
  install();
  QWidget* const buttons[] = {ui().按钮_生成SQL,      ui().按钮_生成SQL_加字段, ui().按钮_生成SQL_增加,
                              ui().按钮_生成SQL_删除, ui().按钮_生成SQL_修改,   ui().按钮_生成SQL_查询};
  for (QWidget* button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    window->activateWindow();
    click(button);
    const QString statement = firstLine(outputText());
    ASSERT_FALSE(statement.isEmpty());
    run();
    EXPECT_NE(report().find("执行出错：" + shellError(utf8(statement) + ";")), std::string::npos) << report();
  }
}

TEST_F(RunTest, BuildersWithTypedValuesDoWhatTheShellDoes) {
  using Fill = std::function<void()>;
  const struct {
    const char* name;
    Fill fill;
    QPushButton* Ui::MainWindow::*button;  // of the window the case opens
    const char* check;                     // a query that shows the change; none for a query
  } cases[] = {
      {"SELECT with both conditions and the ordering",
       [this] {
         enter(ui().编辑框_select1, QStringLiteral("STUDENT"));
         click(ui().选择框_select1);
         enter(ui().编辑框_select2, QStringLiteral("AGE"));
         pick(ui().组合框_select1, 3);  // >=
         enter(ui().编辑框_select3, QStringLiteral("25"));
         click(ui().选择框_select2);
         enter(ui().编辑框_select4, QStringLiteral("NAME"));
         enter(ui().编辑框_select5, QStringLiteral(u"张伟"));
         click(ui().选择框_select3);
         enter(ui().编辑框_select6, QStringLiteral("FEES"));
       },
       &Ui::MainWindow::按钮_生成SQL_查询, nullptr},
      {"SELECT joined by OR, ordered upwards",
       [this] {
         enter(ui().编辑框_select1, QStringLiteral("STUDENT"));
         click(ui().选择框_select1);
         enter(ui().编辑框_select2, QStringLiteral("AGE"));
         pick(ui().组合框_select1, 2);  // <
         enter(ui().编辑框_select3, QStringLiteral("24"));
         click(ui().选择框_select2);
         pick(ui().组合框_select2, 1);  // OR
         enter(ui().编辑框_select4, QStringLiteral("ADDRESS"));
         enter(ui().编辑框_select5, QStringLiteral(u"上海"));
         click(ui().选择框_select3);
         enter(ui().编辑框_select6, QStringLiteral("ID"));
         pick(ui().组合框_select4, 1);  // ASC
       },
       &Ui::MainWindow::按钮_生成SQL_查询, nullptr},
      {"SELECT of a whole table", [this] { enter(ui().编辑框_select1, QStringLiteral("DEPARTMENT")); },
       &Ui::MainWindow::按钮_生成SQL_查询, nullptr},
      {"DELETE",
       [this] {
         enter(ui().编辑框_delete1, QStringLiteral("STUDENT"));
         enter(ui().编辑框_delete2, QStringLiteral("ID"));
         pick(ui().组合框_delete, 1);  // >
         enter(ui().编辑框_delete3, QStringLiteral("6"));
       },
       &Ui::MainWindow::按钮_生成SQL_删除, "SELECT * FROM STUDENT"},
      {"UPDATE with a condition",
       [this] {
         enter(ui().编辑框_update1, QStringLiteral("STUDENT"));
         enter(ui().编辑框_update2, QStringLiteral("FEES"));
         enter(ui().编辑框_update3, QStringLiteral("30000"));
         click(ui().选择框_update);
         enter(ui().编辑框_update4, QStringLiteral("NAME"));
         enter(ui().编辑框_update5, QStringLiteral(u"张伟"));
       },
       &Ui::MainWindow::按钮_生成SQL_修改, "SELECT * FROM STUDENT"},
      {"UPDATE of every row",
       [this] {
         enter(ui().编辑框_update1, QStringLiteral("DEPARTMENT"));
         enter(ui().编辑框_update2, QStringLiteral("DEPT"));
         enter(ui().编辑框_update3, QStringLiteral(u"数学"));
       },
       &Ui::MainWindow::按钮_生成SQL_修改, "SELECT * FROM DEPARTMENT"},
      {"ALTER TABLE ADD COLUMN",
       [this] {
         enter(ui().编辑框_加字段1, QStringLiteral("STUDENT"));
         enter(ui().编辑框_加字段2, QStringLiteral("EMAIL"));
         pick(ui().组合框_数据类型_加字段, 1);  // TEXT
       },
       &Ui::MainWindow::按钮_生成SQL_加字段, "SELECT * FROM STUDENT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window, and with it a fresh sample database.
    TearDown();
    SetUp();
    install();
    c.fill();
    click(ui().*c.button);
    const std::string statement = utf8(outputText());
    run();
    if (!c.check) {
      EXPECT_EQ(copyAll(), shellRows(statement + ";"));
      continue;
    }
    EXPECT_NE(report().find("执行成功，" + std::to_string(shellChanges(statement)) + " 行受影响"),
              std::string::npos)
        << report();
    run(QString::fromUtf8(c.check));
    EXPECT_EQ(copyAll(), shellRows(statement + ";" + c.check + ";"));
  }
}

TEST_F(RunTest, InsertWithPlaceholdersIntoAnExistingTableGetsSqlitesMessage) {
  install();
  enter(ui().编辑框_insert1, QStringLiteral("STUDENT"));
  enter(ui().编辑框_insert2, QStringLiteral("5"));
  click(ui().按钮_生成SQL_增加);
  const QString statement = firstLine(outputText());
  run();
  EXPECT_NE(report().find("执行出错：" + shellError(utf8(statement) + ";")), std::string::npos) << report();
  EXPECT_NE(report().find("已略去备注"), std::string::npos);
}

TEST_F(RunTest, CreateTableThenInsertThenSelect) {
  install();
  // Fields named as the INSERT builder's placeholders, so that its statement runs as it is built.
  enter(ui().编辑框_字段名, QStringLiteral(u"字段1"));
  pick(ui().组合框_数据类型, 1);  // TEXT
  click(ui().按钮_增加字段);
  enter(ui().编辑框_字段名, QStringLiteral(u"字段2"));
  pick(ui().组合框_数据类型, 0);  // INTEGER
  click(ui().按钮_增加字段);
  answerNextDialog([](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    edit->setText(QStringLiteral(u"成绩"));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  click(ui().按钮_生成SQL);
  ASSERT_TRUE(dialogAnswered());
  const std::string create = utf8(outputText());
  EXPECT_EQ(create, "CREATE TABLE 成绩(字段1 TEXT,字段2 INTEGER)");
  run();
  EXPECT_NE(report().find("执行成功，0 行受影响"), std::string::npos) << report();

  enter(ui().编辑框_insert1, QStringLiteral(u"成绩"));
  enter(ui().编辑框_insert2, QStringLiteral("2"));
  click(ui().按钮_生成SQL_增加);
  const std::string insert = utf8(firstLine(outputText()));
  run();
  EXPECT_NE(report().find("执行成功，1 行受影响"), std::string::npos) << report();
  EXPECT_NE(report().find("已略去备注"), std::string::npos);

  enter(ui().编辑框_select1, QStringLiteral(u"成绩"));
  click(ui().按钮_生成SQL_查询);
  const std::string select = utf8(outputText());
  run();
  const std::string rows = copyAll();
  EXPECT_EQ(rows, "字段1\t字段2\n字段值1\t字段值2\n");
  EXPECT_EQ(rows, shellRows(create + ";" + insert + ";" + select + ";"));
}

TEST_F(RunTest, CreateTableNamedAsTheDialogSuggests) {
  install();
  enter(ui().编辑框_字段名, QStringLiteral("id"));
  click(ui().选择框_主键);
  click(ui().按钮_增加字段);
  answerNextDialog([](QWidget* dialog) { QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return); });
  click(ui().按钮_生成SQL);
  ASSERT_TRUE(dialogAnswered());
  const std::string create = utf8(outputText());
  run();
  EXPECT_NE(report().find("执行成功，0 行受影响"), std::string::npos) << report();
  run(QStringLiteral("SELECT * FROM test"));
  EXPECT_EQ(copyAll(), shellRows(create + "; SELECT * FROM test;"));
}

TEST_F(RunTest, ErrorsShowSqlitesMessageInTheWindowAndLoseNothing) {
  install();
  DialogWatch dialogs;
  run(QStringLiteral("SELECT * FORM STUDENT"));
  EXPECT_NE(report().find("执行出错：near \"FORM\": syntax error"), std::string::npos);
  EXPECT_NE(report().find("出错位置：SELECT * FORM STUDENT"), std::string::npos) << report();

  run(QStringLiteral(u"SELECT * FROM 学生"));
  EXPECT_NE(report().find("执行出错：no such table: 学生"), std::string::npos);

  const std::string fine = "INSERT INTO STUDENT VALUES(9,'新生',20,'北京',100)";
  const std::string twice = "INSERT INTO STUDENT VALUES(1,'重复',20,'北京',100)";
  run(QString::fromStdString(fine + ";\r\n" + twice + ";\r\nDELETE FROM STUDENT"));
  EXPECT_NE(report().find("执行成功，1 行受影响"), std::string::npos);
  EXPECT_NE(report().find("执行出错：" + shellError(twice + ";")), std::string::npos);
  EXPECT_NE(report().find("出错语句之后的语句没有执行"), std::string::npos);
  run(QStringLiteral("SELECT * FROM STUDENT"));
  EXPECT_EQ(copyAll(), shellRows(fine + "; SELECT * FROM STUDENT;"));
  EXPECT_TRUE(dialogs.shown().isEmpty());
  EXPECT_TRUE(window->isEnabled());
}

TEST_F(RunTest, NothingToRun) {
  install();
  const struct {
    QString output;
    const char* says;
  } cases[] = {
      {QString(), "输出框中没有可执行的语句"},
      {QStringLiteral(u" -- 只有注释\r\n"), "输出框中没有可执行的语句"},
      {QStringLiteral(u"备注：只有备注"), "除备注外没有可执行的语句"},
  };
  for (const auto& c : cases) {
    run(c.output);
    EXPECT_NE(report().find(c.says), std::string::npos) << report();
    EXPECT_EQ(result()->tableCount(), 0);
  }
}

TEST_F(RunTest, LargeResultOpensReadingOnlyWhatIsShown) {
  install();
  run(QStringLiteral(
      "CREATE TABLE big AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE "
      "x < 100000) SELECT x AS id FROM n"));
  run(QStringLiteral("SELECT * FROM big"));
  ResultTable* table = result()->currentTable();
  ASSERT_TRUE(table);
  EXPECT_LT(table->model()->rowCount(), 100000);
  EXPECT_NE(result()->statusText().indexOf(QStringLiteral(u"向下滚动")), -1);
  const std::string all = copyAll();
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 100001);
  EXPECT_EQ(result()->statusText(), QStringLiteral(u"共 100000 行"));
}

TEST_F(RunTest, SeveralQueriesEachInATable) {
  install();
  run(QStringLiteral(
      "SELECT NAME FROM STUDENT WHERE ID=1; UPDATE STUDENT SET AGE=AGE+1; SELECT AGE FROM STUDENT "
      "WHERE ID=1"));
  ASSERT_EQ(result()->tableCount(), 2);
  EXPECT_EQ(result()->currentTable(), result()->table(0));
  EXPECT_EQ(copyAll(), "NAME\n张伟\n");
  EXPECT_EQ(result()->table(1)->resultModel()->value(0, 0), QStringLiteral("26"));
  EXPECT_NE(report().find("执行成功，8 行受影响"), std::string::npos);
}

TEST_F(RunTest, FileChosenInTheResultWindow) {
  makeFile(2);
  install();
  run(QStringLiteral("SELECT 1"));
  result()->openAction()->trigger();
  QFileDialog* dialog = result()->fileDialog();
  ASSERT_TRUE(dialog);
  WAIT_FOR(dialog->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // the main window stays usable
  dialog->selectFile(path());
  static_cast<QDialog*>(dialog)->accept();
  WAIT_FOR_EQ(result()->windowTitle(), QStringLiteral(u"执行结果 - school.db"));
  EXPECT_TRUE(result()->databaseText().contains(path()));
  EXPECT_EQ(runner->databaseFile(), path());

  run(QStringLiteral("SELECT * FROM t"));
  EXPECT_EQ(copyAll(), fileRows());
  run(QStringLiteral(u"INSERT INTO t VALUES(3, '三')"));
  EXPECT_EQ(fileRows(), "a\tb\n1\tb1\n2\tb2\n3\t三\n");

  result()->sampleAction()->trigger();
  EXPECT_EQ(result()->windowTitle(), QStringLiteral(u"执行结果"));
  run(QStringLiteral("SELECT * FROM t"));
  EXPECT_NE(report().find("no such table: t"), std::string::npos);
}

TEST_F(RunTest, FileNamedOnTheCommandLine) {
  makeFile(2);
  install(path());
  EXPECT_FALSE(existingResult() && existingResult()->isVisible());
  run(QStringLiteral("SELECT b FROM t WHERE a=2"));
  EXPECT_EQ(result()->windowTitle(), QStringLiteral(u"执行结果 - school.db"));
  EXPECT_EQ(copyAll(), fileRows("SELECT b FROM t WHERE a=2;"));
}

TEST_F(RunTest, MissingFileOnTheCommandLineBecomesANewDatabase) {
  makeFile();
  const std::string fresh = folder_ + "/new.db";
  install(QString::fromStdString(fresh));
  run(QStringLiteral("CREATE TABLE x(a); INSERT INTO x VALUES(1)"));
  EXPECT_TRUE(result()->databaseText().contains(QStringLiteral(u"新建")));
  EXPECT_EQ(sqliteShell(fresh, "SELECT * FROM x;").out, "a\n1\n");
}

TEST_F(RunTest, FilesThatCannotBeUsedSaySoAndStayAsTheyWere) {
  const struct {
    const char* name;
    std::function<void()> spoil;
    const char* sqlite;
    const char* says;
  } cases[] = {
      {"not a database",
       [this] { std::ofstream(path_, std::ios::binary | std::ios::trunc) << "name,age\nTom,25\n"; },
       "file is not a database", "这不是 SQLite 数据库文件"},
      {"locked by another program", [] {}, "database is locked", "另一个程序正锁定着这个数据库"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    makeFile();
    c.spoil();
    sqlite3* other = nullptr;
    const bool lock = std::string(c.sqlite) == "database is locked";
    if (lock) {
      ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; DELETE FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const std::string before = fileBytes();
    DialogWatch dialogs;
    install(path(), std::chrono::milliseconds(50));
    // The result window says so at once.
    waitForResult();
    EXPECT_NE(report().find(c.sqlite), std::string::npos) << report();
    EXPECT_NE(report().find(c.says), std::string::npos) << report();
    EXPECT_TRUE(result()->databaseText().contains(QStringLiteral(u"无法使用")));
    // Nothing runs until another database is chosen, not even in the sample database.
    run(QStringLiteral("DELETE FROM t"));
    EXPECT_NE(report().find("没有执行"), std::string::npos) << report();
    if (lock) {
      sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(other);
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // The sample database remains a choice.
    result()->sampleAction()->trigger();
    run(QStringLiteral("SELECT COUNT(*) AS n FROM DEPARTMENT"));
    EXPECT_EQ(copyAll(), shellRows("SELECT COUNT(*) AS n FROM DEPARTMENT;"));
  }
}

TEST_F(RunTest, FileLockedAfterOpeningLosesNothing) {
  makeFile(3);
  install(path(), std::chrono::milliseconds(50));
  waitForSchema();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; DELETE FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  run(QStringLiteral("UPDATE t SET b='x'"));
  EXPECT_NE(report().find("执行出错：database is locked"), std::string::npos) << report();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(fileRows(), "a\tb\n1\tb1\n2\tb2\n3\tb3\n");
}

TEST_F(RunTest, ReadOnlyFileCanBeQueriedNotChanged) {
  makeFile(2);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  const std::string before = fileBytes();
  install(path());
  run(QStringLiteral("DELETE FROM t"));
  EXPECT_NE(report().find("执行出错：attempt to write a readonly database"), std::string::npos) << report();
  EXPECT_TRUE(result()->databaseText().contains(QStringLiteral(u"只读")));
  run(QStringLiteral("SELECT * FROM t"));
  EXPECT_EQ(copyAll(), fileRows());
  EXPECT_EQ(fileBytes(), before);
}

TEST_F(RunTest, ClosingTheResultWindowReleasesTheFile) {
  makeFile(5000);
  install(path());
  run(QStringLiteral("SELECT * FROM t"));
  ASSERT_FALSE(result()->currentTable()->resultModel()->atEnd());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "DELETE FROM t WHERE a > 10", nullptr, nullptr, nullptr), SQLITE_BUSY);
  keyInResult(Qt::Key_Escape);
  EXPECT_FALSE(result()->isVisible());
  // The query is released on the database's thread, right after.
  WAIT_FOR_EQ(sqlite3_exec(other, "DELETE FROM t WHERE a > 10", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
}

// A statement that runs until it is stopped: its count never comes.
const QString kRunaway =
    QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c");

TEST_F(RunTest, RunawayStatementStopsWithTheButtonAndWithEscWhileTheMainWindowAnswers) {
  install();
  for (const bool withEsc : {false, true}) {
    SCOPED_TRACE(withEsc ? "Esc" : "the button");
    setOutput(kRunaway);
    pressInMain(ui().编辑框_输出);
    WAIT_FOR(existingResult() && existingResult()->isVisible());
    ASSERT_TRUE(runner->running());
    EXPECT_TRUE(result()->stopAction()->isEnabled());
    EXPECT_TRUE(result()->windowTitle().contains(QStringLiteral(u"正在执行")));
    WAIT_FOR(result()->statusText().contains(QStringLiteral(u"正在执行")));

    // The main window goes on answering: typing, composing, copying with its message, switching pages.
    window->activateWindow();
    WAIT_FOR(window->isActiveWindow());
    enter(ui().编辑框_delete1, QStringLiteral(u"学生"));
    click(ui().按钮_生成SQL_删除);
    EXPECT_EQ(output(), gbk(QStringLiteral(u"DELETE FROM 学生 WHERE 字段名='字段值'")));
    answerNextDialog([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    click(ui().按钮_复制);
    EXPECT_TRUE(dialogAnswered());
    EXPECT_EQ(lastDialogTitle, QStringLiteral(u"信息："));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral(u"DELETE FROM 学生 WHERE 字段名='字段值'"));
    key(ui().编辑框_delete1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(ui().高级选择夹1->currentIndex(), 2);
    ASSERT_TRUE(runner->running());

    // F5 meanwhile starts nothing, and says so.
    pressInMain(ui().编辑框_输出);
    EXPECT_TRUE(result()->noticeText().contains(QStringLiteral(u"还没有结束")))
        << utf8(result()->noticeText());

    if (withEsc) {
      result()->activateWindow();
      WAIT_FOR(result()->isActiveWindow());
      keyInResult(Qt::Key_Escape);
    } else {
      result()->stopAction()->trigger();
    }
    WAIT_FOR(!runner->running());
    EXPECT_TRUE(result()->isVisible()) << "Esc stops first; it closes the window only when nothing runs";
    EXPECT_NE(report().find("已停止"), std::string::npos) << report();
    EXPECT_FALSE(result()->windowTitle().contains(QStringLiteral(u"正在执行")));
    EXPECT_FALSE(result()->stopAction()->isEnabled());
    // The sample database goes on, and so do runs.
    run(QStringLiteral("SELECT count(*) AS n FROM STUDENT"));
    EXPECT_EQ(copyAll(), shellRows("SELECT count(*) AS n FROM STUDENT;"));
  }
}

TEST_F(RunTest, StatementThatCrashedTheProgramGetsSqlitesMessage) {
  install();
  run(
      QStringLiteral("SELECT fts3_tokenizer('simple', x'4141414141414141'); CREATE VIRTUAL TABLE v USING "
                     "fts3(body, tokenize=simple); INSERT INTO v VALUES('boom')"));
  EXPECT_NE(report().find("执行出错：fts3tokenize disabled"), std::string::npos) << report();
  run(QStringLiteral("SELECT 'still here' AS x"));
  EXPECT_EQ(copyAll(), "x\nstill here\n");
}

TEST_F(RunTest, LocksOfOtherProgramsAreWaitedForAndTheWaitCanBeStopped) {
  makeFile(3);
  install(path());
  waitForSchema();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);

  // Held for a moment: the statement waits, says so, and runs once the lock goes.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; DELETE FROM t WHERE a=1", nullptr, nullptr, nullptr),
            SQLITE_OK);
  setOutput(QStringLiteral("UPDATE t SET b='x' WHERE a=2"));
  pressInMain(ui().编辑框_输出);
  WAIT_FOR(existingResult() && result()->statusText().contains(QStringLiteral(u"等待")));
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  waitForResult();
  EXPECT_NE(report().find("执行成功，1 行受影响"), std::string::npos) << report();
  EXPECT_EQ(fileRows(), "a\tb\n2\tx\n3\tb3\n");

  // Held on: stopped, with SQLite's message, and nothing changed.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; DELETE FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  setOutput(QStringLiteral("UPDATE t SET b='y'"));
  pressInMain(ui().编辑框_输出);
  WAIT_FOR(result()->statusText().contains(QStringLiteral(u"等待")));
  result()->stopAction()->trigger();
  WAIT_FOR(!runner->running());
  EXPECT_NE(report().find("已停止"), std::string::npos) << report();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(fileRows(), "a\tb\n2\tx\n3\tb3\n");
}

TEST_F(RunTest, SwitchingWithAnOpenTransactionAsksAndLosesNothingSilently) {
  makeFile(1);
  install(path());
  run(QStringLiteral("BEGIN; INSERT INTO t VALUES(2, 'two')"));
  EXPECT_FALSE(result()->transactionText().isEmpty());
  auto answer = [this](const QString& button) {
    answerNextDialog([button](QWidget* dialog) {
      for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if (b->text() == button) b->click();
      }
    });
  };

  // Stay: nothing changes.
  answer(QStringLiteral(u"留在当前数据库"));
  result()->sampleAction()->trigger();
  ASSERT_TRUE(dialogAnswered());
  EXPECT_EQ(lastDialogTitle, QStringLiteral(u"切换数据库"));
  EXPECT_EQ(runner->databaseFile(), path());
  EXPECT_FALSE(result()->transactionText().isEmpty());

  // Roll back: the row is gone, the sample database in use.
  answer(QStringLiteral(u"撤销（ROLLBACK）"));
  result()->sampleAction()->trigger();
  ASSERT_TRUE(dialogAnswered());
  WAIT_FOR(runner->databaseFile().isEmpty());
  EXPECT_TRUE(result()->transactionText().isEmpty());
  EXPECT_EQ(fileRows(), "a\tb\n1\tb1\n");

  // Commit: the row is in the file.
  runner->openDatabase(path());
  WAIT_FOR(runner->session()->state().open);
  run(QStringLiteral("BEGIN; INSERT INTO t VALUES(3, 'three')"));
  answer(QStringLiteral(u"提交（COMMIT）"));
  result()->sampleAction()->trigger();
  ASSERT_TRUE(dialogAnswered());
  WAIT_FOR(runner->databaseFile().isEmpty());
  EXPECT_EQ(fileRows(), "a\tb\n1\tb1\n3\tthree\n");

  // Closing the program with a transaction open rolls it back and leaves no journal.
  runner->openDatabase(path());
  WAIT_FOR(runner->session()->state().open);
  run(QStringLiteral("BEGIN; DELETE FROM t"));
  EXPECT_FALSE(result()->transactionText().isEmpty());
  TearDownWindowOnly();
  EXPECT_EQ(fileRows(), "a\tb\n1\tb1\n3\tthree\n");
  EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
}

TEST_F(RunTest, MissingFileIsMadeOnlyByAStatementThatWritesAndTheWindowSaysSoBefore) {
  makeFile();
  const std::string fresh = folder_ + "/later.db";
  install(QString::fromStdString(fresh));
  run(QStringLiteral("SELECT count(*) AS n FROM sqlite_schema"));
  EXPECT_TRUE(result()->databaseText().contains(QStringLiteral(u"文件还不存在")))
      << utf8(result()->databaseText());
  EXPECT_EQ(copyAll(), "n\n0\n");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  run(QStringLiteral("CREATE TABLE x(a)"));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_NE(report().find("已新建数据库文件"), std::string::npos) << report();
  EXPECT_FALSE(result()->databaseText().contains(QStringLiteral(u"文件还不存在")));
}

TEST_F(RunTest, FileDeletedOrReplacedWhileInUseIsSaidInPlainWords) {
  makeFile(1);
  install(path());
  run(QStringLiteral("SELECT * FROM t"));
  std::filesystem::remove(path_);
  run(QStringLiteral("INSERT INTO t VALUES(2, 'two')"));
  EXPECT_NE(report().find("已被删除"), std::string::npos) << report();
  EXPECT_EQ(result()->tableCount(), 0);
  makeFileAt(path_);
  run(QStringLiteral("SELECT * FROM t"));
  EXPECT_NE(report().find("已被另一个文件替换"), std::string::npos) << report();
}

TEST_F(RunTest, ClosingTheMainWindowWhileAStatementRunsStopsIt) {
  makeFile(1);
  install(path());
  // The run holds the file's write lock until it is stopped and its transaction rolled back.
  setOutput(QStringLiteral("BEGIN; DELETE FROM t; ") + kRunaway);
  pressInMain(ui().编辑框_输出);
  WAIT_FOR(existingResult() && result()->statusText().contains(QStringLiteral(u"正在执行")));
  // The window goes, and with it the runner and its databases: what runs is stopped, not waited for.
  TearDownWindowOnly();
  EXPECT_EQ(fileRows(), "a\tb\n1\tb1\n");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "DELETE FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
}

TEST(StatementAt, TheStatementTheCaretStandsIn) {
  const std::string text = "SELECT 1;  SELECT ';'; -- x\n\nSELECT 3";
  const struct {
    std::size_t at;
    std::string statement;
  } cases[] = {
      {0, "SELECT 1;"},          // at the start
      {8, "SELECT 1;"},          // on the ";"
      {9, "SELECT 1;"},          // just after it
      {10, "SELECT 1;"},         // among the blanks after it
      {11, "SELECT ';';"},       // at the next one's start
      {17, "SELECT ';';"},       // inside its quotes
      {23, "-- x\n\nSELECT 3"},  // a comment belongs to the statement it stands before
      {text.size(), "-- x\n\nSELECT 3"},
  };
  for (const auto& c : cases) {
    const auto [from, to] = statementAt(text, c.at);
    EXPECT_EQ(text.substr(from, to - from), c.statement) << c.at;
  }
  EXPECT_EQ(statementAt("SELECT 1;   ", 11), std::make_pair(std::size_t{0}, std::size_t{9}));
  EXPECT_EQ(statementAt(" ; ;", 1), std::make_pair(std::size_t{0}, std::size_t{0}));
}

TEST_F(RunTest, SelectionAndTheCaretsStatementRunAlone) {
  install();
  setOutput(QStringLiteral("SELECT 'one' AS n;\r\nSELECT 'two' AS n;\r\nSELECT 'three' AS n"));
  OutputBox* box = ui().编辑框_输出;
  // The menu offers all three, with their keys.
  EXPECT_EQ(runner->runStatementAction()->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));
  EXPECT_TRUE(box->actions().contains(runner->runStatementAction()));
  EXPECT_TRUE(box->actions().contains(runner->runAllAction()));
  EXPECT_FALSE(runner->runAllAction()->isEnabled());

  // F5 with a selection runs the selection, and says so.
  const QString text = box->shownText();
  const qsizetype second = text.indexOf(QStringLiteral("SELECT 'two'"));
  box->select(second, second + QStringLiteral("SELECT 'two' AS n").size());
  EXPECT_EQ(runner->runAction()->text(), QStringLiteral(u"执行选中部分"));
  EXPECT_TRUE(runner->runAllAction()->isEnabled());
  run();
  EXPECT_NE(report().find("只执行了输出框中选中的部分"), std::string::npos) << report();
  EXPECT_EQ(result()->tableCount(), 1);
  EXPECT_EQ(copyAll(), "n\ntwo\n");

  // Shift+F5 runs the statement the caret stands in.
  const qsizetype third = text.indexOf(QStringLiteral("'three'"));
  box->select(third, third);
  pressInMain(box, Qt::Key_F5, Qt::ShiftModifier);
  waitForResult();
  EXPECT_NE(report().find("只执行了光标所在的语句"), std::string::npos) << report();
  EXPECT_EQ(copyAll(), "n\nthree\n");

  // Without a selection, F5 runs all of it, as before.
  run();
  EXPECT_EQ(result()->tableCount(), 3);
}

TEST_F(RunTest, HistoryKeepsEveryRunToPutBackOrRunAgain) {
  install();
  run(QStringLiteral("SELECT count(*) AS n FROM STUDENT"));
  run(QStringLiteral("UPDATE STUDENT SET AGE = AGE + 1 WHERE ID = 1"));
  run(QStringLiteral("SELECT * FROM 没有这张表"));
  QTableView* view = result()->historyView();
  // The pane "历史", as the user opens it.
  result()->findChild<QTabWidget*>(QStringLiteral("side"))->setCurrentWidget(view);
  QAbstractItemModel* history = view->model();
  ASSERT_EQ(history->rowCount(), 3);
  auto cell = [&](int row, int column) { return history->index(row, column).data().toString(); };
  // Newest first: what ran, where, how long, what came of it.
  EXPECT_EQ(cell(0, RunHistory::Statements), QStringLiteral(u"SELECT * FROM 没有这张表"));
  EXPECT_TRUE(cell(0, RunHistory::Outcome).startsWith(QStringLiteral(u"出错：no such table")));
  EXPECT_EQ(cell(1, RunHistory::Outcome), QStringLiteral(u"1 行受影响"));
  EXPECT_EQ(cell(2, RunHistory::Outcome), QStringLiteral(u"1 行"));
  EXPECT_EQ(cell(2, RunHistory::Database), QStringLiteral(u"示例数据库"));
  EXPECT_TRUE(cell(2, RunHistory::Elapsed).endsWith(QStringLiteral(u" 秒")));

  // Double-click puts a run back into the output box, as one step of undo.
  setOutput(QStringLiteral("SELECT 'mine'"));
  ui().编辑框_输出->replaceShown(0, 0, QStringLiteral("-- typed\n"));
  const QString typed = outputText();
  const QRect entry = view->visualRect(history->index(1, RunHistory::Statements));
  ASSERT_TRUE(view->viewport()->rect().contains(entry.center())) << view->width() << " " << entry.y();
  // A double-click as the mouse gives it: a click, then the second press.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
  EXPECT_EQ(outputText(), QStringLiteral("UPDATE STUDENT SET AGE = AGE + 1 WHERE ID = 1"));
  ui().编辑框_输出->undo();
  EXPECT_EQ(outputText(), typed);

  // Enter on an entry runs it again (the UPDATE: AGE goes up once more), and that run is kept too.
  result()->activateWindow();
  WAIT_FOR(result()->isActiveWindow());
  view->setFocus();
  view->setCurrentIndex(history->index(1, RunHistory::Statements));
  QTest::keyClick(view, Qt::Key_Return);
  waitForResult();
  EXPECT_NE(report().find("执行成功，1 行受影响"), std::string::npos) << report();
  EXPECT_EQ(history->rowCount(), 4);
  run(QStringLiteral("SELECT AGE FROM STUDENT WHERE ID = 1"));
  EXPECT_EQ(
      copyAll(),
      shellRows("UPDATE STUDENT SET AGE = AGE + 2 WHERE ID = 1; SELECT AGE FROM STUDENT WHERE ID = 1;"));
}

TEST_F(RunTest, CopyWithoutTheHeaderLine) {
  install();
  run(QStringLiteral("SELECT NAME, AGE FROM STUDENT WHERE ID <= 2"));
  ResultTable* table = result()->currentTable();
  table->selectAll();
  WAIT_FOR(!table->busy());
  QGuiApplication::clipboard()->clear();
  table->copySelectionWithoutHeader();
  EXPECT_EQ(utf8(QGuiApplication::clipboard()->text()), "张伟\t25\n王芳\t27\n");

  // A selection too large to copy at once is copied on the worker, also without the header line.
  const int rows = static_cast<int>(ResultTable::kQuickCopyCells) / 2 + 1;
  run(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                     "SELECT x AS a, -x AS b FROM n")
          .arg(rows));
  table = result()->currentTable();
  table->selectAll();
  WAIT_FOR(!table->busy());
  QGuiApplication::clipboard()->clear();
  table->copySelectionWithoutHeader();
  WAIT_FOR(!QGuiApplication::clipboard()->text().isEmpty());
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith(QStringLiteral("1\t-1\n2\t-2\n"))) << utf8(copied.left(40));
  EXPECT_EQ(copied.count(u'\n'), rows);
}

TEST_F(RunTest, ColumnsFollowTheRowsInViewUpToAThirdOfTheTable) {
  install();
  run(QStringLiteral(
      "CREATE TABLE w AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000) "
      "SELECT x AS id, CASE WHEN x > 1500 THEN printf('%.60c', 'w') ELSE 'short' END AS label, "
      "CASE WHEN x > 1500 THEN printf('%.400c', 'v') ELSE 'x' END AS long FROM n"));
  run(QStringLiteral("SELECT * FROM w"));
  ResultTable* table = result()->currentTable();
  const int before = table->columnWidth(1);
  // Down to the rows whose labels are longer: the column widens to show them.
  QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
  WAIT_FOR(!table->busy());
  const int third = std::max(100, table->viewport()->width() / 3);
  WAIT_FOR(table->columnWidth(1) > before);
  EXPECT_GE(table->columnWidth(1),
            std::min(third, table->fontMetrics().horizontalAdvance(QString(60, u'w'))));
  // A value wider than a third of the table stays cut, and shows as the tooltip of its cell.
  WAIT_FOR(table->columnWidth(1) == third);
  WAIT_FOR(table->columnWidth(2) == third);
  const QModelIndex cut = table->model()->index(table->model()->rowCount() - 1, 1);
  table->scrollTo(cut);
  const QPoint at = table->visualRect(cut).center();
  QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(table->viewport(), &help);
  EXPECT_EQ(QToolTip::text(), cut.data().toString());
}

namespace {

// The items of the schema pane, each as "name | type | notes" with its depth in dots.
QStringList schemaLines(QTreeWidget* tree) {
  QStringList lines;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    int depth = 0;
    for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) ++depth;
    lines << QString(depth, u'.') + (*it)->text(0) + u'|' + (*it)->text(1) + u'|' + (*it)->text(2);
  }
  return lines;
}

}  // namespace

TEST_F(RunTest, SchemaPaneListsTheFilesTablesAndColumnsAndFollowsChanges) {
  makeFile(3);
  ASSERT_EQ(
      sqliteShell(
          path_,
          "CREATE TABLE \"班 级\"(id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x', t_a REFERENCES "
          "t(a)); CREATE INDEX by_name ON \"班 级\"(name); CREATE VIEW v AS SELECT a, b FROM t;")
          .status,
      0);
  install(path());
  waitForSchema();
  QTreeWidget* tree = result()->schemaView();
  const QStringList lines = schemaLines(tree);
  for (const QString& line :
       {QStringLiteral(u"表（2）||"), QStringLiteral(u".t||"), QStringLiteral(u"..a|INTEGER|主键 1"),
        QStringLiteral(u"..b|TEXT|"), QStringLiteral(u".班 级||"),
        QStringLiteral(u"..name|TEXT|非空，默认 'x'"), QStringLiteral(u"..by_name|索引|name"),
        QStringLiteral(u"视图（1）||"), QStringLiteral(u".v||"), QStringLiteral(u"..a|INTEGER|"),
        QStringLiteral(u"索引（1）||"), QStringLiteral(u".by_name||属于 班 级"),
        QStringLiteral(u"触发器（0）||")}) {
    EXPECT_TRUE(lines.contains(line)) << utf8(line) << "\n" << utf8(lines.join(u'\n'));
  }

  // A table made by a statement appears; a name double-clicked goes to the output box at the caret, quoted
  // where SQL needs it, as one step of undo.
  run(QStringLiteral("CREATE TABLE later(x)"));
  WAIT_FOR(schemaLines(tree).contains(QStringLiteral(u".later||")));
  setOutput(QStringLiteral("SELECT  FROM t"));
  ui().编辑框_输出->select(7, 7);
  QTreeWidgetItem* name =
      tree->findItems(QStringLiteral("name"), Qt::MatchExactly | Qt::MatchRecursive).first();
  emit tree->itemDoubleClicked(name, 0);
  QTreeWidgetItem* table =
      tree->findItems(QStringLiteral(u"班 级"), Qt::MatchExactly | Qt::MatchRecursive).first();
  ui().编辑框_输出->select(ui().编辑框_输出->shownLength() - 1, ui().编辑框_输出->shownLength());
  emit tree->itemDoubleClicked(table, 0);
  EXPECT_EQ(outputText(), QStringLiteral(u"SELECT name FROM \"班 级\""));
  ui().编辑框_输出->undo();
  EXPECT_EQ(outputText(), QStringLiteral(u"SELECT name FROM t"));

  // Rows counted on request.
  emit result()->rowCountRequested(QStringLiteral("t"));
  WAIT_FOR_EQ(tree->findItems(QStringLiteral("t"), Qt::MatchExactly | Qt::MatchRecursive).first()->text(1),
              QStringLiteral(u"3 行"));

  // Another database: its schema.
  result()->sampleAction()->trigger();
  WAIT_FOR(schemaLines(tree).contains(QStringLiteral(u".STUDENT||"))) << utf8(schemaLines(tree).join(u'\n'));
  EXPECT_FALSE(schemaLines(tree).contains(QStringLiteral(u".later||")));
}

TEST_F(RunTest, QueryPlanOfAJoinAsTheShellDrawsItWithoutRunningIt) {
  install();
  const std::string join =
      "SELECT NAME, DEPT FROM STUDENT JOIN DEPARTMENT ON DEPARTMENT.EMP_ID = STUDENT.ID WHERE AGE > 25";
  setOutput(QString::fromStdString("DELETE FROM STUDENT;\r\n" + join));
  ui().编辑框_输出->select(ui().编辑框_输出->shownLength(), ui().编辑框_输出->shownLength());
  result()->planAction()->trigger();
  WAIT_FOR(report().find("QUERY PLAN") != std::string::npos);
  // The shell's tree of the same statement, line for line.
  const std::string shell = shellRows("EXPLAIN QUERY PLAN " + join + ";");
  EXPECT_NE(report().find(shell.substr(0, shell.size() - 1)), std::string::npos) << report() << "\n" << shell;
  EXPECT_NE(report().find("没有执行"), std::string::npos);
  // Nothing ran: the DELETE before it neither.
  run(QStringLiteral("SELECT count(*) AS n FROM STUDENT"));
  EXPECT_EQ(copyAll(), "n\n8\n");

  // EXPLAIN QUERY PLAN run with F5 shows the same tree.
  run(QString::fromStdString("EXPLAIN QUERY PLAN " + join));
  EXPECT_NE(report().find(shell.substr(0, shell.size() - 1)), std::string::npos) << report();
}

TEST_F(RunTest, ExportWritesWhatTheShellWritesAndAStoppedOneLeavesNoFile) {
  makeFile(2000);
  install(path());
  run(QStringLiteral(u"SELECT a, b, a * 1.5 AS c, NULL AS d, 'x,\"y\"' AS e FROM t"));
  ASSERT_FALSE(result()->currentTable()->resultModel()->atEnd());  // the rows not read yet are exported too
  result()->exportAction()->trigger();
  QFileDialog* dialog = result()->exportDialog();
  ASSERT_TRUE(dialog);
  WAIT_FOR(dialog->isVisible());
  const std::string csv = folder_ + "/out.csv";
  dialog->selectFile(QString::fromStdString(csv));
  static_cast<QDialog*>(dialog)->accept();
  WAIT_FOR(result()->noticeText().contains(QStringLiteral(u"已导出 2000 行")));
  // The shell's CSV of the same query, its line ends as RFC 4180 has them.
  const std::string shell = sqliteShellWith("-csv -header -nullvalue ''", path_,
                                            "SELECT a, b, a * 1.5 AS c, NULL AS d, 'x,\"y\"' AS e FROM t;")
                                .out;
  std::string crlf;
  for (char c : shell) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(slurp(csv), crlf);

  // Stopped half-way: no file, and none of its temporary ones.
  run(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x FROM n"));
  const std::string stopped = folder_ + "/stopped.csv";
  emit result()->exportRequested(QString::fromStdString(stopped), ExportFormat::Csv);
  WAIT_FOR(result()->statusText().contains(QStringLiteral(u"已读取")));
  result()->stopAction()->trigger();
  WAIT_FOR(result()->noticeText().contains(QStringLiteral(u"导出已停止")));
  EXPECT_EQ(filesIn(folder_), (std::set<std::string>{"out.csv", "school.db"}));
}

TEST(RunHistoryBudget, TheOldestLongRunsKeepTheirBeginningOnceTheHistoryIsFull) {
  RunHistory history;
  history.begin(QStringLiteral(u"示例数据库"), fromQString(u"SELECT 1"));
  // Runs of 100 KB each, every character two bytes after one ASCII byte: each keeps its first 64 KiB, cut
  // where a character begins, until the history is full.
  const Text chinese = fromQString(u"x") + fromQString(QString(50000, u'选'));
  const int runs = static_cast<int>(2 * RunHistory::kHistoryBytes / RunHistory::kKeptBytes);
  for (int i = 0; i < runs; ++i) history.begin(QStringLiteral(u"示例数据库"), chinese);
  EXPECT_LE(history.keptBytes(), RunHistory::kHistoryBytes);
  std::size_t kept = 0;
  for (int row = 0; row < history.size(); ++row) kept += history.entry(row).text.size();
  EXPECT_EQ(kept, history.keptBytes());

  // The newest are whole as far as a run is kept; the oldest long ones keep the beginning the list shows,
  // ending on a whole character; the short first run stays whole.
  const HistoryEntry& newest = history.entry(0);
  EXPECT_EQ(newest.size, chinese.size());
  EXPECT_EQ(newest.text, chinese.substr(0, RunHistory::kKeptBytes - 1));
  const HistoryEntry& cut = history.entry(history.size() - 2);
  EXPECT_FALSE(cut.whole());
  EXPECT_EQ(cut.text, chinese.substr(0, RunHistory::kBeginningBytes - 1));
  EXPECT_EQ(history.index(history.size() - 2, RunHistory::Statements).data().toString(),
            u'x' + QString(RunHistory::kShownCharacters - 1, u'选') + u'…');
  EXPECT_TRUE(history.entry(history.size() - 1).whole());
  EXPECT_EQ(history.entry(history.size() - 1).text, fromQString(u"SELECT 1"));
}
