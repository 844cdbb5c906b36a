#include "main/focus_coach.hpp"

#include <utility>

#include "main/focus_session.hpp"
#include "main/main_window.hpp"
#include "platform/notifications.hpp"
#include "platform/text/unicode.hpp"

namespace qorva {
namespace {

using std::chrono::seconds;

// "{}" in `format` filled with `value`.
std::string fill(std::string_view format, std::string_view value) {
  const std::size_t at = format.find("{}");
  std::string text(format.substr(0, at));
  text.append(value);
  text.append(format.substr(at + 2));
  return text;
}

// The frontmost application's name as the main thread gives it, or none when it gives none in
// time (or cannot be asked).
std::optional<std::string> ask_frontmost_app_name(const platform::AppHandle& app) {
  auto [reply, answer] = platform::create_channel<std::optional<std::string>>();
  // A refused post drops the task with its sending end, so the wait below ends with no name.
  static_cast<void>(platform::run_on_main_thread(app, [app, reply = std::move(reply)]() mutable {
    read_frontmost_app_name(app, std::move(reply));
  }));
  const platform::TimePoint deadline = platform::monotonic_now(app) + MAIN_THREAD_QUERY_TIMEOUT;
  auto name = platform::receive_with_deadline(app, answer, deadline);
  if (!name) return std::nullopt;
  return std::move(*name);
}

void check_in(const platform::AppHandle& app, FocusCoachState& state, const FocusSession& session) {
  if (session.checkin_minutes == 0) return;
  if (platform::monotonic_elapsed(app, state.last_checkin_at) < seconds(session.checkin_minutes * 60)) return;
  // The next check-in is timed from this pass, not from the moment this one fell due.
  state.last_checkin_at = platform::monotonic_now(app);
  const auto ran = std::chrono::duration_cast<seconds>(platform::monotonic_elapsed(app, session.started_at));
  show_notification(app, fill("Still on {}?", session.title),
                    fill("{} in. Nice going. Take a breath, then keep at it.",
                         format_session_duration(static_cast<std::uint64_t>(ran.count()))));
}

void watch_foreground(const platform::AppHandle& app, FocusCoachState& state, const FocusSession& session) {
  if (session.apps.empty()) return;
  auto answer = ask_frontmost_app_name(app);
  if (!answer) {
    state.current_stay.reset();
    return;
  }
  std::string name = text::to_lower_full(*answer);
  if (!matches_focus_app(name, session.apps)) {
    state.current_stay.reset();
    return;
  }
  if (state.current_stay && state.current_stay->app_name == name) {
    ForegroundStay& stay = *state.current_stay;
    if (stay.nudged) return;
    if (platform::monotonic_elapsed(app, stay.since) < seconds(session.after_minutes * 60)) return;
    show_notification(app, fill("Back to {}?", session.title),
                      fill("You've been in {} for a bit. No stress, just a gentle nudge.", capitalize_first(name)));
    stay.nudged = true;
    return;
  }
  // A new stay is measured from this pass, so the pass that begins it never nudges.
  state.current_stay = ForegroundStay{std::move(name), platform::monotonic_now(app), false};
}

}  // namespace

void run_focus_nudge_loop(platform::AppHandle app) {
  FocusCoachState state;
  state.last_checkin_at = platform::monotonic_now(app);
  for (;;) {
    platform::sleep_for(app, NUDGE_TICK);
    run_focus_pass(app, state);
  }
}

void run_focus_pass(const platform::AppHandle& app, FocusCoachState& state) {
  std::optional<FocusSession> session = copy_active_focus_session();
  if (!session) {
    state.last_started_at.reset();
    state.current_stay.reset();
    return;
  }
  if (state.last_started_at != session->started_at) {
    // A new or changed session: both timers start again from this pass.
    state.last_checkin_at = platform::monotonic_now(app);
    state.current_stay.reset();
    state.last_started_at = session->started_at;
  }
  // The check-in comes before the nudge when both fall due on one pass.
  check_in(app, state, *session);
  watch_foreground(app, state, *session);
}

void read_frontmost_app_name(const platform::AppHandle& app, platform::Sender<std::optional<std::string>> reply) {
  static_cast<void>(platform::send_on_channel(reply, platform::get_workspace_frontmost_app_name(app)));
}

std::string format_session_duration(std::uint64_t d) {
  if (d >= 3600) return std::to_string(d / 3600) + "h " + std::to_string((d / 60) % 60) + "m";
  if (d >= 60 && d < 120) return "1 minute";
  return std::to_string(d / 60) + " minutes";
}

bool matches_focus_app(std::string_view name, const std::vector<std::string>& apps) {
  for (const auto& entry : apps) {
    if (name.starts_with(entry)) return true;
  }
  return false;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  const text::DecodedCodePoint first = text::decode_utf8(text);
  std::string result = text::to_upper_full(first.code_point);
  result.append(text.substr(first.length));
  return result;
}

}  // namespace qorva
