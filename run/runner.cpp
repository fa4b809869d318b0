/*
 * Connects the main window's output box to SQLite: the runner holds a session for an opened file
 * and one for the in-memory sample, the file's taking precedence, and makes the result window on
 * first need, wiring its signals to its own slots. A run goes runText, then takeDatabase, then the
 * session's runOutput, and the session's ran signal comes back to ran(), which builds the RunView,
 * finishes the history entry and rereads the schema. runSession_ marks the one run whose answer is
 * awaited; any other answer is ignored. Switching database goes through leaveCurrent, and a
 * session no longer used is retired only once it has answered everything.
 */
#include "run/runner.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "entries/entries.h"
#include "run/history.h"
#include "run/keys.h"
#include "run/resultwindow.h"
#include "widgets/controls.h"
#include "widgets/dialogs.h"
#include "widgets/gbk.h"
#include "widgets/outputbox.h"

namespace marlowen {

namespace {

QString sampleDescription() {
  return QStringLiteral(u"数据库：示例数据库（内存中，表 STUDENT 与 DEPARTMENT；程序结束时清空）");
}

// Built once through scriptConventions(): the note mark and the trimmed explanation texts of the
// catalogue entries that are only explanations, handed to every runOutput and prepareScript call.
ScriptConventions makeConventions() {
  ScriptConventions conventions;
  conventions.noteMark = toUtf8(kNoteMark);
  for (const CatalogueEntry& entry : catalogueEntries()) {
    if (entry.explanationOnly())
      conventions.explanations.push_back(toQString(entry.explanation).trimmed().toStdString());
  }
  return conventions;
}

// SQLite's message, and what it means for the user in plain words.
QString openProblem(const QString& path, const OpenAnswer& answer) {
  QString why;
  switch (answer.problem) {
    case OpenProblem::NotADatabase:
      why = QStringLiteral(u"这不是 SQLite 数据库文件。");
      break;
    case OpenProblem::Locked:
      why = QStringLiteral(u"另一个程序正锁定着这个数据库，请稍后再试。");
      break;
    case OpenProblem::Corrupt:
      why = QStringLiteral(u"数据库文件已损坏。");
      break;
    case OpenProblem::CannotOpen:
      why = QStringLiteral(u"文件无法打开：请检查路径和权限。");
      break;
    case OpenProblem::Folder:
      why = QStringLiteral(u"这是一个文件夹，不是数据库文件。");
      break;
    case OpenProblem::NotAFile:
      why = QStringLiteral(u"这不是普通文件（而是管道、设备或套接字），不能当作数据库打开。");
      break;
    case OpenProblem::OutOfMemory:
      why = QStringLiteral(u"内存不足。");
      break;
    default:
      break;
  }
  // Gives "无法使用数据库 p：<SQLite's message>。<why>"; when SQLite gave no message, the colon goes before
  // the plain-words reason instead.
  QString text = QStringLiteral(u"无法使用数据库 %1").arg(path);
  if (!answer.error.empty()) text += QStringLiteral(u"：") + QString::fromStdString(answer.error) + u'。';
  if (!why.isEmpty()) text += (answer.error.empty() ? QStringLiteral(u"：") : QString()) + why;
  return text;
}

// A session that is no longer used goes once it has answered everything asked of it.
void retire(DatabaseSession* session) {
  if (!session) return;
  // An idle session is deleted at once; deleteLater lets a pending event finish first.
  if (!session->busy()) {
    session->deleteLater();
    return;
  }
  // The connection's context is the session itself, so it goes with the session; after every
  // answer the session checks whether work is still queued.
  QObject::connect(session, &DatabaseSession::answered, session, [session] {
    if (!session->busy()) session->deleteLater();
  });
}

// What came of a run, in a few words, for the history.
QString summary(const RunAnswer& answer, const QString& message) {
  const auto& statements = answer.report.statements;
  // With no statement, the history shows the window's message cut to 40 characters.
  if (statements.empty()) return message.isEmpty() ? QStringLiteral(u"没有语句") : message.left(40);
  const StatementOutcome& last = statements.back();
  QString said;
  if (last.stopped) {
    said = QStringLiteral(u"已停止");
  } else if (last.kind == StatementOutcome::Kind::Failed) {
    said = QStringLiteral(u"出错：") + QString::fromStdString(last.error);
  } else if (last.kind == StatementOutcome::Kind::Changed) {
    said = QStringLiteral(u"%1 行受影响").arg(last.changes);
  } else if (answer.query != 0 || last.truncated) {
    said = QStringLiteral(u"至少 %1 行").arg(last.rows.rowCount());
  } else {
    said = QStringLiteral(u"%1 行").arg(last.rows.rowCount());
  }
  // For three statements whose last changed 2 rows this gives "3 条语句，2 行受影响".
  if (statements.size() > 1) said = QStringLiteral(u"%1 条语句，").arg(statements.size()) + said;
  return said;
}

// A run counts as failed only when its last statement failed on its own; a statement the user
// stopped does not mark it.
bool failedRun(const RunAnswer& answer) {
  return !answer.report.statements.empty() &&
         answer.report.statements.back().kind == StatementOutcome::Kind::Failed &&
         !answer.report.statements.back().stopped;
}

// The statement the caret (a UTF-16 offset) stands in, as text; empty when it stands in none. Finding it
// reads the whole text, on a database's worker.
QString statementAtCaret(const QString& text, qsizetype caret) {
  const QByteArray utf8 = text.toUtf8();
  // The caret's place in the UTF-8: three bytes a character from U+0800 on, four a surrogate pair.
  std::size_t at = 0;
  // The caret is capped at the text's length. For "aé中" with the caret at 3 the sum is 1 + 2 + 3 =
  // 6; each half of a surrogate pair adds 2, so a pair adds 4.
  for (qsizetype i = 0; i < std::min(caret, text.size()); ++i) {
    const char16_t c = text[i].unicode();
    at += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isSurrogate(c) ? 2 : 3;
  }
  const auto [from, to] =
      statementAt(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), at);
  // from and to are byte offsets into the UTF-8, so the slice is decoded back to a QString; a {0,
  // 0} answer gives the empty text.
  return QString::fromUtf8(utf8.constData() + from, static_cast<qsizetype>(to - from));
}

}  // namespace

