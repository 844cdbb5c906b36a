// Downloads of the web views: a download is kept only when it follows the user's own click (or
// key press) in the view it comes from; every other one is cancelled before anything is written.
// A kept download is written to a temporary file of its own in the Downloads folder, takes a name
// there that replaces nothing once complete, and the user is told where it went.
//
// What counts as the user's: GTK's input events on the view, which a page cannot make. A page's
// script can make WebKit believe in a user gesture (a script's click soon after a real one), so
// WebKit's own gesture flag alone never lets a download through.
//
// Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace qorva::platform::gtk {

// Tells the user something (a title and a body): the program's notifications.
using DownloadNotice = std::function<void(std::string title, std::string body)>;

// Follows the user's input in the view, and the navigations that it starts. Call before the
// view's other decide-policy handlers are connected: the one here only looks.
void track_user_input(WebKitWebView* view);

// Judges, places and names every download of the session's views.
void watch_downloads(WebKitNetworkSession* session, DownloadNotice notice);

}  // namespace qorva::platform::gtk
