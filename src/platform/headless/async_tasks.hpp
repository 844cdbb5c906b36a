// Asynchronous tasks of the headless backend: queued until a test runs them on its own thread,
// or (Options::async_on_runtime) run on the real asynchronous runtime.
//
// Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/headless/task_queue.hpp"

namespace qorva::platform::headless {

// Thrown by restart_app inside run_async_tasks() (and caught there), so that a queued task that
// relaunches ends without ending the test. On any other thread restart_app blocks for good.
struct RestartRequested {};

// Held by shared pointer: a task on the runtime reaches it only while it still exists.
class AsyncTasks : public std::enable_shared_from_this<AsyncTasks> {
 public:
  explicit AsyncTasks(bool on_runtime) : on_runtime_(on_runtime) {}

  void spawn(std::function<void()> task);
  // Runs the queued tasks (and those they queue) on the calling thread. Returns how many ran.
  std::size_t run_queued();
  std::size_t queued() const { return queue_.size(); }
  // With the runtime: waits (real time) until every task has ended or is parked in a restart.
  bool wait_for_all(std::chrono::milliseconds timeout);
  // A restart was asked for on this thread: a runtime task stops counting as running. True when
  // the caller is a queued task run by run_queued (which then ends it with RestartRequested).
  bool note_restart();
  std::deque<std::function<void()>> take_all() { return queue_.take_all(); }

 private:
  const bool on_runtime_;
  TaskQueue queue_;  // without the runtime
  mutable std::mutex mutex_;  // guards running_
  std::condition_variable cv_;
  std::size_t running_ = 0;  // on the runtime: started and not yet ended or parked
};

}  // namespace qorva::platform::headless
