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
  const SessionBus no_kwin{.kwin_on_bus = false};
  const SessionBus kwin{.kwin_on_bus = true};

  struct Case {
    DisplayKind display;
    const std::vector<AnnouncedGlobal>& globals;
    SessionBus bus;
    FrontmostSource expected;
  };
  const Case cases[] = {
      {DisplayKind::wayland, wlroots, no_kwin, FrontmostSource::wlr_foreign_toplevel},
      {DisplayKind::wayland, old_wlroots, no_kwin, FrontmostSource::wlr_foreign_toplevel},
      {DisplayKind::wayland, gnome, no_kwin, FrontmostSource::none},
      {DisplayKind::wayland, prefix_only, no_kwin, FrontmostSource::none},
      {DisplayKind::wayland, none, no_kwin, FrontmostSource::none},
      // KWin on the bus, and its compositor lists nothing to this client: the script.
      {DisplayKind::wayland, plasma, kwin, FrontmostSource::kwin_script},
      {DisplayKind::wayland, none, kwin, FrontmostSource::kwin_script},
      // KWin's own window list where KWin grants it, before any script.
      {DisplayKind::wayland, plasma_granted, kwin, FrontmostSource::plasma_window_management},
      {DisplayKind::wayland, plasma_granted, no_kwin, FrontmostSource::plasma_window_management},
      // A version too old to let go of one window is not used.
      {DisplayKind::wayland, plasma_too_old, kwin, FrontmostSource::kwin_script},
      {DisplayKind::wayland, plasma_too_old, no_kwin, FrontmostSource::none},
      // Plasma's globals without KWin on the bus: nothing to load a script into.
      {DisplayKind::wayland, plasma, no_kwin, FrontmostSource::none},
      // A compositor that lists its toplevels is asked directly, whoever else is on the bus.
      {DisplayKind::wayland, wlroots, kwin, FrontmostSource::wlr_foreign_toplevel},
      // An X11 display keeps the window manager's property, whatever else runs.
      {DisplayKind::x11, wlroots, kwin, FrontmostSource::x11_active_window},
      {DisplayKind::x11, none, no_kwin, FrontmostSource::x11_active_window},
      {DisplayKind::other, wlroots, kwin, FrontmostSource::none},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(choose_frontmost_source(c.display, c.globals, c.bus), c.expected) << "case " << i;
  }
}

}  // namespace