// Walks the text statement by statement with statementEnd and returns the byte range [start, to)
// of the statement that holds `at`, leading blanks and semicolons left out and its terminator
// kept. A caret before the first statement gets the first statement, a caret in the blanks after
// the last gets the last, and text with no statement gives {0, 0}.
std::pair<std::size_t, std::size_t> statementAt(std::string_view text, std::size_t at) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';'; };
  std::pair<std::size_t, std::size_t> found{0, 0};  // the last statement passed
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = statementEnd(text, from);
    // end is taken as the statement's last byte, so to is one past it, capped at the text's end.
    const std::size_t to = std::min(end + 1, text.size());
    std::size_t start = from;
    while (start < to && blank(text[start])) ++start;
    // A stretch of nothing but blanks and semicolons is passed over without becoming a statement.
    if (start < to) {
      // Among the blanks before a statement the caret still stands in the one before.
      if (at < start && found.second != 0) return found;
      if (at <= end) return {start, to};
      found = {start, to};
    }
    from = to;
  }
  return found;
}

StatementRunner::StatementRunner(QWidget* mainWindow, OutputBox* output)
    : QObject(mainWindow), mainWindow_(mainWindow), output_(output) {
  // The output box's menu entries; their keys work anywhere in the main window.
  auto entry = [this, output](const QString& text, const QString& name, const QList<QKeySequence>& keys,
                              void (StatementRunner::*slot)()) {
    auto* action = new QAction(text, output);
    action->setObjectName(name);
    action->setShortcuts(keys);
    // WindowShortcut makes the keys work anywhere in the main window, not only while the output
    // box has focus.
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    connect(action, &QAction::triggered, this, slot);
    output->addAction(action);
    return action;
  };
  // One action for the menu entry and the keys: the same keys as shortcuts of their own would be ambiguous.
  run_ = entry(QStringLiteral(u"在 SQLite 中执行"), QStringLiteral("runInSqlite"), runKeys(),
               &StatementRunner::run);
  runStatement_ = entry(QStringLiteral(u"执行光标所在语句"), QStringLiteral("runStatementAtCaret"),
                        {runStatementKey()}, &StatementRunner::runStatementAtCaret);
  runAll_ = entry(QStringLiteral(u"执行全部"), QStringLiteral("runAll"), {}, &StatementRunner::runAll);
  // F5 runs the selection when there is one: the menu says which.
  auto showSelection = [this] {
    const bool selected = output_->textCursor().hasSelection();
    run_->setText(selected ? QStringLiteral(u"执行选中部分") : QStringLiteral(u"在 SQLite 中执行"));
    // Without a selection F5 already runs everything, so the separate "执行全部" entry is only enabled
    // while something is selected.
    runAll_->setEnabled(selected);
  };
  connect(output, &QPlainTextEdit::selectionChanged, this, showSelection);
  // Called once here so the menu's text and state are right before the selection first changes.
  showSelection();
}

