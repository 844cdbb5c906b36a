// The main window's navigation policy and the page-to-shell request protocol.
//
// The web application cannot call the shell directly: it asks for desktop services by navigating
// the main window to reserved paths on the product server. on_main_navigation sees every
// navigation of the main window before it happens, turns each valid request into its effect and
// cancels it; every other URL is either allowed to load or handed to the system's default handler
// and cancelled. The page is never answered.
//
// Both handlers run on the main thread.
#pragma once

#include <optional>
#include <string_view>

#include "main/mail_command.hpp"
#include "platform/platform.hpp"
#include "platform/url/url.hpp"

namespace qorva {

inline constexpr std::string_view MAIL_ROUTE = "/__app/mail";
inline constexpr std::string_view FOCUS_ROUTE = "/__app/focus";
inline constexpr std::string_view UPDATE_ROUTE = "/__app/update";

// The navigation handler of window "main": true lets the navigation proceed, false cancels it.
// A frame's navigation is judged by judge_frame_navigation: it acts on nothing.
bool on_main_navigation(const platform::AppHandle& app, const url::Url& url,
                        platform::NavigationSource source = platform::NavigationSource::Page);

// True for an address of the page-to-shell requests: SERVER_HOST with one of the routes, whatever
// the scheme and the query.
bool is_reserved_request(const url::Url& url);
// The judgement of a frame's navigation, in the main window and in the mail pane. It acts on
// nothing: a frame loads as in a browser, except a reserved request and a URL that only the
// system's default handler could show (mailto:), which are cancelled and handed to nobody.
bool judge_frame_navigation(const url::Url& url);

// The new-window handler of the main window and the mail pane: hands the URL to the system's
// default handler; no window is ever created.
void on_new_window_request(const platform::AppHandle& app, const url::Url& url);

// The mail-pane command that a mail request (path MAIL_ROUTE) asks for, when it is valid.
std::optional<MailPaneCommand> read_mail_request(const url::Url& url);

}  // namespace qorva
