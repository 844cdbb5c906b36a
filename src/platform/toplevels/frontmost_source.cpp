#include "platform/toplevels/frontmost_source.hpp"

namespace qorva::platform::toplevels {

FrontmostSource choose_frontmost_source(DisplayKind display, std::span<const AnnouncedGlobal> globals,
                                        SessionBus bus) {
  switch (display) {
    case DisplayKind::x11:
      return FrontmostSource::x11_active_window;
    case DisplayKind::wayland:
      // A compositor that lists its toplevels to this client is asked directly. KWin lists them
      // only to clients whose desktop entry it trusts, but runs scripts that any client on the
      // session bus hands it; where no KWin ever comes on the bus (GNOME), nothing reports.
      for (const auto& g : globals) {
        if (g.interface == kForeignToplevelManagerInterface && g.version >= 1) {
          return FrontmostSource::wlr_foreign_toplevel;
        }
      }
      for (const auto& g : globals) {
        if (g.interface == kPlasmaWindowManagementInterface && g.version >= kPlasmaWindowManagementMinVersion) {
          return FrontmostSource::plasma_window_management;
        }
      }
      if (bus.connected) return FrontmostSource::kwin_script;
      return FrontmostSource::none;
    case DisplayKind::other:
      break;
  }
  return FrontmostSource::none;
}

}  // namespace qorva::platform::toplevels
