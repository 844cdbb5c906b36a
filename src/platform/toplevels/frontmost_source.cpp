#include "platform/toplevels/frontmost_source.hpp"

namespace qorva::platform::toplevels {

FrontmostSource choose_frontmost_source(DisplayKind display, std::span<const AnnouncedGlobal> globals) {
  switch (display) {
    case DisplayKind::x11:
      return FrontmostSource::x11_active_window;
    case DisplayKind::wayland:
      for (const auto& g : globals) {
        if (g.interface == kForeignToplevelManagerInterface && g.version >= 1) {
          return FrontmostSource::wlr_foreign_toplevel;
        }
      }
      return FrontmostSource::none;
    case DisplayKind::other:
      break;
  }
  return FrontmostSource::none;
}

}  // namespace qorva::platform::toplevels
