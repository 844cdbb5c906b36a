// The fake clock: monotonic time that moves only when a test advances it.
//
// Any thread. sleep_for blocks until the clock reaches the sleeper's deadline; wait_until honours
// deadlines on the fake clock; a test can wait until a number of threads are blocked on it, and
// until every thread that was asleep when the clock last moved has looked at the new time (and
// so has either woken or gone back to sleep knowing it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
  bool wait_until_sleepers_saw_advance(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  TimePoint now_ = TimePoint(std::chrono::hours(1000));
  std::size_t blocked_ = 0;
  // Counts the advances. A sleeper notes the count it last looked at; an advance asks the
  // sleepers present then (awaited_) to look, and each one that does adds one to woken_.
  std::uint64_t advances_ = 0;
  std::size_t awaited_ = 0;
  std::size_t woken_ = 0;

  // Under mutex_: the sleeper that last saw `seen` has now looked at the current time.
  void note_seen(std::uint64_t& seen);
};

}  // namespace qorva::platform::headless
