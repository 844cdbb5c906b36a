// The mail pane: a second web view, "mail", inside the main window, where the page shows the
// user's web mail at a rectangle of its choosing.
//
// The page drives the pane through its mail requests, which the navigation policy turns into
// MailPaneCommand values on the mail command channel. One long-lived thread, the mail-pane thread,
// receives them and carries out each in order of arrival. The pane is created on the first Show
// that finds the main window and is never closed; every command looks it up by its label.
//
// Web-view operations run on the main thread: the thread posts the ones that need no answer and
// waits for the others (creating the pane, reading its URL, measuring the title bar).
#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "main/mail_command.hpp"
#include "platform/channel.hpp"
#include "platform/platform.hpp"
#include "platform/url/url.hpp"

namespace qorva {

inline constexpr std::string_view MAIL_PANE_LABEL = "mail";

// The pane's initialization script, for the main frame of every page it loads: hides the
// caps-lock indicator that the web view draws inside password fields. It adds the rule through a
// constructed style sheet, or through a "style" element where that fails, and leaves no names
// behind in the page.
inline constexpr std::string_view CAPS_LOCK_HIDE_SCRIPT =
    "(function(){\n"
    "var rule=\"input::-webkit-caps-lock-indicator{display:none!important;content:none!important}\";\n"
    "function add(){\n"
    "try{var s=new CSSStyleSheet(); s.replaceSync(rule); document.adoptedStyleSheets=document.adoptedStyleSheets.concat([s]); return;}catch(e){}\n"
    "try{var style=document.createElement(\"style\"); style.textContent=rule; (document.head||document.documentElement).appendChild(style);}catch(e){}\n"
    "}\n"
    "if(document.documentElement)add();else document.addEventListener(\"DOMContentLoaded\",add);\n"
    "})();";

// The mail URL of the last Show: none until the first one; every Show replaces it, nothing
// clears it. Only the mail-pane thread uses it.
struct CurrentMailUrl {
  std::mutex mutex;
  std::optional<url::Url> url;
};
extern CurrentMailUrl current_mail_url;

// The body of the mail-pane thread: carries out each command in order of arrival and returns
// once the channel is empty and every sending end is gone.
void run_mail_pane_loop(MailCommandReceiver receiver, platform::AppHandle app);

// The height of the main window's title bar above its content, in points: asked of the main
// thread, which gets MAIN_THREAD_QUERY_TIMEOUT to answer. 0 without a main window, without an
// answer in time, or when the question cannot be posted.
double query_title_bar_inset(const platform::AppHandle& app);

// Runs on the main thread for query_title_bar_inset: the window's frame height minus its content
// layout height (0 when that is not a positive number, or when the frame cannot be read), sent
// on `reply`. A reply that nobody waits for any more is dropped.
void measure_title_bar_inset(const platform::AppHandle& app, const platform::Window& window,
                             platform::Sender<double> reply);

}  // namespace qorva