StatementRunner::~StatementRunner() {
  // The window's results read from the databases; it goes first. The sessions then go with the runner: each
  // stops what runs, rolls back an open transaction and closes its database on its own thread.
  delete window_.data();
}

ResultWindow* StatementRunner::resultWindow() {
  // The window is made on first need; the output box is what its first placement avoids covering,
  // and the window watches the session in use, which may still be none.
  if (!window_) {
    window_ = new ResultWindow(mainWindow_);
    window_->setKeptInSight(output_);
    connect(window_.data(), &ResultWindow::runRequested, this, &StatementRunner::run);
    connect(window_.data(), &ResultWindow::stopRequested, this, &StatementRunner::stop);
    connect(window_.data(), &ResultWindow::openRequested, this,
            [this](const QString& path) { openDatabase(path); });
    connect(window_.data(), &ResultWindow::sampleRequested, this, &StatementRunner::useSampleDatabase);
    connect(window_.data(), &ResultWindow::historyRunRequested, this, &StatementRunner::runHistoryEntry);
    connect(window_.data(), &ResultWindow::nameChosen, this, &StatementRunner::putName);
    connect(window_.data(), &ResultWindow::rowCountRequested, this, &StatementRunner::countRows);
    connect(window_.data(), &ResultWindow::planRequested, this, &StatementRunner::showPlan);
    connect(window_.data(), &ResultWindow::exportRequested, this, &StatementRunner::exportResult);
    connect(window_.data(), &ResultWindow::historyRestoreRequested, this,
            &StatementRunner::restoreHistoryEntry);
    window_->watch(session());
    if (history_) window_->setHistory(history_);
    // Fills in the window's database line and its transaction line from the current session.
    showState();
  }
  return window_;
}

DatabaseSession* StatementRunner::session() const {
  return file_ ? file_.data() : sample_.data();
}

DatabaseSession* StatementRunner::makeSession(const QString& path) {
  // Each session's answers are tied back to it by capture, so ran() can tell which session
  // answered and the state is refreshed only for the session in use.
  auto* session = new DatabaseSession(path, this, lockWait_);
  connect(session, &DatabaseSession::ran, this,
          [this, session](const std::shared_ptr<RunAnswer>& answer) { ran(session, answer); });
  connect(session, &DatabaseSession::answered, this, [this, session] {
    if (session == this->session()) showState();
  });
  return session;
}

void StatementRunner::run() {
  if (output_->textCursor().hasSelection()) {
    runSelection();
  } else {
    runText(std::nullopt, QString());
  }
}

void StatementRunner::runAll() {
  runText(std::nullopt, QString());
}

void StatementRunner::runSelection() {
  const qsizetype anchor = output_->anchorOffset();
  const qsizetype caret = output_->caretOffset();
  // An empty selection runs the whole text.
  if (anchor == caret) {
    runAll();
    return;
  }
  const QString part = output_->shownText(std::min(anchor, caret), std::max(anchor, caret));
  runText(fromQString(part), QStringLiteral(u"只执行了输出框中选中的部分。"));
}

void StatementRunner::runStatementAtCaret() {
  const QString what = QStringLiteral(u"只执行了光标所在的语句。");
  // While a run goes on, or while the chosen file is unusable, runText is called only for the
  // message it shows; no search is made.
  if (running() || (!file_ && !unusable_.isEmpty())) {
    runText(Text(), what);  // which says why nothing runs now
    return;
  }
  // The search reads the whole text on the worker, so text beyond kLongestSearchedText is refused
  // with a message.
  if (output_->shownLength() > kLongestSearchedText) {
    ResultWindow* window = resultWindow();
    window->tell(QStringLiteral(u"输出框中的文字太长，找不出光标所在的语句：请选中要执行的部分，再按 F5。"),
                 true);
    window->present();
    return;
  }
  // The callback runs once the worker has done the search.
  withStatementAtCaret([this, what](const QString& statement) {
    if (statement.isEmpty()) {
      ResultWindow* window = resultWindow();
      window->tell(QStringLiteral(u"光标所在处没有语句。"), true);
      window->present();
      return;
    }
    runText(fromQString(statement), what);
  });
}

void StatementRunner::withStatementAtCaret(std::function<void(const QString&)> then) {
  DatabaseSession* database = databaseInUse();
  // Reading or copying rows gives way: the search waits behind what the worker does.
  if (resultWindow()->readingRows()) database->stop();
  // The worker writes `found` and the completion callback reads it afterwards, so the two share it
  // through a shared_ptr.
  auto found = std::make_shared<QString>();
  // The text and caret are taken when the job is posted; typing after that does not change what is
  // searched.
  database->post([text = output_->shownText(), caret = output_->caretOffset(),
                  found] { *found = statementAtCaret(text, caret); },
                 [found, then = std::move(then)] { then(*found); });
}

