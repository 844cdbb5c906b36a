#include "platform/headless/async_tasks.hpp"

#include <memory>

#include "platform/async_runtime.hpp"

namespace qorva::platform::headless {
namespace {
thread_local bool running_queued_async_task = false;
thread_local bool running_runtime_async_task = false;
}  // namespace

void AsyncTasks::spawn(std::function<void()> task) {
  if (!on_runtime_) {
    queue_.push(std::move(task));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  std::weak_ptr<AsyncTasks> weak = weak_from_this();
  bool started = spawn_on_async_runtime([weak, task = std::move(task)] {
    running_runtime_async_task = true;
    try {
      task();
    } catch (...) {
      // dropped, as the runtime drops it
    }
    running_runtime_async_task = false;
    if (auto self = weak.lock()) {
      {
        std::lock_guard lock(self->mutex_);
        --self->running_;
      }
      self->cv_.notify_all();
    }
  });
  if (!started) {
    std::lock_guard lock(mutex_);
    --running_;
  }
}

std::size_t AsyncTasks::run_queued() {
  return queue_.drain([](std::function<void()>& task) {
    running_queued_async_task = true;
    try {
      task();
    } catch (const RestartRequested&) {
    }
    running_queued_async_task = false;
  });
}

bool AsyncTasks::wait_for_all(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return running_ == 0; });
}

bool AsyncTasks::note_restart() {
  {
    std::lock_guard lock(mutex_);
    if (running_runtime_async_task && running_ > 0) --running_;
  }
  cv_.notify_all();
  return running_queued_async_task;
}

}  // namespace qorva::platform::headless
