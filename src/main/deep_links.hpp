// Invite and sign-in deep links: links of the program's own schemes, opened while it runs or given
// to it at launch, become pages of the web application in the main window.
//
// Both handlers run on the main thread. Neither reports anything: a link that is not one of ours,
// or not valid, is ignored without a trace.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.hpp"

namespace qorva {

// The schemes whose links the program takes (the same list as the deep-link plugin's settings).
inline constexpr std::array<std::string_view, 2> DEEP_LINK_SCHEMES = {"qorva", "velmarins"};
// Base of every page a link opens; "{}" is filled with the server origin.
inline constexpr std::string_view APP_URL_FORMAT = "{}/app/";
// Hex digits of an "invite" value.
inline constexpr std::size_t INVITE_ID_LENGTH = 48;
// Bounds (inclusive) of a "code" value of ASCII letters and digits.
inline constexpr std::size_t JOIN_CODE_MIN_LENGTH = 4;
inline constexpr std::size_t JOIN_CODE_MAX_LENGTH = 16;
// Hex digits of an "n" value.
inline constexpr std::size_t AUTH_LINK_ID_LENGTH = 32;
// An identical sign-in link within this time of its last full handling only focuses the window.
inline constexpr std::chrono::seconds AUTH_LINK_REPEAT_WINDOW{30};

// What a link asks for, by its host.
enum class DeepLinkAction { Join, Auth };

// The last sign-in link handled in full: its text and the monotonic time of that handling. Empty
// at start, replaced by each later full handling, never cleared by the program. Only
// handle_deep_link uses it.
struct LastAuthLink {
  std::mutex mutex;
  std::optional<std::pair<std::string, platform::TimePoint>> link;
};
extern LastAuthLink last_auth_link;

// The listener of the deep-link event: `payload` is a JSON array of absolute URL strings. A
// payload with any defect is dropped whole; otherwise each link goes to handle_deep_link, in order.
void on_deep_link_event(const platform::AppHandle& app, std::string_view payload);

// Checks one link (the URL parser's serialization of it) and, when it is a valid invite or sign-in
// link, opens its page in the main window and brings the window to the front.
void handle_deep_link(const platform::AppHandle& app, std::string_view link_text);

// The base of the pages that links open: APP_URL_FORMAT filled with `origin`.
std::string app_url_text(std::string_view origin);

}  // namespace qorva
