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
    queue_.push_back(std::move(task));
    // Every idle worker will take one queued task; start a worker for each task beyond them.
    if (queue_.size() > idle_) {
      lock.unlock();
      bool started = start_worker();
      lock.lock();
      if (!started && workers_ == 0) {
        queue_.pop_back();
        return false;
      }
    }
    lock.unlock();
    cv_.notify_one();
    return true;
  }

  std::size_t worker_count() {
    std::lock_guard lock(mutex_);
    return workers_;
  }

 private:
  bool start_worker() {
    {
      std::lock_guard lock(mutex_);
      ++workers_;
    }
    auto started = spawn_detached_thread("qorva-async", [this] { run_worker(); });
    if (!started) {
      std::lock_guard lock(mutex_);
      --workers_;
      return false;
    }
    return true;
  }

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
  std::deque<std::function<void()>> queue_;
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
