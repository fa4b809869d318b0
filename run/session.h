// One database on a thread of its own. The interface thread asks; the database's worker thread opens the
// database, runs statements, reads rows, copies them and ends transactions, one request after the other,
// and the answers come back to the interface thread as signals, in the order of the requests. The interface
// thread never calls SQLite.
//
// Everything asked can be stopped: stop() ends what runs now and what is still waiting, soon (through
// sqlite3_interrupt, SQLite's progress handler, between rows, and while waiting for a lock), and the answers
// say that they were stopped. The session ends with its owner: what runs is stopped, an open transaction is
// rolled back, the database is closed on its thread, and the thread ends.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "run/database.h"
#include "run/script.h"
#include "text/text.h"

namespace marlowen {

// What the interface knows of the database after each answer.
struct DatabaseState {
  bool open = false;
  bool readOnly = false;
  bool fileMissing = false;
  bool inTransaction = false;
};

// The database could be used, or why not.
struct OpenAnswer {
  OpenProblem problem = OpenProblem::None;
  std::string error;
};

// A run, as the interface gets it.
struct RunAnswer {
  // The notes left out of the text, and whether it was an explanation in place of a statement (then nothing
  // ran); for runs of the output box's text.
  std::vector<std::string> notes;
  bool explanationOnly = false;
  RunReport report;  // without the open query, which stays with the worker
  // The number by which to read further rows of the last statement's query; 0 when it has none left.
  int query = 0;
  // The database file was deleted or replaced since it was opened: nothing ran.
  Database::FileState file = Database::FileState::Same;
  std::chrono::nanoseconds elapsed{0};
};

// How reading a query's rows stands after a batch.
struct ReadState {
  bool atEnd = false;      // nothing more to read
  bool truncated = false;  // the rows stop short of the end (the byte budget)
  bool stopped = false;    // the user stopped the reading
  std::string error;       // SQLite's message when reading failed
  bool done = false;       // the last batch of the request
};

class DatabaseSession : public QObject {
  Q_OBJECT

 public:
  // Opens the sample database (an empty `path`) or a database file on a new worker thread; opened() tells
  // how it went. Statements wait for another program's lock up to `lockWait`.
  explicit DatabaseSession(const QString& path, QObject* parent = nullptr,
                           std::chrono::milliseconds lockWait = Database::kLockWait);
  ~DatabaseSession() override;

  bool isSample() const { return path_.isEmpty(); }
  const QString& path() const { return path_; }
  const DatabaseState& state() const { return state_; }
  // Requests asked and not yet answered, but for those done quietly (reading the schema afresh, releasing a
  // query).
  bool busy() const { return pending_ > 0; }
  // Progress of what runs now.
  const RunProgress& progress() const { return progress_; }

  // Runs a script (UTF-8); ran() gives what came of it.
  void run(std::string script, const RunLimits& limits = {});
  // Runs the output box's text (GBK), made ready to run on the worker: converted, notes left out,
  // explanations not run.
  void runOutput(Text output, const ScriptConventions& conventions, const RunLimits& limits = {});
  // Reads up to `rows` more rows of a query, or (SIZE_MAX) all that are left, a batch at a time; each batch
  // comes with rowsArrived().
  void read(int query, std::size_t rows);
  // Releases a query and SQLite's hold on the database that it keeps.
  void closeQuery(int query);
  // COMMIT or ROLLBACK; transactionEnded() gives SQLite's message when it failed.
  void endTransaction(bool commit);
  // Runs `work` on the worker thread between requests (work on rows already read, such as copying), then
  // `done` on the interface thread, unless the session went first. The work may watch stopFlag() to end
  // early.
  void post(std::function<void()> work, std::function<void()> done);
  // The same with the database (null when it could not be opened); `quiet` work does not count as busy.
  void withDatabase(std::function<void(Database*)> work, std::function<void()> done, bool quiet = false);
  const std::atomic<bool>* stopFlag() const { return &stopNow_; }

  // Stops what runs and everything asked so far.
  void stop();
  // Stops everything, closes the database on its thread and ends the thread; nothing can be asked after.
  void shutdown();

 signals:
  void opened(const marlowen::OpenAnswer& answer);
  void ran(const std::shared_ptr<marlowen::RunAnswer>& answer);
  void rowsArrived(int query, const marlowen::SharedBatch& batch, const marlowen::ReadState& state);
  void transactionEnded(const QString& error);
  // After every answer: the state, and whether requests are still waiting.
  void answered();

 private:
  struct Task {
    std::uint64_t id;
    bool stoppable;
    std::function<void()> work;
    bool quiet = false;
  };
  void enqueue(bool stoppable, std::function<void()> work, bool quiet = false);
  void loop();
  // Hands `deliver` to the interface thread, with the database's state as it is now (worker thread).
  void answer(std::function<void()> deliver);
  DatabaseState stateNow() const;
  void readRows(int query, std::size_t rows);
  // Runs a script on the worker thread and answers with what came of it.
  void runNow(std::shared_ptr<RunAnswer> result, std::string& script, const RunLimits& limits);

  QString path_;
  DatabaseState state_;
  int pending_ = 0;
  RunProgress progress_;

  // Shared with the worker thread, under lock_.
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::uint64_t issued_ = 0;
  std::uint64_t stopThrough_ = 0;  // requests up to this one are to stop
  std::uint64_t current_ = 0;      // the request running, 0 when none
  bool currentStoppable_ = false;
  Database* interruptible_ = nullptr;
  std::atomic<bool> stopNow_{false};

  // The worker thread's own.
  std::unique_ptr<Database> database_;
  std::unordered_map<int, std::unique_ptr<Query>> queries_;
  int nextQuery_ = 1;

  std::thread thread_;
};

}  // namespace marlowen
