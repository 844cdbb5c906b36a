#include "platform/headless/main_thread_queue.hpp"

#include <algorithm>

namespace qorva::platform::headless {

void MainThreadQueue::set_main_thread() {
  std::lock_guard lock(mutex_);
  main_thread_ = std::this_thread::get_id();
}

bool MainThreadQueue::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return main_thread_ == std::this_thread::get_id();
}

bool MainThreadQueue::off_main_thread() const {
  std::lock_guard lock(mutex_);
  return main_thread_ && *main_thread_ != std::this_thread::get_id();
}

void MainThreadQueue::push(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_all();
}

std::size_t MainThreadQueue::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t MainThreadQueue::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool MainThreadQueue::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (!cv_.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)),
                        [&] { return !queue_.empty(); }) &&
        std::chrono::steady_clock::now() >= end) {
      lock.unlock();
      drain();
      return done();
    }
  }
}

std::deque<std::function<void()>> MainThreadQueue::take_all() {
  std::deque<std::function<void()>> out;
  std::lock_guard lock(mutex_);
  out.swap(queue_);
  return out;
}

}  // namespace qorva::platform::headless
