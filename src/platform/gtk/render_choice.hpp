// How the program draws: with GL where the machine has a GPU, in software where it has none.
// GTK's GL renderer and WebKit's accelerated compositing on a software GL implementation cost
// more time, memory and CPU, and give fewer frames, than GTK's cairo renderer and WebKit's
// non-composited mode. Drawing in software, the program does not set up GL at all: otherwise
// the window and the web process each still load and start the software GL driver.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qorva::platform::gtk {

// One DRI render node (/dev/dri/renderD*): its kernel driver and whether this user can open it.
struct RenderNode {
  std::string driver;
  bool openable = false;
};

// What the decision looks at. Environment values are absent when the variable is not set.
struct RenderEnvironment {
  std::optional<std::string> gsk_renderer;                   // GSK_RENDERER
  std::optional<std::string> gdk_debug;                      // GDK_DEBUG
  std::optional<std::string> libgl_always_software;          // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> webkit_disable_compositing;     // WEBKIT_DISABLE_COMPOSITING_MODE
  std::optional<std::string> webkit_force_compositing;       // WEBKIT_FORCE_COMPOSITING_MODE
  std::vector<RenderNode> render_nodes;
  // On X11: whether the X server lets clients render on the GPU directly (DRI3, DRI2 or the
  // NVIDIA driver's GLX). Absent when GTK does not draw through X11 or the server was not asked.
  std::optional<bool> x11_direct_rendering;
};

struct RenderChoice {
  bool hardware_gl = true;
  // GSK_RENDERER to set before GTK starts; absent: leave GTK's own choice (or the user's).
  std::optional<std::string> gsk_renderer;
  // Whether the web views' hardware acceleration policy is set to never.
  bool web_acceleration_off = false;
  // GDK_DEBUG to set before GTK starts (GL turned off); absent: leave it as it is.
  std::optional<std::string> gdk_debug;
};

// Hardware GL is available when a render node of a GPU driver can be opened, the X server (on
// X11) renders directly, and Mesa is not told to render in software. Without it, GTK's cairo
// renderer and web views without acceleration; the user's own GSK_RENDERER and WebKit
// compositing settings are left to decide. Only where the program makes both of these choices
// itself, and the user has no GDK_DEBUG of their own, is GL turned off altogether.
RenderChoice choose_rendering(const RenderEnvironment& env);

// Whether GTK will open an X11 display, from GDK_BACKEND, WAYLAND_DISPLAY and DISPLAY (absent
// when unset). GTK tries Wayland first, then X11, unless GDK_BACKEND lists its own order.
bool gtk_draws_through_x11(const std::optional<std::string>& gdk_backend,
                           const std::optional<std::string>& wayland_display,
                           const std::optional<std::string>& display);

}  // namespace qorva::platform::gtk