DatabaseSession* StatementRunner::databaseInUse() {
  // The sample session is made only when no session exists yet.
  if (!file_ && !sample_) sample_ = makeSession(QString());
  return session();
}

DatabaseSession* StatementRunner::takeDatabase(ResultWindow* window) {
  DatabaseSession* database = databaseInUse();
  // Reading or copying the rows of the results shown gives way to the new run.
  if (window->readingRows()) database->stop();
  // The rows already read stay in the window; only their further reading ends.
  window->closeResults();
  // Watching the session lets the window show that it is busy with the new request.
  window->watch(database);
  return database;
}

void StatementRunner::runHistoryEntry(int row) {
  // The row comes from the view and is checked against the history's size before use.
  if (!history_ || row < 0 || row >= history_->size()) return;
  const HistoryEntry& entry = history_->entry(row);
  if (!entry.whole()) {
    resultWindow()->tell(
        QStringLiteral(u"历史中只留下了这次执行的语句的开头（语句太长，或历史已记满），不能再次执行。"),
        true);
    return;
  }
  // The message reads, for example, "再次执行了历史中 14:03:22 的那次执行。".
  runText(entry.text, QStringLiteral(u"再次执行了历史中 %1 的那次执行。")
                          .arg(entry.started.toString(QStringLiteral("HH:mm:ss"))));
}

void StatementRunner::restoreHistoryEntry(int row) {
  if (!history_ || row < 0 || row >= history_->size()) return;
  const HistoryEntry& entry = history_->entry(row);
  if (!entry.whole()) {
    resultWindow()->tell(
        QStringLiteral(u"历史中只留下了这次执行的语句的开头（语句太长，或历史已记满），不能放回输出框。"),
        true);
    return;
  }
  // One step of undo: what stood in the box comes back with Ctrl+Z.
  output_->replaceShown(0, output_->shownLength(), toQString(entry.text));
}

void StatementRunner::runText(std::optional<Text> text, const QString& what) {
  ResultWindow* window = resultWindow();
  // Only one run at a time: a second request while one runs is refused with a message, and nothing
  // is queued.
  if (running()) {
    window->tell(QStringLiteral(u"上一次执行还没有结束：先按“停止”（Esc）停止它，再执行。"), true);
    window->present();
    return;
  }
  if (!file_ && !unusable_.isEmpty()) {
    RunView view;
    view.message =
        QStringLiteral(u"没有执行：数据库 %1 无法使用。请用“打开数据库…”选择文件，或改用“示例数据库”。")
            .arg(unusable_);
    view.messageIsError = true;
    // A message-only view replaces the shown results; nothing is asked of a database.
    window->closeResults();
    window->showRun(std::move(view));
    window->present();
    return;
  }
  DatabaseSession* database = takeDatabase(window);
  // runSession_ is set before the text is read, so stop() can cancel the read and ran() accepts
  // only this session's answer.
  runSession_ = database;
  runWhat_ = what;
  window->setRunning(QStringLiteral(u"正在执行…"));
  window->present();
  auto start = [this, database](Text bytes) {
    // stop(), or a newer run, clears or replaces runSession_ while the box is still being read;
    // bytes that arrive afterwards are then dropped.
    if (runSession_ != database) return;
    // The history entry is begun as the text goes to the database and finished in ran(); runEntry_
    // holds its id.
    runEntry_ = history()->begin(databaseName(), bytes);
    database->runOutput(std::move(bytes), scriptConventions());
  };
  if (text) {
    start(std::move(*text));
    return;
  }
  // The text is read out of the box a slice at a time and made ready to run on the database's worker: a
  // statement of many megabytes holds up neither the window nor the user's typing.
  output_->readBytes(start);
}

RunHistory* StatementRunner::history() {
  if (!history_) {
    // The history is made on first use and handed to the window at once, so the pane "历史" shows
    // it.
    history_ = new RunHistory(this);
    resultWindow()->setHistory(history_);
  }
  return history_;
}

QString StatementRunner::databaseName() const {
  // Used for history entries: the file's name, or the sample's.
  return file_ ? QFileInfo(file_->path()).fileName() : QStringLiteral(u"示例数据库");
}

void StatementRunner::stop() {
  // While the box is still being read, nothing has reached the database, so stopping only cancels
  // the read. runSession_ is set only by runText, which has made the window first.
  if (output_->isReading() && runSession_) {
    // Nothing was asked of the database yet.
    output_->cancelRead();
    runSession_ = nullptr;
    runWhat_.clear();
    RunView view;
    view.message = QStringLiteral(u"已停止：没有执行任何语句。");
    window_->setRunning(QString());
    window_->showRun(std::move(view));
    return;
  }
  // Otherwise the session in use is told to stop whatever it is doing: a run, reading rows,
  // copying or counting.
  if (DatabaseSession* database = session()) database->stop();
}

