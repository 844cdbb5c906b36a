#include "platform/toplevels/frontmost_source.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qorva::platform::toplevels;

TEST(FrontmostSource, ChosenFromTheDisplayAndTheAnnouncedGlobals) {
  const std::vector<AnnouncedGlobal> wlroots = {
      {"wl_compositor", 5}, {"wl_seat", 7}, {"zwlr_foreign_toplevel_manager_v1", 3}, {"xdg_wm_base", 2}};
  const std::vector<AnnouncedGlobal> old_wlroots = {{"zwlr_foreign_toplevel_manager_v1", 1}};
  const std::vector<AnnouncedGlobal> gnome = {
      {"wl_compositor", 5}, {"gtk_shell1", 5}, {"xdg_wm_base", 4}, {"zwp_linux_dmabuf_v1", 4}};
  const std::vector<AnnouncedGlobal> prefix_only = {{"zwlr_foreign_toplevel_manager_v1x", 3}};
  const std::vector<AnnouncedGlobal> none;

  EXPECT_EQ(choose_frontmost_source(DisplayKind::wayland, wlroots), FrontmostSource::wlr_foreign_toplevel);
  EXPECT_EQ(choose_frontmost_source(DisplayKind::wayland, old_wlroots), FrontmostSource::wlr_foreign_toplevel);
  EXPECT_EQ(choose_frontmost_source(DisplayKind::wayland, gnome), FrontmostSource::none);
  EXPECT_EQ(choose_frontmost_source(DisplayKind::wayland, prefix_only), FrontmostSource::none);
  EXPECT_EQ(choose_frontmost_source(DisplayKind::wayland, none), FrontmostSource::none);
  // An X11 display keeps the window manager's property, whatever else runs.
  EXPECT_EQ(choose_frontmost_source(DisplayKind::x11, wlroots), FrontmostSource::x11_active_window);
  EXPECT_EQ(choose_frontmost_source(DisplayKind::other, wlroots), FrontmostSource::none);
}

}  // namespace
