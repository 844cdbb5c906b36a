// The script this program loads into KWin to learn which window is active, and the reading of
// what the script reports.
//
// KWin tells ordinary clients nothing about other windows: its window-management protocol is
// announced only to clients whose installed desktop entry asks for it, and its bus interface has
// no active-window call. It does run scripts that any client on the session bus hands it, and a
// script sees every activation and may call out over the bus. So the program serves one method on
// its own bus connection and the script calls it with the active window's desktop-file name and
// resource class, once when it starts and again on every activation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorva::platform::toplevels {

// Where the script sends its reports: the program's unique bus name, and the object, interface and
// method it serves there. The method takes two strings, the desktop-file name and the resource
// class of the newly active window, both empty when no window is active.
struct KWinReportTarget {
  std::string service;
  std::string path;
  std::string interface;
  std::string method;
};

// The script's text for `target`. None when a part of the target holds a character that no bus
// name, object path, interface or member name may hold (the parts go into the script as string
// literals, and only those characters are let through).
std::optional<std::string> kwin_active_window_script(const KWinReportTarget& target);

// The key to look the active window's application up by, from what the script reported: the
// desktop-file name (its file name only, without a ".desktop" ending) when there is one, else the
// resource class. None when both are empty.
std::optional<std::string> kwin_window_key(std::string_view desktop_file_name, std::string_view resource_class);

}  // namespace qorva::platform::toplevels
