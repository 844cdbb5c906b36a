#include "platform/async_runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/threads.hpp"

namespace qorva::platform {
namespace {

class Pool {
 public:
  bool spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    // Every idle worker takes one queued task; a new worker is started for this task when the
    // idle ones are spoken for and the pool is below its limit. The worker is started under the
    // lock (at most ASYNC_RUNTIME_MAX_WORKERS times in a run), so concurrent callers never start
    // more than the limit; the new worker waits for the lock before it looks at the queue.
    if (queue_.size() >= idle_ && workers_ < ASYNC_RUNTIME_MAX_WORKERS) {
      if (spawn_detached_thread("qorva-async", [this] { run_worker(); })) {
        ++workers_;
      } else if (workers_ == 0) {
        return false;  // nobody would ever run it
      }
      // Otherwise the busy workers take it when they are free.
    }
    queue_.push_back(std::move(task));
    lock.unlock();
    cv_.notify_one();
    return true;
  }

  std::size_t worker_count() {
    std::lock_guard lock(mutex_);
    return workers_;
  }

 private:
  void run_worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [&] { return !queue_.empty(); });
      --idle_;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task's failure is its own; the worker goes on serving others.
      }
      task = nullptr;  // release what the task owned before waiting again
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;  // first in, first started
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
};

// Never destroyed: detached workers wait on it until the process ends.
Pool& pool() {
  static Pool* instance = new Pool;
  return *instance;
}

}  // namespace

bool spawn_on_async_runtime(std::function<void()> task) { return pool().spawn(std::move(task)); }

std::size_t async_runtime_worker_count() { return pool().worker_count(); }

}  // namespace qorva::platform
