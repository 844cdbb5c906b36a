// A queue of tasks that any thread may add to and the thread that owns it runs in order.
//
// Any thread may push, count, take or wait; drain runs the tasks on the calling thread, never
// under the queue's lock, so a task may queue more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace qorva::platform::headless {

class TaskQueue {
 public:
  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
  }

  // Hands each queued task, those queued meanwhile included, to `run` until none is left.
  // Returns how many ran.
  template <class Run>
  std::size_t drain(Run run) {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return ran;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      run(task);
      ++ran;
    }
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

  // Takes every queued task out without running it.
  std::deque<std::function<void()>> take_all() {
    std::deque<std::function<void()>> out;
    std::lock_guard lock(mutex_);
    out.swap(tasks_);
    return out;
  }

  // Waits until a task is queued or `deadline` passes; true when one is queued.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return cv_.wait_until(lock, deadline, [&] { return !tasks_.empty(); });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace qorva::platform::headless