void StatementRunner::ran(DatabaseSession* session, const std::shared_ptr<RunAnswer>& answer) {
  // Answers from a session other than the awaited run's (a retired session, or a run that was
  // stopped) are ignored.
  if (session != runSession_) return;
  runSession_ = nullptr;
  ResultWindow* window = resultWindow();
  RunView view;
  for (const std::string& note : answer->notes) view.notes << QString::fromStdString(note);
  view.session = session;
  view.query = answer->query;
  view.elapsed = answer->elapsed;
  // fileCreated_ stays set until another database is opened, and the description line says the
  // file was created.
  if (answer->report.createdFile) fileCreated_ = true;
  const QString name = QFileInfo(session->path()).absoluteFilePath();
  // The cases go in order: explanation only, database not open, file deleted, file replaced,
  // nothing runnable, stopped before any statement; a run with statements and no such problem gets
  // no message.
  if (answer->explanationOnly) {
    view.message = QStringLiteral(u"这是一段说明，不是 SQL 语句：没有执行任何语句。");
  } else if (!session->state().open) {
    view.message =
        session->isSample()
            ? QStringLiteral(u"没有执行：示例数据库无法建立。")
            : QStringLiteral(u"没有执行：数据库 %1 无法使用。请用“打开数据库…”选择文件，或改用“示例数据库”。")
                  .arg(session->path());
    view.messageIsError = true;
  } else if (answer->file == Database::FileState::Deleted) {
    view.message = QStringLiteral(
                       u"没有执行：数据库文件 %1 已被删除。程序打开的仍是原来那个文件，写入它的内容无处保存。"
                       u"请用“打开数据库…”重新选择文件，或改用“示例数据库”。")
                       .arg(name);
    view.messageIsError = true;
  } else if (answer->file == Database::FileState::Replaced) {
    view.message = QStringLiteral(
                       u"没有执行：数据库文件 %1 已被另一个文件替换。程序打开的仍是原来那个文件；"
                       u"请用“打开数据库…”重新打开它，以便在新文件中执行。")
                       .arg(name);
    view.messageIsError = true;
  } else if (answer->report.statements.empty() && !answer->report.stoppedEarly) {
    view.message = view.notes.isEmpty() ? QStringLiteral(u"输出框中没有可执行的语句。")
                                        : QStringLiteral(u"除备注外没有可执行的语句。");
  } else if (answer->report.statements.empty()) {
    view.message = QStringLiteral(u"已停止：没有执行任何语句。");
  }
  // The prefixes stack, for example "只执行了光标所在的语句。" then "已新建数据库文件 x。" then the case's own message.
  if (answer->report.createdFile)
    view.message = QStringLiteral(u"已新建数据库文件 %1。").arg(name) + view.message;
  if (!runWhat_.isEmpty()) view.message = runWhat_ + view.message;
  if (runEntry_ != 0) {
    // summary and failedRun read answer->report, so this must come before the report is moved into
    // the view below.
    history()->finish(runEntry_, answer->elapsed, summary(*answer, view.message), failedRun(*answer));
    runEntry_ = 0;
  }
  view.report = std::move(answer->report);
  window->setRunning(QString());
  // Reads the schema again only if its version changed during the run.
  refreshSchema(false);
  window->showRun(std::move(view));
  showState();
  // The user who went back to the main window meanwhile keeps the keyboard there.
  if (window->isVisible()) {
    window->focusResult();
  } else {
    window->present();
  }
}

