// Running the main window's output box in SQLite: the keys F5 and Ctrl+Return anywhere in the main window
// and the output box's context-menu entry "在 SQLite 中执行" run its text, and the window "执行结果" shows
// what came of it.
//
// Statements run against an in-memory sample database, made at the first run and kept, with every table
// the user creates, until the program ends; or against a database file named on the command line or
// chosen in the result window. Each database has a thread of its own (DatabaseSession): the main window
// answers while a statement runs, and the result window can stop it. One run at a time: F5 while a run
// goes on starts nothing and says so. Switching databases while a transaction is open asks whether to
// commit it, roll it back or stay.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "run/export.h"
#include "run/script.h"
#include "run/session.h"
#include "text/text.h"

class OutputBox;
class QAction;

namespace marlowen {

class ResultWindow;
class RunHistory;

// The statement the byte `at` of a text stands in (UTF-8): its start and its end after the closing ";". A
// place after the last statement, or among blanks after a ";", belongs to the statement before; both are 0
// when the text holds none.
std::pair<std::size_t, std::size_t> statementAt(std::string_view text, std::size_t at);

class StatementRunner : public QObject {
  Q_OBJECT

 public:
  // Adds the keys and the context-menu entry to the main window, whose child the runner becomes.
  StatementRunner(QWidget* mainWindow, OutputBox* output);
  ~StatementRunner() override;

  // The action "在 SQLite 中执行": shown in the output box's context menu with F5; F5, Ctrl+Return and
  // Ctrl+Enter anywhere in the main window trigger it.
  QAction* runAction() const { return run_; }
  QAction* runStatementAction() const { return runStatement_; }
  QAction* runAllAction() const { return runAll_; }

  // The result window, made when first needed.
  ResultWindow* resultWindow();

  // Runs the output box's text, or the part of it that is selected; the result window shows what came of it
  // and every run is kept in the session's history.
  void run();
  // The whole text, whatever is selected; the selection; the statement the caret stands in (Shift+F5).
  void runAll();
  void runSelection();
  void runStatementAtCaret();
  // Runs an entry of the history again; puts its text back into the output box, as one step of undo.
  void runHistoryEntry(int row);
  void restoreHistoryEntry(int row);
  RunHistory* history();
  // The schema pane: read afresh (`force`), or when the schema changed since it was last read.
  void refreshSchema(bool force);
  // A name from the schema pane into the output box, at the caret.
  void putName(const QString& name);
  void countRows(const QString& table);
  // How SQLite would run the selection, or the statement at the caret, without running it.
  void showPlan();
  // The rows of the current result into a file.
  void exportResult(const QString& path, ExportFormat format);
  // Shift+F5 looks for the caret's statement in texts up to this many characters.
  static constexpr qsizetype kLongestSearchedText = 4 * 1024 * 1024;
  // Stops what runs in the database in use.
  void stop();
  // A run goes on.
  bool running() const { return runSession_ != nullptr; }
  // Runs further statements against a database file, once it is opened (the result window says how that
  // went). When it cannot be used, statements run in the database used before, or (without
  // `keepCurrentOnFailure`) nowhere until another database is chosen.
  void openDatabase(const QString& path, bool keepCurrentOnFailure = true);
  // Runs further statements against the sample database again.
  void useSampleDatabase();

  // The database file in use, also while it opens; empty while the sample database is used.
  QString databaseFile() const { return file_ ? file_->path() : QString(); }
  // The session of the database in use; null until the sample database is first needed.
  DatabaseSession* session() const;
  // How long statements wait for another program's lock, for the databases opened from now on.
  void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

 private:
  DatabaseSession* makeSession(const QString& path);
  void ran(DatabaseSession* session, const std::shared_ptr<RunAnswer>& answer);
  void opened(DatabaseSession* session, DatabaseSession* previous, bool keepCurrentOnFailure,
              const OpenAnswer& answer);
  // Leaves the database in use: when a transaction is open there, asks first; `then` runs once it may go.
  void leaveCurrent(std::function<void()> then);
  void showDatabase();
  void showState();
  // Runs a text (GBK), or the output box's whole text; `what` says in the window what was run.
  void runText(std::optional<Text> text, const QString& what);
  // The statement the caret stands in (empty when none), found on the database's worker and handed to `then`
  // here.
  void withStatementAtCaret(std::function<void(const QString&)> then);
  void showPlanOf(const QString& statement);
  // The session statements go to: the sample database's, made when none is in use yet.
  DatabaseSession* databaseInUse();
  // The same, with the result window's reading of rows given up, its results closed and the session
  // watched, for a new run.
  DatabaseSession* takeDatabase(ResultWindow* window);
  QString databaseName() const;

  QWidget* mainWindow_;
  OutputBox* output_;
  QAction* run_;
  QAction* runStatement_;
  QAction* runAll_;
  QPointer<ResultWindow> window_;
  RunHistory* history_ = nullptr;
  int runEntry_ = 0;                           // the history's entry of the run that goes on
  std::optional<std::int64_t> schemaVersion_;  // of the schema the pane shows
  QString runWhat_;
  QPointer<DatabaseSession> sample_;
  QPointer<DatabaseSession> file_;
  QPointer<DatabaseSession> runSession_;  // where a run goes on
  QStringList notes_;                     // left out of the run that goes on
  std::chrono::milliseconds lockWait_ = Database::kLockWait;
  bool fileCreated_ = false;  // the file did not exist and a statement made it
  // A file named on the command line could not be opened: statements run nowhere until another database is
  // chosen, rather than silently in the sample database.
  QString unusable_;
};

// The program's conventions for the text to run: its note mark, and the catalogue's explanations that stand
// in place of a statement.
const ScriptConventions& scriptConventions();

// Installs the runner on the main window; `file`, when given, names the database file to use instead of the
// sample database (from the command line). When that file cannot be used, the result window opens at once
// and says why.
StatementRunner* installStatementRunner(QWidget* mainWindow, OutputBox* output,
                                        const std::optional<QString>& file = std::nullopt);

}  // namespace marlowen
