// Running the main window's output box in SQLite: the keys F5 and Ctrl+Return anywhere in the main window
// and the output box's context-menu entry "在 SQLite 中执行" run its text, and the window "执行结果" shows
// what came of it.
//
// Statements run against an in-memory sample database, made at the first run and kept, with every table
// the user creates, until the program ends; or against a database file named on the command line or
// chosen in the result window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class OutputBox;
class QAction;

namespace marlowen {

class Database;
class ResultWindow;

class StatementRunner : public QObject {
  Q_OBJECT

 public:
  // Adds the keys and the context-menu entry to the main window, whose child the runner becomes.
  StatementRunner(QWidget* mainWindow, OutputBox* output);
  ~StatementRunner() override;

  // The action "在 SQLite 中执行": shown in the output box's context menu with F5; F5, Ctrl+Return and
  // Ctrl+Enter anywhere in the main window trigger it.
  QAction* runAction() const { return run_; }

  // The result window, made when first needed.
  ResultWindow* resultWindow();

  // Runs the output box's text and shows the result window with what came of it.
  void run();
  // Runs further statements against a database file. When it cannot be used, the result window says why,
  // and statements run in the database used before, or (without `keepCurrentOnFailure`) nowhere until
  // another database is chosen.
  bool openDatabase(const QString& path, bool keepCurrentOnFailure = true);
  // Runs further statements against the sample database again.
  void useSampleDatabase();

  // The database file in use; empty while the sample database is.
  QString databaseFile() const { return file_ ? filePath_ : QString(); }

 private:
  void showDatabase();

  QWidget* mainWindow_;
  OutputBox* output_;
  QAction* run_;
  QPointer<ResultWindow> window_;
  std::unique_ptr<Database> sample_;
  std::unique_ptr<Database> file_;
  QString filePath_;
  bool fileCreated_ = false;  // the file did not exist and SQLite made it, empty
  // A file named on the command line could not be opened: statements run nowhere until another database is
  // chosen, rather than silently in the sample database.
  QString unusable_;
};

// Installs the runner on the main window. The first of the program's arguments after its own name, when
// there is one, names the database file to use instead of the sample database; when that file cannot be
// used, the result window opens at once and says why.
StatementRunner* installStatementRunner(QWidget* mainWindow, OutputBox* output,
                                        const QStringList& arguments = {});

}  // namespace marlowen
