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
  Opt gdk_debug;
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

const Opt gl_off = "gl-disable";

TEST(RenderChoiceTest, GlOnlyWithAUsableGpuAndTheUsersSettingsWin) {
  const Case cases[] = {
      {"no render node", no_gpu(), false, "cairo", true, gl_off},
      {"a GPU's render node, Wayland", gpu(), true, unset, false, unset},
      {"a GPU's render node, X server renders directly", gpu(true), true, unset, false, unset},
      {"X server without direct rendering (Xvfb, VNC)", gpu(false), false, "cairo", true, gl_off},
      {"render node the user cannot open", with(no_gpu(), [](auto& e) { e.render_nodes = {{"amdgpu", false}}; }),
       false, "cairo", true, gl_off},
      {"only a virtual GEM node", with(no_gpu(), [](auto& e) { e.render_nodes = {{"vgem", true}}; }), false, "cairo",
       true, gl_off},
      {"one usable node among others",
       with(no_gpu(), [](auto& e) { e.render_nodes = {{"vgem", true}, {"i915", false}, {"amdgpu", true}}; }), true,
       unset, false, unset},
      {"Mesa told to render in software",
       with(gpu(true), [](auto& e) { e.libgl_always_software = "True"; }), false, "cairo", true, gl_off},
      {"Mesa's software switch off", with(gpu(true), [](auto& e) { e.libgl_always_software = "0"; }), true, unset,
       false, unset},
      // A renderer or compositing of the user's own may need GL: it stays available.
      {"user's GSK_RENDERER kept", with(no_gpu(), [](auto& e) { e.gsk_renderer = "ngl"; }), false, unset, true,
       unset},
      {"an empty GSK_RENDERER counts as unset", with(no_gpu(), [](auto& e) { e.gsk_renderer = ""; }), false,
       "cairo", true, gl_off},
      {"user forces WebKit's compositing", with(no_gpu(), [](auto& e) { e.webkit_force_compositing = "1"; }), false,
       "cairo", false, unset},
      {"user turns WebKit's compositing off",
       with(no_gpu(), [](auto& e) { e.webkit_disable_compositing = "1"; }), false, "cairo", false, unset},
      {"user's GDK_DEBUG kept", with(no_gpu(), [](auto& e) { e.gdk_debug = "interactive"; }), false, "cairo", true,
       unset},
      {"an empty GDK_DEBUG counts as unset", with(no_gpu(), [](auto& e) { e.gdk_debug = ""; }), false, "cairo", true,
       gl_off},
      {"user settings change nothing on a GPU", with(gpu(true), [](auto& e) { e.gsk_renderer = "cairo"; }), true,
       unset, false, unset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto choice = choose_rendering(c.env);
    EXPECT_EQ(choice.hardware_gl, c.hardware);
    EXPECT_EQ(choice.gsk_renderer, c.gsk);
    EXPECT_EQ(choice.web_acceleration_off, c.web_off);
    EXPECT_EQ(choice.gdk_debug, c.gdk_debug);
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
