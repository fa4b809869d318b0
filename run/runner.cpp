#include "run/runner.h"

#include <sqlite3.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>

#include "run/database.h"
#include "run/resultwindow.h"
#include "run/script.h"
#include "widgets/controls.h"

namespace marlowen {

namespace {

QString sampleDescription() {
  return QStringLiteral(u"数据库：示例数据库（内存中，表 STUDENT 与 DEPARTMENT；程序结束时清空）");
}

// SQLite's message, and what it means for the user in plain words.
QString openProblem(const QString& path, const Database::Opened& opened) {
  QString why;
  switch (opened.code & 0xff) {
    case SQLITE_NOTADB:
      why = QStringLiteral(u"这不是 SQLite 数据库文件。");
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      why = QStringLiteral(u"另一个程序正锁定着这个数据库，请稍后再试。");
      break;
    case SQLITE_CORRUPT:
      why = QStringLiteral(u"数据库文件已损坏。");
      break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
      why = QStringLiteral(u"文件无法打开：请检查路径和权限。");
      break;
    default:
      break;
  }
  return QStringLiteral(u"无法使用数据库 %1：%2").arg(path, QString::fromUtf8(opened.error)) +
         (why.isEmpty() ? QString() : QStringLiteral(u"。") + why);
}

}  // namespace

StatementRunner::StatementRunner(QWidget* mainWindow, OutputBox* output)
    : QObject(mainWindow), mainWindow_(mainWindow), output_(output) {
  run_ = new QAction(QStringLiteral(u"在 SQLite 中执行"), output);
  run_->setObjectName(QStringLiteral("runInSqlite"));
  // One action for the menu entry and the keys: the same keys as shortcuts of their own would be ambiguous.
  run_->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
                      QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  run_->setShortcutContext(Qt::WindowShortcut);
  run_->setShortcutVisibleInContextMenu(true);
  connect(run_, &QAction::triggered, this, &StatementRunner::run);
  output->addAction(run_);
}

StatementRunner::~StatementRunner() {
  // The window's results read from the databases; it goes first.
  delete window_.data();
}

ResultWindow* StatementRunner::resultWindow() {
  if (!window_) {
    window_ = new ResultWindow(mainWindow_);
    connect(window_.data(), &ResultWindow::runRequested, this, &StatementRunner::run);
    connect(window_.data(), &ResultWindow::openRequested, this,
            [this](const QString& path) { openDatabase(path); });
    connect(window_.data(), &ResultWindow::sampleRequested, this, &StatementRunner::useSampleDatabase);
    showDatabase();
  }
  return window_;
}

void StatementRunner::showDatabase() {
  ResultWindow* window = resultWindow();
  if (file_) {
    QString description = QStringLiteral(u"数据库：") + QFileInfo(filePath_).absoluteFilePath();
    if (fileCreated_) description += QStringLiteral(u"（文件原本不存在，已新建为空数据库）");
    if (file_->readOnly()) description += QStringLiteral(u"（只读：只能查询，不能修改）");
    window->setDatabase(QFileInfo(filePath_).fileName(), description);
  } else if (!unusable_.isEmpty()) {
    window->setDatabase(QFileInfo(unusable_).fileName(),
                        QStringLiteral(u"数据库：%1（无法使用）").arg(unusable_));
  } else {
    window->setDatabase(QString(), sampleDescription());
  }
}

void StatementRunner::run() {
  ResultWindow* window = resultWindow();
  // Results still being read are released before anything else runs.
  window->clearResults();
  const Script script = prepareScript(getText(output_));
  RunView view;
  view.notes = script.notes;
  if (script.explanationOnly) {
    view.message = QStringLiteral(u"这是一段说明，不是 SQL 语句：没有执行任何语句。");
  } else if (!file_ && !unusable_.isEmpty()) {
    view.message =
        QStringLiteral(u"没有执行：数据库 %1 无法使用。请用“打开数据库…”选择文件，或改用“示例数据库”。")
            .arg(unusable_);
    view.messageIsError = true;
  } else {
    if (!file_ && !sample_) sample_ = Database::openSample();
    Database* database = file_ ? file_.get() : sample_.get();
    if (!database) {
      view.message = QStringLiteral(u"示例数据库无法建立。");
      view.messageIsError = true;
    } else {
      const QByteArray sql = script.sql.toUtf8();
      view.report = database->run(std::string_view(sql.constData(), static_cast<std::size_t>(sql.size())));
      if (view.report.statements.empty())
        view.message = script.notes.isEmpty() ? QStringLiteral(u"输出框中没有可执行的语句。")
                                              : QStringLiteral(u"除备注外没有可执行的语句。");
    }
  }
  window->showRun(std::move(view));
  window->present();
}

bool StatementRunner::openDatabase(const QString& path, bool keepCurrentOnFailure) {
  ResultWindow* window = resultWindow();
  window->clearResults();
  const bool existed = QFileInfo::exists(path);
  Database::Opened opened = Database::openFile(QFile::encodeName(path).toStdString());
  RunView view;
  if (!opened.database) {
    view.message = openProblem(path, opened);
    if (keepCurrentOnFailure) {
      view.message += QStringLiteral(u" 语句仍在原来的数据库中执行。");
    } else {
      file_.reset();
      unusable_ = path;
    }
    view.messageIsError = true;
    window->showRun(std::move(view));
    showDatabase();
    return false;
  }
  file_ = std::move(opened.database);
  filePath_ = path;
  fileCreated_ = !existed;
  unusable_.clear();
  view.message =
      QStringLiteral(u"已打开数据库 %1，此后的语句在其中执行。").arg(QFileInfo(path).absoluteFilePath());
  if (file_->readOnly()) view.message += QStringLiteral(u"文件只读：只能查询，不能修改。");
  window->showRun(std::move(view));
  showDatabase();
  return true;
}

void StatementRunner::useSampleDatabase() {
  ResultWindow* window = resultWindow();
  window->clearResults();
  file_.reset();
  filePath_.clear();
  unusable_.clear();
  RunView view;
  view.message = QStringLiteral(u"此后的语句在示例数据库中执行。");
  window->showRun(std::move(view));
  showDatabase();
}

StatementRunner* installStatementRunner(QWidget* mainWindow, OutputBox* output,
                                        const QStringList& arguments) {
  auto* runner = new StatementRunner(mainWindow, output);
  if (arguments.size() > 1 && !runner->openDatabase(arguments.at(1), false))
    runner->resultWindow()->present();
  return runner;
}

}  // namespace marlowen
