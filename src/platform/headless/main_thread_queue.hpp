// The main thread and its queue: work queued from any thread runs only when the test drains the
// queue on the main thread.
//
// Any thread may queue work or call call_on_main_thread; drain and run_until run on the main
// thread (the thread that started the application).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/headless/task_queue.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::headless {

class MainThreadQueue {
 public:
  void set_main_thread();
  bool is_main_thread() const;
  // A main thread is known and the caller is another thread.
  bool off_main_thread() const;

  void push(std::function<void()> task) { tasks_.push(std::move(task)); }
  // Runs queued tasks (and those they queue) until none is left. Returns how many ran.
  std::size_t drain();
  std::size_t size() const { return tasks_.size(); }
  // Runs tasks as they arrive until `done()` holds or `timeout` of real time passes.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Takes every queued task out without running it.
  std::deque<std::function<void()>> take_all() { return tasks_.take_all(); }

  // On the main thread: runs `work` at once. Elsewhere: queues it and waits for its answer.
  template <class T>
  [[nodiscard]] Result<T> call_on_main_thread(std::function<Result<T>()> work) {
    if (is_main_thread()) return work();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto answer = promise->get_future();
    push([promise, work = std::move(work)] { promise->set_value(work()); });
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return make_error("the main thread has gone");
    }
  }

 private:
  mutable std::mutex mutex_;  // guards main_thread_
  std::optional<std::thread::id> main_thread_;
  TaskQueue tasks_;
};

}  // namespace qorva::platform::headless
