// The name a desktop shows for an application, found from the class or app id of its window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorva::platform::gtk {

// The localized Name of the installed desktop entry that belongs to a window's application, given
// the window's X11 class (WM_CLASS) or its Wayland app id. The entry is, in this order: the one
// whose desktop-file id is `key` + ".desktop"; the one whose StartupWMClass is `key`; the one
// whose id is `key` in ASCII lower case + ".desktop". None when no installed entry matches, the
// entry has an empty Name, or `key` is empty or not UTF-8; callers then show `key` itself.
//
// Answers are remembered per key until the installed applications change, so repeated questions
// cost a map look-up. Call it on the GTK main thread (the change notices arrive there).
std::optional<std::string> desktop_entry_name(std::string_view key);

}  // namespace qorva::platform::gtk