void StatementRunner::leaveCurrent(std::function<void()> then) {
  DatabaseSession* current = session();
  // Without a session or an open transaction, `then` runs at once.
  if (!current || !current->state().inTransaction) {
    then();
    return;
  }
  ResultWindow* window = resultWindow();
  QMessageBox box(QMessageBox::Question, QStringLiteral(u"切换数据库"),
                  QStringLiteral(u"当前数据库中有一个事务还没有结束：BEGIN 之后的修改尚未提交。\n"
                                 u"切换之前，要提交这些修改，还是撤销它们？"),
                  QMessageBox::NoButton, window);
  box.setObjectName(QStringLiteral("transactionQuestion"));
  QPushButton* commit = box.addButton(QStringLiteral(u"提交（COMMIT）"), QMessageBox::AcceptRole);
  QPushButton* rollback = box.addButton(QStringLiteral(u"撤销（ROLLBACK）"), QMessageBox::DestructiveRole);
  QPushButton* stay = box.addButton(QStringLiteral(u"留在当前数据库"), QMessageBox::RejectRole);
  box.setDefaultButton(stay);
  box.setEscapeButton(stay);
  // Staying, or Esc, returns without calling `then`: the current database stays in use.
  runDialog(box);
  if (box.clickedButton() != commit && box.clickedButton() != rollback) return;
  const bool keep = box.clickedButton() == commit;
  // The connection is kept in a shared_ptr so the handler can disconnect itself: it handles only
  // the first transactionEnded after this request, and `then` runs once.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(current, &DatabaseSession::transactionEnded, this,
                        [this, connection, keep, then](const QString& error) {
                          disconnect(*connection);
                          // A failed COMMIT or ROLLBACK keeps the current database, and `then` is
                          // not called.
                          if (!error.isEmpty()) {
                            resultWindow()->tell(
                                (keep ? QStringLiteral(u"提交失败：") : QStringLiteral(u"撤销失败：")) +
                                    error + QStringLiteral(u"。仍在当前数据库中执行。"),
                                true);
                            showState();
                            return;
                          }
                          then();
                        });
  // Asked only after the handler is connected, so the answer cannot be missed.
  current->endTransaction(keep);
}

void StatementRunner::openDatabase(const QString& path, bool keepCurrentOnFailure) {
  ResultWindow* window = resultWindow();
  leaveCurrent([this, window, path, keepCurrentOnFailure] {
    window->clearResults();
    // The new session becomes current before it answers; the previous file session is kept until
    // opened() decides whether to retire it or fall back to it.
    DatabaseSession* previous = file_;
    DatabaseSession* opening = makeSession(path);
    file_ = opening;
    fileCreated_ = false;
    // Clearing unusable_ lets runs go to the new file once it is open.
    unusable_.clear();
    connect(opening, &DatabaseSession::opened, this,
            [this, opening, previous = QPointer<DatabaseSession>(previous), keepCurrentOnFailure](
                const OpenAnswer& answer) { opened(opening, previous, keepCurrentOnFailure, answer); });
    window->watch(opening);
    showState();
  });
}

void StatementRunner::opened(DatabaseSession* session, DatabaseSession* previous, bool keepCurrentOnFailure,
                             const OpenAnswer& answer) {
  ResultWindow* window = resultWindow();
  RunView view;
  const QString path = session->path();
  // On success the previous file session is retired, and the message tells whether the file is
  // read-only or does not exist yet.
  if (answer.problem == OpenProblem::None) {
    retire(previous);
    view.message =
        QStringLiteral(u"已打开数据库 %1，此后的语句在其中执行。").arg(QFileInfo(path).absoluteFilePath());
    if (session->state().readOnly) view.message += QStringLiteral(u"文件只读：只能查询，不能修改。");
    if (session->state().fileMissing)
      view.message +=
          QStringLiteral(u"这个文件还不存在：第一条写入数据的语句会新建它，在那之前的查询读到的是空数据库。");
    // A run still going keeps its window; the opening message is then not shown.
    if (!running()) window->showRun(std::move(view));
    showState();
    refreshSchema(true);
    return;
  }
  view.message = openProblem(path, answer);
  view.messageIsError = true;
  if (keepCurrentOnFailure) {
    view.message += QStringLiteral(u" 语句仍在原来的数据库中执行。");
    // The previous session comes back as the file in use; the QPointer is null if it is gone, and
    // then the sample is in use.
    file_ = previous;
  } else {
    retire(previous);
    // With file_ null and unusable_ set, runText refuses to run until another database or the
    // sample is chosen.
    file_ = nullptr;
    unusable_ = path;
  }
  // The session that failed to open is retired in either case.
  retire(session);
  window->watch(this->session());
  refreshSchema(true);
  if (!running()) window->showRun(std::move(view));
  showState();
  // The window comes forward only when no database is left in use, as after a failed opening at
  // start.
  if (!keepCurrentOnFailure) window->present();
}

void StatementRunner::useSampleDatabase() {
  ResultWindow* window = resultWindow();
  leaveCurrent([this, window] {
    window->clearResults();
    // The file session, if any, is retired; it goes once its pending answers are given.
    retire(file_);
    file_ = nullptr;
    fileCreated_ = false;
    unusable_.clear();
    // The sample is made now if no statement ran in it yet, so that its schema shows at once.
    if (!sample_) sample_ = makeSession(QString());
    window->watch(session());
    RunView view;
    view.message = QStringLiteral(u"此后的语句在示例数据库中执行。");
    window->showRun(std::move(view));
    showState();
    refreshSchema(true);
  });
}

