// A web view whose web process ends other than by the program's own doing (it crashed, it was
// killed, it outgrew its memory limit, or WebKit ended it for a request it must never make) keeps
// its last picture with no page behind it: nothing runs and nothing answers. The view loads its
// page again instead, through its navigation policy like any other load, a few times a minute at
// most (CrashReloadLimit); past that it says why on the standard error stream and shows a local
// page that says so.
//
// Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <string>

namespace qorva::platform::gtk {

// What a view loads again: the start page it was made with, or the URL that the program last
// asked it to load (its start page until the program asks for another).
enum class ReloadOf { StartPage, LastRequested };

// Watches the view's web process from now on; `label` names the view on the standard error
// stream. Connect it before the view's navigation-policy handlers: the local page that tells of
// the limit is let through ahead of them, and is neither judged nor handed on as a URL.
void watch_web_process(WebKitWebView* view, std::string label, std::string start_uri, ReloadOf reload_of);

// The program asked the view to load `uri`. A view that reloads the last requested URL reloads
// this one from now on; for others, and for views not watched, nothing changes.
void note_requested_load(WebKitWebView* view, const std::string& uri);

}  // namespace qorva::platform::gtk
