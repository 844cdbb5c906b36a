// Where the frontmost application is read from, chosen once at start from what the session
// offers: the kind of display GTK opened and, on Wayland, the globals the compositor announces
// and whether there is a session bus.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qorva::platform::toplevels {

enum class DisplayKind { x11, wayland, other };

enum class FrontmostSource {
  none,                  // nothing tells which window is active (e.g. GNOME on Wayland)
  x11_active_window,     // the window manager's active-window property
  wlr_foreign_toplevel,  // the wlroots foreign-toplevel list
  plasma_window_management,  // KWin's window list, announced to clients its desktop entry grants it
  kwin_script,           // a script handed to KWin on the session bus, now or when KWin comes,
                         // that reports each activation over the bus (nothing where none comes)
};

inline constexpr std::string_view kForeignToplevelManagerInterface = "zwlr_foreign_toplevel_manager_v1";
// The highest version of the foreign-toplevel manager this program speaks.
inline constexpr std::uint32_t kForeignToplevelManagerVersion = 3;

inline constexpr std::string_view kPlasmaWindowManagementInterface = "org_kde_plasma_window_management";
// The highest version of KWin's window management this program speaks, and the lowest it uses (the
// first whose windows can be let go of without ending the whole list).
inline constexpr std::uint32_t kPlasmaWindowManagementVersion = 16;
inline constexpr std::uint32_t kPlasmaWindowManagementMinVersion = 4;

struct AnnouncedGlobal {
  std::string interface;
  std::uint32_t version = 0;
};

// What the session offers besides the display: `connected` is whether the program has a session
// bus, where a KWin, there now or coming later, can be handed a script. Whether KWin is there is
// not asked at start: the program watches for KWin's name instead of waiting for an answer.
struct SessionBus {
  bool connected = false;
};

FrontmostSource choose_frontmost_source(DisplayKind display, std::span<const AnnouncedGlobal> globals,
                                        SessionBus bus);

}  // namespace qorva::platform::toplevels