void StatementRunner::showDatabase() {
  if (!window_) return;
  // With a file, the description reads, for example, "数据库：/path/db.sqlite（只读：只能查询，不能修改）"; a file
  // not yet open shows "（正在打开…）".
  if (file_) {
    const QString path = file_->path();
    const DatabaseState& state = file_->state();
    QString description = QStringLiteral(u"数据库：") + QFileInfo(path).absoluteFilePath();
    if (!state.open) description += QStringLiteral(u"（正在打开…）");
    if (state.fileMissing) description += QStringLiteral(u"（文件还不存在：第一条写入数据的语句会新建它）");
    if (fileCreated_) description += QStringLiteral(u"（文件原本不存在，已新建）");
    if (state.readOnly) description += QStringLiteral(u"（只读：只能查询，不能修改）");
    window_->setDatabase(QFileInfo(path).fileName(), description);
  } else if (!unusable_.isEmpty()) {
    // A file that could not be opened still names itself in the title, marked unusable.
    window_->setDatabase(QFileInfo(unusable_).fileName(),
                         QStringLiteral(u"数据库：%1（无法使用）").arg(unusable_));
  } else {
    window_->setDatabase(QString(), sampleDescription());
  }
}

void StatementRunner::showState() {
  if (!window_) return;
  DatabaseSession* current = session();
  window_->setTransactionOpen(current && current->state().inTransaction);
  showDatabase();
}

void StatementRunner::refreshSchema(bool force) {
  if (!window_) return;
  DatabaseSession* database = session();
  // With no session the pane is emptied.
  if (!database) {
    window_->showSchema(Schema());
    return;
  }
  // Forcing drops the known version, so the schema is read even when unchanged, as after switching
  // database.
  if (force) schemaVersion_.reset();
  const std::optional<std::int64_t> known = schemaVersion_;
  auto read = std::make_shared<std::optional<Schema>>();
  database->withDatabase(
      [read, known](Database* db) {
        // With no database to hand, nothing is read and the completion keeps the old pane.
        if (!db) return;
        // A lock that another program holds is not waited for: the pane is read again after the next run.
        const std::chrono::milliseconds wait = db->lockWait();
        db->setLockWait(std::chrono::milliseconds(0));
        const std::optional<std::int64_t> version = db->schemaVersion();
        // The schema is read only when the version could be read and differs from the one shown.
        if (version && version != known) *read = db->schema();
        db->setLockWait(wait);
      },
      [this, database, read] {
        // A result for a session no longer in use, or one that was stopped or failed, is dropped;
        // schemaVersion_ keeps its old value, so the next refresh tries again.
        if (database != session() || !*read || (*read)->stopped || !(*read)->error.empty()) return;
        schemaVersion_ = (*read)->version;
        if (window_) window_->showSchema(**read);
      },
      true);
}

void StatementRunner::putName(const QString& name) {
  // In place of the selection, or at the caret; one step of undo, the caret after the name.
  const qsizetype from = std::min(output_->anchorOffset(), output_->caretOffset());
  const qsizetype to = std::max(output_->anchorOffset(), output_->caretOffset());
  output_->replaceShown(from, to, name);
  // The collapsed selection puts the caret right after the inserted name.
  output_->select(from + name.size(), from + name.size());
}

void StatementRunner::countRows(const QString& table) {
  DatabaseSession* database = session();
  if (!database || !window_) return;
  // The worker fills count and error and the completion reads them, so both are shared through
  // shared_ptrs.
  auto count = std::make_shared<std::optional<std::int64_t>>();
  auto error = std::make_shared<std::string>();
  window_->setRunning(QStringLiteral(u"正在统计 %1 的行数…").arg(table));
  database->withDatabase(
      [count, error, name = table.toStdString()](Database* db) {
        if (db) *count = db->countRows(name, error.get());
      },
      [this, table, count, error] {
        if (!window_) return;
        window_->setRunning(QString());
        // Shows, for example, "1234 行"; with no count, an "interrupted" error means the user
        // stopped it, any other error is shown as given.
        window_->showRowCount(table, *count ? QStringLiteral(u"%1 行").arg(**count)
                                            : (*error == "interrupted" ? QStringLiteral(u"已停止")
                                                                       : QStringLiteral(u"出错：") +
                                                                             QString::fromStdString(*error)));
      });
}

