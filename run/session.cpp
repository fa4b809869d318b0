/*
 * Runs a database's work on a worker thread fed by a queue of tasks numbered in order. The
 * interface thread enqueues closures, loop() runs them one at a time, and answers go back as
 * queued calls carrying the state read on the worker. stop() marks every task issued so far to
 * stop and interrupts the running one if it is stoppable. shutdown() queues a closing task and an
 * empty task that ends the loop, then joins the thread. A process-wide list lets an atexit routine
 * shut down sessions still alive.
 */
#include "run/session.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "widgets/gbk.h"

namespace marlowen {

namespace {

// The sessions alive, for the end of the process without the usual unwinding: exit() called by the toolkit
// when the display goes away. Each still closes its database on its own thread (an open transaction is
// rolled back, no journal stays), after what runs there is stopped.
std::mutex liveLock;
// Made by the first session, which also registers endLiveSessions; each constructor adds its
// session and each destructor removes it.
std::vector<DatabaseSession*>* live = nullptr;

void endLiveSessions() {
  std::vector<DatabaseSession*> sessions;
  {
    const std::lock_guard<std::mutex> lock(liveLock);
    // The list is copied so that the shutdowns, which join threads, run without liveLock held.
    if (live) sessions = *live;
  }
  // shutdown returns at once for a session whose thread has already been joined.
  for (DatabaseSession* session : sessions) session->shutdown();
}

// Rows of one batch when a query is read to its end: enough that the interface takes few of them, few
// enough that the first arrive at once.
constexpr std::size_t kLongReadBatch = 65536;

}  // namespace

DatabaseSession::DatabaseSession(const QString& path, QObject* parent, std::chrono::milliseconds lockWait)
    : QObject(parent), path_(path) {
  // Sessions are made by the windows, on their thread: SQLite is never called there.
  Database::forbidThread(std::this_thread::get_id());
  {
    const std::lock_guard<std::mutex> lock(liveLock);
    if (!live) {
      live = new std::vector<DatabaseSession*>;
      std::atexit(endLiveSessions);
    }
    live->push_back(this);
  }
  // The thread starts before the open task is queued; loop() waits on wake_ until a task arrives.
  thread_ = std::thread([this] { loop(); });
  const std::string file = QFile::encodeName(path).toStdString();
  // The open is stoppable: openFile is handed stopNow_, so a stop can end its wait for a lock.
  enqueue(true, [this, file, lockWait] {
    Database::Opened made =
        file.empty() ? Database::openSample() : Database::openFile(file, {&stopNow_, &progress_, lockWait});
    OpenAnswer result{made.problem, made.error};
    if (made.database) {
      made.database->watch(&stopNow_, &progress_);
      made.database->setLockWait(lockWait);
      database_ = std::move(made.database);
      const std::lock_guard<std::mutex> lock(lock_);
      // Under lock_ because stop() reads interruptible_ on the interface thread.
      interruptible_ = database_.get();
    }
    // opened() comes whether or not the open worked, with the problem and SQLite's error.
    answer([this, result] { emit opened(result); });
  });
}

DatabaseSession::~DatabaseSession() {
  shutdown();
  const std::lock_guard<std::mutex> lock(liveLock);
  live->erase(std::find(live->begin(), live->end(), this));
}

void DatabaseSession::shutdown() {
  if (!thread_.joinable()) return;
  // Every task issued so far, the queued ones too, will start with stopNow_ set.
  stop();
  {
    const std::lock_guard<std::mutex> lock(lock_);
    // The last task: queries go before their database; closing rolls back an open transaction.
    tasks_.push_back({++issued_, false, [this] {
                        queries_.clear();
                        {
                          const std::lock_guard<std::mutex> lock(lock_);
                          interruptible_ = nullptr;
                        }
                        database_.reset();
                      }});
    // A task without work makes loop() return; it is queued after the closing task, so the thread
    // ends only once the database is closed.
    tasks_.push_back({++issued_, false, nullptr});
  }
  wake_.notify_one();
  thread_.join();
}

void DatabaseSession::enqueue(bool stoppable, std::function<void()> work, bool quiet) {
  // pending_ rises on the calling thread and falls in loop()'s queued call, on the object's
  // thread.
  if (!quiet) ++pending_;
  {
    const std::lock_guard<std::mutex> lock(lock_);
    tasks_.push_back({++issued_, stoppable, std::move(work), quiet});
  }
  wake_.notify_one();
}

void DatabaseSession::stop() {
  const std::lock_guard<std::mutex> lock(lock_);
  // Tasks issued later get higher ids and are not stopped. Example: with tasks 3 to 5 issued and 3
  // running, stopThrough_ becomes 5, and 4 and 5 start with stopNow_ true.
  stopThrough_ = issued_;
  // A task that is not stoppable (closeQuery, endTransaction, the closing task) is never
  // interrupted.
  if (current_ != 0 && currentStoppable_) {
    stopNow_.store(true, std::memory_order_relaxed);
    if (interruptible_) interruptible_->interrupt();
  }
}

void DatabaseSession::loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(lock_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
      if (!task.work) return;
      current_ = task.id;
      currentStoppable_ = task.stoppable;
      // Set under the lock before the work, so a stop that came while the task waited is seen from
      // its first step.
      stopNow_.store(task.stoppable && task.id <= stopThrough_, std::memory_order_relaxed);
      progress_.rowsRead.store(0, std::memory_order_relaxed);
    }
    task.work();
    {
      const std::lock_guard<std::mutex> lock(lock_);
      current_ = 0;
      // Cleared so that the next task starts from its own stop state.
      stopNow_.store(false, std::memory_order_relaxed);
    }
    const DatabaseState state = stateNow();
    const bool counted = !task.quiet;
    // Every task ends with answered(); only tasks that are not quiet lower pending_.
    QMetaObject::invokeMethod(
        this,
        [this, state, counted] {
          state_ = state;
          if (counted) --pending_;
          emit answered();
        },
        Qt::QueuedConnection);
  }
}

