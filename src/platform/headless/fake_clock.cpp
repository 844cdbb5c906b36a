#include "platform/headless/fake_clock.hpp"

namespace qorva::platform::headless {

TimePoint FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeClock::sleep_for(Duration duration) {
  std::unique_lock lock(mutex_);
  TimePoint deadline = now_ + duration;
  std::uint64_t seen = advances_;
  ++blocked_;
  cv_.notify_all();
  cv_.wait(lock, [&] {
    note_seen(seen);
    return now_ >= deadline;
  });
  --blocked_;
}

void FakeClock::note_seen(std::uint64_t& seen) {
  if (seen == advances_) return;
  seen = advances_;
  ++woken_;
  cv_.notify_all();
}

bool FakeClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                           const std::function<bool()>& ready) {
  // The waiter's own condition variable wakes it when its state changes; the fake clock is
  // looked at every millisecond of real time, since advance() cannot reach that variable.
  bool counted = false;
  std::uint64_t seen = 0;
  bool result;
  for (;;) {
    if (ready()) {
      result = true;
      break;
    }
    {
      std::lock_guard clock(mutex_);
      if (counted) note_seen(seen);
      if (now_ >= deadline) {
        result = false;
        break;
      }
      if (!counted) {
        ++blocked_;
        counted = true;
        seen = advances_;
        cv_.notify_all();
      }
    }
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  if (counted) {
    std::lock_guard clock(mutex_);
    --blocked_;
  }
  return result;
}

void FakeClock::advance(Duration duration) {
  {
    std::lock_guard lock(mutex_);
    now_ += duration;
    ++advances_;
    awaited_ = blocked_;
    woken_ = 0;
  }
  cv_.notify_all();
}

std::size_t FakeClock::blocked_threads() const {
  std::lock_guard lock(mutex_);
  return blocked_;
}

bool FakeClock::wait_for_blocked_threads(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return blocked_ >= count; });
}

bool FakeClock::wait_until_sleepers_saw_advance(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return woken_ >= awaited_; });
}

}  // namespace qorva::platform::headless
