// The focus coach: while the page has a focus session running, a check-in every checkin_minutes
// and one gentle nudge when a listed application has stayed in front for after_minutes.
//
// It runs on a thread of its own that wakes every NUDGE_TICK. It only reads the session (the
// navigation policy writes it), holding the session's mutex just for the copy, and asks the main
// thread for the frontmost application's name, waiting at most MAIN_THREAD_QUERY_TIMEOUT; every
// question has a reply channel of its own, so a late answer is never read by a later pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/channel.hpp"
#include "platform/platform.hpp"

namespace qorva {

inline constexpr std::chrono::seconds NUDGE_TICK{5};

// The listed application that is in front now.
struct ForegroundStay {
  std::string app_name;     // the frontmost name, lower-cased; stays compare it byte for byte
  platform::TimePoint since;  // the pass that began the stay
  bool nudged = false;        // the stay's one nudge was posted
};

// What the coach keeps from pass to pass.
struct FocusCoachState {
  std::optional<platform::TimePoint> last_started_at;  // started_at of the session last seen
  platform::TimePoint last_checkin_at;                 // the last check-in, or the pass that first saw the session
  std::optional<ForegroundStay> current_stay;
};

// The body of the focus-coach thread: a pass every NUDGE_TICK, for ever.
[[noreturn]] void run_focus_nudge_loop(platform::AppHandle app);

// One pass of the coach (what follows each sleep).
void run_focus_pass(const platform::AppHandle& app, FocusCoachState& state);

// Runs on the main thread: sends the frontmost application's name, or none, on `reply`. A reply
// that nobody waits for any more is dropped.
void read_frontmost_app_name(const platform::AppHandle& app, platform::Sender<std::optional<std::string>> reply);

// "1 minute", "{} minutes" or "{}h {}m" for a session that has run `seconds`.
std::string format_session_duration(std::uint64_t seconds);

// True when one of `apps` begins `name` (bytes; both are lower-cased by the same mapping).
bool matches_focus_app(std::string_view name, const std::vector<std::string>& apps);

// `text` with its first character upper-cased (full mapping: "ß" gives "SS"), the rest unchanged.
std::string capitalize_first(std::string_view text);

}  // namespace qorva