DatabaseState DatabaseSession::stateNow() const {
  DatabaseState state;
  if (database_) {
    state.open = true;
    state.readOnly = database_->readOnly();
    state.fileMissing = database_->fileMissing();
    state.inTransaction = database_->inTransaction();
  }
  return state;
}

void DatabaseSession::answer(std::function<void()> deliver) {
  // The answer is queued before loop()'s own call for the same task, so ran() or rowsArrived()
  // comes before that task's answered().
  QMetaObject::invokeMethod(
      this,
      [this, state = stateNow(), deliver = std::move(deliver)] {
        state_ = state;
        deliver();
      },
      Qt::QueuedConnection);
}

void DatabaseSession::run(std::string script, const RunLimits& limits) {
  auto text = std::make_shared<std::string>(std::move(script));
  enqueue(true, [this, text, limits] { runNow(std::make_shared<RunAnswer>(), *text, limits); });
}

void DatabaseSession::runOutput(Text output, const ScriptConventions& conventions, const RunLimits& limits) {
  auto text = std::make_shared<Text>(std::move(output));
  enqueue(true, [this, text, conventions, limits] {
    // The conversion of a text of many megabytes takes its time here, not in the window.
    std::string utf8 = toUtf8(*text);
    *text = Text();
    Script script = prepareScript(std::move(utf8), conventions);
    auto result = std::make_shared<RunAnswer>();
    result->notes = std::move(script.notes);
    result->explanationOnly = script.explanationOnly;
    runNow(result, script.sql, limits);
  });
}

void DatabaseSession::runNow(std::shared_ptr<RunAnswer> result, std::string& script,
                             const RunLimits& limits) {
  const auto started = std::chrono::steady_clock::now();
  // Without a database, or for an explanation, nothing runs: the report stays empty and file stays
  // Same.
  if (database_ && !result->explanationOnly) {
    result->file = database_->fileState();
    if (result->file == Database::FileState::Same) result->report = database_->run(script, limits);
  }
  // The text is not needed any more; a long one goes before the answer is shown.
  std::string().swap(script);
  result->elapsed = std::chrono::steady_clock::now() - started;
  // Only the last statement's query is kept, under a new id; ids start at 1, so 0 means none.
  if (!result->report.statements.empty() && result->report.statements.back().query) {
    const int id = nextQuery_++;
    queries_[id] = std::move(result->report.statements.back().query);
    result->query = id;
  }
  answer([this, result] { emit ran(result); });
}

void DatabaseSession::read(int query, std::size_t rows) {
  enqueue(true, [this, query, rows] { readRows(query, rows); });
}

void DatabaseSession::readRows(int query, std::size_t rows) {
  const auto found = queries_.find(query);
  if (found == queries_.end()) {
    ReadState state;
    state.atEnd = true;
    state.done = true;
    // A query that is unknown (closed, or read to its end) gets an empty batch marked atEnd and
    // done.
    answer([this, query, state] { emit rowsArrived(query, std::make_shared<RowBatch>(0), state); });
    return;
  }
  Query& source = *found->second;
  std::size_t left = rows;
  // At least one batch is read, each of at most kLongReadBatch rows; rows = 150000 gives 65536,
  // 65536 and 18928 unless the query ends first, and only the last is marked done. SIZE_MAX reads
  // until the end.
  do {
    const std::size_t now = std::min(left, kLongReadBatch);
    SharedBatch batch = source.read(now);
    left -= std::min(left, batch->rowCount());
    ReadState state{source.atEnd(), source.truncated(), source.stopped(), source.error(),
                    left == 0 || source.atEnd()};
    answer([this, query, batch, state] { emit rowsArrived(query, batch, state); });
  } while (left > 0 && !source.atEnd());
  // A query read to its end is dropped, so later reads of it get the empty answer.
  if (source.atEnd()) queries_.erase(found);
}

void DatabaseSession::closeQuery(int query) {
  // Not stoppable, so a stop does not skip the release; quiet, so it is not counted as busy.
  enqueue(
      false, [this, query] { queries_.erase(query); }, true);
}

void DatabaseSession::endTransaction(bool commit) {
  enqueue(false, [this, commit] {
    // Without a database the message is empty.
    const std::string error = database_ ? database_->endTransaction(commit) : std::string();
    answer([this, error] { emit transactionEnded(QString::fromStdString(error)); });
  });
}

void DatabaseSession::withDatabase(std::function<void(Database*)> work, std::function<void()> done,
                                   bool quiet) {
  enqueue(
      true,
      [this, work = std::move(work), done = std::move(done)] {
        // work gets null when the database could not be opened.
        work(database_.get());
        answer(done);
      },
      quiet);
}

void DatabaseSession::post(std::function<void()> work, std::function<void()> done) {
  enqueue(true, [this, work = std::move(work), done = std::move(done)] {
    work();
    answer(done);
  });
}

}  // namespace marlowen
