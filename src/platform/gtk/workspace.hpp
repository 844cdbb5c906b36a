// The workspace: which application is frontmost on the desktop.
//
// Main thread only (the backend answers no name on another thread). The frontmost application's name (from the active X11 window's class and its
// desktop entry) is not read yet: no name is known.
#pragma once

#include <optional>
#include <string>

namespace qorva::platform::gtk {

std::optional<std::string> frontmost_app_name();

}  // namespace qorva::platform::gtk
