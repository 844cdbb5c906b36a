#include "platform/toplevels/frontmost_source.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qorva::platform::toplevels;

TEST(FrontmostSource, ChosenFromTheDisplayTheAnnouncedGlobalsAndTheBus) {
  const std::vector<AnnouncedGlobal> wlroots = {
      {"wl_compositor", 5}, {"wl_seat", 7}, {"zwlr_foreign_toplevel_manager_v1", 3}, {"xdg_wm_base", 2}};
  const std::vector<AnnouncedGlobal> old_wlroots = {{"zwlr_foreign_toplevel_manager_v1", 1}};
  const std::vector<AnnouncedGlobal> gnome = {
      {"wl_compositor", 5}, {"gtk_shell1", 5}, {"xdg_wm_base", 4}, {"zwp_linux_dmabuf_v1", 4}};
  // What KWin announces to a client it does not trust with its window list.
  const std::vector<AnnouncedGlobal> plasma = {
      {"wl_compositor", 5}, {"org_kde_kwin_blur_manager", 1}, {"org_kde_plasma_shell", 8}, {"xdg_wm_base", 5}};
  // What KWin announces to a client whose desktop entry asks for its window list.
  const std::vector<AnnouncedGlobal> plasma_granted = {
      {"wl_compositor", 5}, {"org_kde_plasma_shell", 8}, {"org_kde_plasma_window_management", 16}};
  const std::vector<AnnouncedGlobal> plasma_too_old = {{"org_kde_plasma_window_management", 3}};
  const std::vector<AnnouncedGlobal> prefix_only = {{"zwlr_foreign_toplevel_manager_v1x", 3}};
  const std::vector<AnnouncedGlobal> none;
  const SessionBus no_bus{.connected = false};
  const SessionBus bus{.connected = true};

  struct Case {
    DisplayKind display;
    const std::vector<AnnouncedGlobal>& globals;
    SessionBus bus;
    FrontmostSource expected;
  };
  const Case cases[] = {
      {DisplayKind::wayland, wlroots, no_bus, FrontmostSource::wlr_foreign_toplevel},
      {DisplayKind::wayland, old_wlroots, no_bus, FrontmostSource::wlr_foreign_toplevel},
      {DisplayKind::wayland, gnome, no_bus, FrontmostSource::none},
      {DisplayKind::wayland, prefix_only, no_bus, FrontmostSource::none},
      {DisplayKind::wayland, none, no_bus, FrontmostSource::none},
      // A session bus, and a compositor that lists nothing to this client: the script, for a KWin
      // that is on the bus or comes later (under GNOME none comes, and nothing reports).
      {DisplayKind::wayland, plasma, bus, FrontmostSource::kwin_script},
      {DisplayKind::wayland, none, bus, FrontmostSource::kwin_script},
      {DisplayKind::wayland, gnome, bus, FrontmostSource::kwin_script},
      // KWin's own window list where KWin grants it, before any script.
      {DisplayKind::wayland, plasma_granted, bus, FrontmostSource::plasma_window_management},
      {DisplayKind::wayland, plasma_granted, no_bus, FrontmostSource::plasma_window_management},
      // A version too old to let go of one window is not used.
      {DisplayKind::wayland, plasma_too_old, bus, FrontmostSource::kwin_script},
      {DisplayKind::wayland, plasma_too_old, no_bus, FrontmostSource::none},
      // Plasma's globals without a session bus: nothing to hand a script over.
      {DisplayKind::wayland, plasma, no_bus, FrontmostSource::none},
      // A compositor that lists its toplevels is asked directly, whoever else is on the bus.
      {DisplayKind::wayland, wlroots, bus, FrontmostSource::wlr_foreign_toplevel},
      // An X11 display keeps the window manager's property, whatever else runs.
      {DisplayKind::x11, wlroots, bus, FrontmostSource::x11_active_window},
      {DisplayKind::x11, none, no_bus, FrontmostSource::x11_active_window},
      {DisplayKind::other, wlroots, bus, FrontmostSource::none},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(choose_frontmost_source(c.display, c.globals, c.bus), c.expected) << "case " << i;
  }
}

}  // namespace
