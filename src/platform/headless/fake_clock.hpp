// The fake clock: monotonic time that moves only when a test advances it.
//
// Any thread. sleep_for blocks until the clock reaches the sleeper's deadline; wait_until honours
// deadlines on the fake clock; a test can wait until a number of threads are blocked on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/platform.hpp"

namespace qorva::platform::headless {

class FakeClock {
 public:
  TimePoint now() const;
  void sleep_for(Duration duration);
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                  const std::function<bool()>& ready);
  void advance(Duration duration);
  std::size_t blocked_threads() const;
  bool wait_for_blocked_threads(std::size_t count, std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  TimePoint now_ = TimePoint(std::chrono::hours(1000));
  std::size_t blocked_ = 0;
};

}  // namespace qorva::platform::headless
