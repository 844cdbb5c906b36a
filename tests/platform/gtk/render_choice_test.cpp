// The rendering decision: GL only with a GPU the program can use; the user's settings win.
#include "platform/gtk/render_choice.hpp"

#include <gtest/gtest.h>

namespace {

using qorva::platform::gtk::choose_rendering;
using qorva::platform::gtk::gtk_draws_through_x11;
using qorva::platform::gtk::RenderEnvironment;
using qorva::platform::gtk::RenderNode;

using Opt = std::optional<std::string>;
const Opt unset;

struct Case {
  const char* what;
  RenderEnvironment env;
  bool hardware;
  Opt gsk;
  bool web_off;
};

RenderEnvironment gpu(std::optional<bool> x11 = std::nullopt) {
  RenderEnvironment e;
  e.render_nodes = {{"i915", true}};
  e.x11_direct_rendering = x11;
  return e;
}

RenderEnvironment no_gpu() { return {}; }

template <class F>
RenderEnvironment with(RenderEnvironment e, F change) {
  change(e);
  return e;
}

TEST(RenderChoiceTest, GlOnlyWithAUsableGpuAndTheUsersSettingsWin) {
  const Case cases[] = {
      {"no render node", no_gpu(), false, "cairo", true},
      {"a GPU's render node, Wayland", gpu(), true, unset, false},
      {"a GPU's render node, X server renders directly", gpu(true), true, unset, false},
      {"X server without direct rendering (Xvfb, VNC)", gpu(false), false, "cairo", true},
      {"render node the user cannot open", with(no_gpu(), [](auto& e) { e.render_nodes = {{"amdgpu", false}}; }),
       false, "cairo", true},
      {"only a virtual GEM node", with(no_gpu(), [](auto& e) { e.render_nodes = {{"vgem", true}}; }), false, "cairo",
       true},
      {"one usable node among others",
       with(no_gpu(), [](auto& e) { e.render_nodes = {{"vgem", true}, {"i915", false}, {"amdgpu", true}}; }), true,
       unset, false},
      {"Mesa told to render in software",
       with(gpu(true), [](auto& e) { e.libgl_always_software = "True"; }), false, "cairo", true},
      {"Mesa's software switch off", with(gpu(true), [](auto& e) { e.libgl_always_software = "0"; }), true, unset,
       false},
      {"user's GSK_RENDERER kept", with(no_gpu(), [](auto& e) { e.gsk_renderer = "ngl"; }), false, unset, true},
      {"an empty GSK_RENDERER counts as unset", with(no_gpu(), [](auto& e) { e.gsk_renderer = ""; }), false,
       "cairo", true},
      {"user forces WebKit's compositing", with(no_gpu(), [](auto& e) { e.webkit_force_compositing = "1"; }), false,
       "cairo", false},
      {"user turns WebKit's compositing off",
       with(no_gpu(), [](auto& e) { e.webkit_disable_compositing = "1"; }), false, "cairo", false},
      {"user settings change nothing on a GPU", with(gpu(true), [](auto& e) { e.gsk_renderer = "cairo"; }), true,
       unset, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto choice = choose_rendering(c.env);
    EXPECT_EQ(choice.hardware_gl, c.hardware);
    EXPECT_EQ(choice.gsk_renderer, c.gsk);
    EXPECT_EQ(choice.web_acceleration_off, c.web_off);
  }
}

TEST(RenderChoiceTest, GtkDrawsThroughX11WhenItsBackendOrderReachesX11First) {
  struct Row {
    Opt backend, wayland, display;
    bool x11;
  };
  const Row rows[] = {
      {unset, unset, ":0", true},           {unset, "wayland-0", ":0", false},
      {"x11", "wayland-0", ":0", true},     {"wayland,x11", unset, ":0", true},
      {"wayland", unset, ":0", false},      {"*", "", ":1", true},
      {unset, unset, unset, false},         {"broadway,x11", unset, ":0", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.backend.value_or("(unset)") + " / " + r.wayland.value_or("(unset)"));
    EXPECT_EQ(gtk_draws_through_x11(r.backend, r.wayland, r.display), r.x11);
  }
}

}  // namespace
