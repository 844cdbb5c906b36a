#include "main/deep_links.hpp"

#include <algorithm>
#include <vector>

#include "config/build_settings.hpp"
#include "main/main_window.hpp"
#include "platform/text/json.hpp"
#include "platform/url/url.hpp"

namespace qorva {

LastAuthLink last_auth_link;

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool is_code_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Only ASCII characters pass either test, so a byte count is a character count.
bool is_invite_id(std::string_view value) {
  return value.size() == INVITE_ID_LENGTH && std::ranges::all_of(value, is_hex_digit);
}

bool is_join_code(std::string_view value) {
  return value.size() >= JOIN_CODE_MIN_LENGTH && value.size() <= JOIN_CODE_MAX_LENGTH &&
         std::ranges::all_of(value, is_code_character);
}

bool is_auth_link_id(std::string_view value) {
  return value.size() == AUTH_LINK_ID_LENGTH && std::ranges::all_of(value, is_hex_digit);
}

std::optional<DeepLinkAction> action_for_host(std::optional<std::string_view> host) {
  if (host == "join") return DeepLinkAction::Join;
  if (host == "auth") return DeepLinkAction::Auth;
  return std::nullopt;
}

// The base page; the origin is a build setting that always parses, so a failure here means the
// program was built wrongly.
url::Url new_app_url() {
  std::string text = app_url_text(config::SERVER_ORIGIN);
  auto parsed = url::parse_url(text);
  if (!parsed) platform::fatal_stop("invalid app page address \"" + text + "\": " + parsed.error().message);
  return std::move(*parsed);
}

// Opens `target` in the main window and brings the window to the front; each step's error is
// ignored and the next step still runs. A step fails only when the window has gone meanwhile, and
// then there is nothing left to bring up and no one to tell.
void open_in_main_window(const platform::AppHandle& app, const url::Url& target) {
  auto main = find_main_window(app);
  if (!main) return;
  static_cast<void>(platform::navigate_webview(app, main->webview, target));
  static_cast<void>(platform::unminimize_window(app, main->window));
  static_cast<void>(platform::show_window(app, main->window));
  static_cast<void>(platform::focus_window(app, main->window));
}

void handle_join(const platform::AppHandle& app, const std::vector<std::pair<std::string, std::string>>& pairs) {
  url::Url target = new_app_url();
  bool appended = false;
  // Every accepted pair is passed on in link order, repeats included; the rest are skipped.
  for (const auto& [key, value] : pairs) {
    if (key == "invite" && is_invite_id(value)) {
      url::append_query_pairs(target, "invite", value);
      appended = true;
    } else if (key == "code" && is_join_code(value)) {
      url::append_query_pairs(target, "join", value);
      appended = true;
    }
  }
  if (!appended) return;
  open_in_main_window(app, target);
}

void handle_auth(const platform::AppHandle& app, std::string_view link_text,
                 const std::vector<std::pair<std::string, std::string>>& pairs,
                 std::optional<std::string_view> fragment) {
  // Only the first "n" counts: when it is not valid, a later one is not looked at.
  auto n = std::ranges::find_if(pairs, [](const auto& pair) { return pair.first == "n"; });
  if (n == pairs.end() || !is_auth_link_id(n->second)) return;

  {
    std::unique_lock lock(last_auth_link.mutex);
    const auto& last = last_auth_link.link;
    if (last && last->first == link_text &&
        platform::monotonic_elapsed(app, last->second) < AUTH_LINK_REPEAT_WINDOW) {
      // The same link again soon after: the page has it already, so only bring the window up.
      // The window counts from the last full handling, so the slot stays as it is. A window
      // that has gone meanwhile cannot take the focus, and the link asks for nothing else.
      if (auto main = find_main_window(app)) static_cast<void>(platform::focus_window(app, main->window));
      return;
    }
    // Written before the window is looked up: a link that finds no window still counts.
    last_auth_link.link.emplace(std::string(link_text), platform::monotonic_now(app));
  }

  url::Url target = new_app_url();
  url::append_query_pairs(target, "app_n", n->second);
  // An absent fragment stays absent; an empty one keeps its "#". The text is the link's
  // serialized fragment, which setting it again leaves as it is.
  url::set_url_fragment(target, fragment);
  open_in_main_window(app, target);
}

}  // namespace

std::string app_url_text(std::string_view origin) {
  const std::size_t at = APP_URL_FORMAT.find("{}");
  std::string text;
  text.reserve(APP_URL_FORMAT.size() + origin.size());
  text.append(APP_URL_FORMAT.substr(0, at));
  text.append(origin);
  text.append(APP_URL_FORMAT.substr(at + 2));
  return text;
}

void on_deep_link_event(const platform::AppHandle& app, std::string_view payload) {
  auto links = text::parse_json_url_list(payload);
  if (!links) return;
  for (const url::Url& link : *links) handle_deep_link(app, link.href());
}

void handle_deep_link(const platform::AppHandle& app, std::string_view link_text) {
  auto link = url::parse_url(link_text);
  if (!link) return;
  const url::UrlParts parts = url::read_url_parts(*link);
  // The parser lower-cases the scheme; the host of these schemes keeps the case it was written in.
  if (std::ranges::find(DEEP_LINK_SCHEMES, parts.scheme) == DEEP_LINK_SCHEMES.end()) return;
  auto action = action_for_host(parts.host);
  if (!action) return;
  const auto pairs = url::iterate_query_pairs(parts.query.value_or(std::string_view{}));
  switch (*action) {
    case DeepLinkAction::Join:
      handle_join(app, pairs);
      break;
    case DeepLinkAction::Auth:
      handle_auth(app, link_text, pairs, parts.fragment);
      break;
  }
}

}  // namespace qorva
