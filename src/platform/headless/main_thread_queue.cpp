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

std::size_t MainThreadQueue::drain() {
  return tasks_.drain([](std::function<void()>& task) { task(); });
}

bool MainThreadQueue::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain();
    if (done()) return true;
    if (!tasks_.wait_until(std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) &&
        std::chrono::steady_clock::now() >= end) {
      drain();
      return done();
    }
  }
}

}  // namespace qorva::platform::headless
