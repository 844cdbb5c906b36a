// The focus session that the page starts and stops, and the process-wide slot that holds it.
//
// The navigation policy is the slot's only writer (on the main thread); the focus coach copies it
// on every pass. Each holds the slot's mutex only for the copy or the compare-and-replace, and
// never together with another lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/url/url.hpp"

namespace qorva {

inline constexpr std::size_t FOCUS_TITLE_MAX_CHARS = 80;
inline constexpr std::string_view DEFAULT_FOCUS_TITLE = "your project";
inline constexpr std::size_t FOCUS_MAX_APPS = 30;
inline constexpr std::size_t FOCUS_APP_MAX_BYTES = 60;
inline constexpr std::uint64_t CHECKIN_MAX_MINUTES = 240;
inline constexpr std::uint64_t NUDGE_AFTER_MAX_MINUTES = 60;

struct FocusSession {
  // What the user is working on; used in the coach's notifications.
  std::string title;
  // Lower-cased names or name beginnings of distracting applications, 0 to 30 entries of 1 to 60
  // bytes, in the order given, duplicates kept.
  std::vector<std::string> apps;
  // Minutes between check-ins, 0 to 240; 0 turns check-ins off.
  std::uint64_t checkin_minutes = 0;
  // Minutes a listed application may stay in front before the nudge, 1 to 60.
  std::uint64_t after_minutes = 1;
  // When this session was stored.
  platform::TimePoint started_at{};
};

// Two sessions are the same session when everything but started_at is equal.
bool same_focus_session(const FocusSession& a, const FocusSession& b);

// The process-wide slot: none at start, in memory only.
struct ActiveFocusSession {
  std::mutex mutex;
  std::optional<FocusSession> session;
};
extern ActiveFocusSession active_focus_session;

// A copy of the stored session, if any (what the focus coach reads).
std::optional<FocusSession> copy_active_focus_session();

// Forms a session from a "start" request's "title", "apps", "checkin" and "after" arguments.
// Never fails: absent or invalid values take their defaults. started_at is left for the store.
FocusSession form_focus_session(const url::Url& url);

// The title rule on a bare text: control characters removed, the first FOCUS_TITLE_MAX_CHARS
// characters kept; a result that is empty or only white space gives DEFAULT_FOCUS_TITLE.
std::string form_focus_title(std::string_view title);

// The apps rule on a bare text: pieces between "|", trimmed and lower-cased, 1 to
// FOCUS_APP_MAX_BYTES bytes each, at most FOCUS_MAX_APPS of them.
std::vector<std::string> form_focus_apps(std::string_view apps);

// Stores `session` unless an equal one is stored already (which then keeps its started_at); a
// stored session gets started_at from the platform clock, read while the slot is locked.
void store_focus_session(const platform::AppHandle& app, FocusSession session);

// Sets the slot to none.
void clear_focus_session();

}  // namespace qorva
