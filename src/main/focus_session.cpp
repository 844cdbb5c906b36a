#include "main/focus_session.hpp"

#include "main/query.hpp"
#include "platform/text/unicode.hpp"

namespace qorva {

ActiveFocusSession active_focus_session;

bool same_focus_session(const FocusSession& a, const FocusSession& b) {
  return a.title == b.title && a.apps == b.apps && a.checkin_minutes == b.checkin_minutes &&
         a.after_minutes == b.after_minutes;
}

std::optional<FocusSession> copy_active_focus_session() {
  std::lock_guard lock(active_focus_session.mutex);
  return active_focus_session.session;
}

std::string form_focus_title(std::string_view title) {
  std::string kept;
  std::size_t chars = 0;
  while (!title.empty() && chars < FOCUS_TITLE_MAX_CHARS) {
    const text::DecodedCodePoint decoded = text::decode_utf8(title);
    title.remove_prefix(decoded.length);
    if (text::is_control_char(decoded.code_point)) continue;
    text::append_utf8(kept, decoded.code_point);
    ++chars;
  }
  // The cut comes first; the blank test only decides whether the default replaces the result,
  // which is otherwise stored as it stands, surrounding white space included.
  if (text::trim_white_space(kept).empty()) return std::string(DEFAULT_FOCUS_TITLE);
  return kept;
}

std::vector<std::string> form_focus_apps(std::string_view apps) {
  std::vector<std::string> accepted;
  while (accepted.size() < FOCUS_MAX_APPS) {
    const std::size_t bar = apps.find('|');
    const std::string_view piece = apps.substr(0, bar);
    std::string entry = text::to_lower_full(text::trim_white_space(piece));
    if (!entry.empty() && entry.size() <= FOCUS_APP_MAX_BYTES) accepted.push_back(std::move(entry));
    if (bar == std::string_view::npos) break;
    apps.remove_prefix(bar + 1);
  }
  return accepted;
}

FocusSession form_focus_session(const url::Url& url) {
  FocusSession session;
  session.title = form_focus_title(get_query_value(url, "title").value_or(std::string()));
  session.apps = form_focus_apps(get_query_value(url, "apps").value_or(std::string()));
  session.checkin_minutes = get_query_number(url, "checkin", CHECKIN_MAX_MINUTES);
  session.after_minutes = get_query_number(url, "after", NUDGE_AFTER_MAX_MINUTES);
  if (session.after_minutes == 0) session.after_minutes = 1;
  return session;
}

void store_focus_session(const platform::AppHandle& app, FocusSession session) {
  std::lock_guard lock(active_focus_session.mutex);
  if (active_focus_session.session && same_focus_session(*active_focus_session.session, session)) return;
  session.started_at = platform::monotonic_now(app);
  active_focus_session.session = std::move(session);
}

void clear_focus_session() {
  std::lock_guard lock(active_focus_session.mutex);
  active_focus_session.session.reset();
}

}  // namespace qorva
