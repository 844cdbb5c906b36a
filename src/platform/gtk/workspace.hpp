// The workspace: which application is frontmost on the desktop.
//
// Main thread only (the backend answers no name on another thread).
#pragma once

#include <optional>
#include <string>

namespace qorva::platform::gtk {

// On X11: the window manager's active window, its WM_CLASS, and the localized Name of the
// installed desktop entry for that class, else the class itself. None when the display is not
// X11 or the window manager publishes no active window. A few round trips to the X server.
std::optional<std::string> frontmost_app_name();

}  // namespace qorva::platform::gtk