void StatementRunner::showPlan() {
  ResultWindow* window = resultWindow();
  // While a run goes on, no plan is asked for; the window is not brought forward for the message.
  if (running()) {
    window->tell(QStringLiteral(u"上一次执行还没有结束：先按“停止”（Esc）停止它。"), true);
    return;
  }
  // The selection, or the statement the caret stands in, or the whole text.
  if (output_->textCursor().hasSelection()) {
    const qsizetype anchor = output_->anchorOffset();
    const qsizetype caret = output_->caretOffset();
    showPlanOf(output_->shownText(std::min(anchor, caret), std::max(anchor, caret)));
  } else if (output_->shownLength() <= kLongestSearchedText) {
    withStatementAtCaret([this](const QString& statement) { showPlanOf(statement); });
  } else {
    // A text too long to search gives the empty statement, so showPlanOf says there is nothing to
    // analyse.
    showPlanOf(QString());
  }
}

void StatementRunner::showPlanOf(const QString& statement) {
  ResultWindow* window = resultWindow();
  if (statement.trimmed().isEmpty()) {
    window->tell(QStringLiteral(u"没有语句可以分析：把光标放在一条语句中，或选中它。"), true);
    window->present();
    return;
  }
  // Like a run, the plan stops the reading of shown rows and takes the session in use.
  DatabaseSession* database = takeDatabase(window);
  auto plan = std::make_shared<QueryPlan>();
  window->setRunning(QStringLiteral(u"正在分析查询计划…"));
  window->present();
  database->withDatabase(
      [plan, text = statement.toStdString()](Database* db) {
        // The statement is prepared with the same script conventions as a run before SQLite is
        // asked for its plan.
        if (db) *plan = db->queryPlan(prepareScript(text, scriptConventions()).sql);
      },
      [this, statement, plan] {
        if (!window_) return;
        window_->setRunning(QString());
        window_->showPlan(statement, *plan);
      });
}

void StatementRunner::exportResult(const QString& path, ExportFormat format) {
  ResultWindow* window = resultWindow();
  ResultTable* table = window->currentTable();
  // The export goes through the session the table's rows came from, which need not be the database
  // now in use.
  DatabaseSession* database = table ? table->resultModel()->worker() : nullptr;
  if (!database) {
    window->tell(QStringLiteral(u"没有可以导出的结果：先执行一条查询。"), true);
    return;
  }
  const ResultModel* model = table->resultModel();
  auto report = std::make_shared<ExportReport>();
  auto heldOnly = std::make_shared<bool>(false);
  const std::string file = QFile::encodeName(path).toStdString();
  // A query that cannot change the database is run again, every value whole; the rows of any other are
  // those the window holds.
  const bool again = model->statementWhole();
  // The session's stop flag lets stop() interrupt the writing of held rows.
  const std::atomic<bool>* stop = database->stopFlag();
  window->setRunning(QStringLiteral(u"正在导出…"));
  database->withDatabase(
      [report, heldOnly, again, file, format, stop, statement = model->statement(),
       columns = model->columnNames(), rows = model->rows(), all = model->atEnd()](Database* db) {
        if (again && db) *report = db->exportQuery(statement, file, format);
        if (!again || report->problem == ExportReport::Problem::NotReadOnly) {
          *report = exportRows(file, format, columns, rows, stop);
          *heldOnly = !all;
        }
      },
      [this, path, report, heldOnly] {
        if (!window_) return;
        window_->setRunning(QString());
        QString said;
        switch (report->problem) {
          case ExportReport::Problem::None:
            said = QStringLiteral(u"已导出 %1 行到 %2。").arg(report->rows).arg(path);
            if (report->cutValues > 0)
              said += QStringLiteral(u"其中 %1 个值太长，只写入了开头。").arg(report->cutValues);
            if (*heldOnly)
              said += QStringLiteral(u"这条语句可能修改数据库，没有再执行一次：只写入了已经读取的行。");
            break;
          case ExportReport::Problem::Stopped:
            said = QStringLiteral(u"导出已停止，没有留下文件。");
            break;
          default:
            said = QStringLiteral(u"导出失败：") + QString::fromStdString(report->error) +
                   QStringLiteral(u"。没有留下文件。");
            break;
        }
        window_->tell(said, report->problem != ExportReport::Problem::None);
      });
}

const ScriptConventions& scriptConventions() {
  // A function-local static is initialized once, safely across threads, which matters since worker
  // jobs such as the plan's call this function too.
  static const ScriptConventions conventions = makeConventions();
  return conventions;
}

StatementRunner* installStatementRunner(QWidget* mainWindow, OutputBox* output,
                                        const std::optional<QString>& file) {
  auto* runner = new StatementRunner(mainWindow, output);
  // A file given at start is opened without a fallback, so if it fails it becomes unusable and the
  // window shows why.
  if (file) runner->openDatabase(*file, false);
  return runner;
}

}  // namespace marlowen
