// A database on a thread of its own, as the program has it, for tests of stopping what runs there.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "run/database.h"

namespace marlowen::tests {

// A database on a thread of its own, as the program has it, and the stop flag that the interface raises.
class Worker {
 public:
  explicit Worker(std::function<std::unique_ptr<Database>()> open) {
    thread_ = std::thread([this, open] {
      std::unique_ptr<Database> database = open();
      database->watch(&stop_, &progress_);
      std::unique_lock<std::mutex> lock(lock_);
      database_ = std::move(database);
      wake_.notify_all();
      for (;;) {
        wake_.wait(lock, [this] { return job_ || done_; });
        if (!job_) break;
        auto job = std::move(job_);
        lock.unlock();
        job(*database_);
        lock.lock();
        finished_ = true;
        wake_.notify_all();
      }
      database_.reset();
    });
    // The database is open before the test goes on.
    std::unique_lock<std::mutex> lock(lock_);
    wake_.wait(lock, [this] { return database_ != nullptr; });
  }
  ~Worker() {
    stop();  // a test that failed half-way does not wait for a statement without end
    {
      const std::lock_guard<std::mutex> lock(lock_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Runs `job` on the database's thread; wait() for it to end.
  void start(std::function<void(Database&)> job) {
    const std::lock_guard<std::mutex> lock(lock_);
    finished_ = false;
    stop_ = false;
    job_ = std::move(job);
    wake_.notify_all();
  }
  bool wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(lock_);
    return wake_.wait_for(lock, limit, [this] { return finished_; });
  }
  void stop() {
    stop_ = true;
    const std::lock_guard<std::mutex> lock(lock_);
    database_->interrupt();
  }
  RunProgress& progress() { return progress_; }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::function<void(Database&)> job_;
  bool finished_ = false;
  bool done_ = false;
  std::atomic<bool> stop_{false};
  RunProgress progress_;
  std::unique_ptr<Database> database_;
  std::thread thread_;
};

// Waits until `condition` holds, for at most 30 s.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A short sleep, not a yield: on two cores a spinning wait takes the time of the worker it waits for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace marlowen::tests
