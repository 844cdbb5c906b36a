// How often a web view may load its page again after its web process died. A page that kills
// its web process each time it loads would otherwise be loaded again and again for ever; the
// view reloads a few times a minute at most, then gives up once and stays still.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace qorva::platform::gtk {

enum class AfterCrash {
  Reload,   // load the view's page again
  GiveUp,   // the limit is reached: say so, once
  Nothing,  // given up already, and the limit still holds
};

class CrashReloadLimit {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t DEFAULT_MAX_RELOADS = 3;
  static constexpr Clock::duration DEFAULT_WINDOW = std::chrono::seconds(60);

  explicit CrashReloadLimit(std::size_t max_reloads = DEFAULT_MAX_RELOADS, Clock::duration window = DEFAULT_WINDOW)
      : max_reloads_(max_reloads), window_(window) {}

  // The view's web process died at `now` (a monotonic time, never earlier than the last call's).
  // A reload is allowed while fewer than max_reloads were allowed within the last `window`.
  [[nodiscard]] AfterCrash on_crash(Clock::time_point now);

  std::size_t max_reloads() const { return max_reloads_; }
  Clock::duration window() const { return window_; }

 private:
  std::size_t max_reloads_;
  Clock::duration window_;
  std::deque<Clock::time_point> reloads_;  // the allowed reloads within the window, oldest first
  bool gave_up_ = false;
};

}  // namespace qorva::platform::gtk
