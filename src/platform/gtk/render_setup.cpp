#include "platform/gtk/render_setup.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/gtk/render_choice.hpp"

namespace qorva::platform::gtk {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> web_acceleration_off{false};
// The variables that this program set for itself (not the user's own): written once before GTK
// starts and any other thread runs, only read afterwards.
std::vector<const char*> own_variables;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::vector<RenderNode> read_render_nodes() {
  std::vector<RenderNode> nodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/dri", ec)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with("renderD")) continue;
    RenderNode node;
    int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    node.openable = fd >= 0;
    if (fd >= 0) ::close(fd);
    std::error_code link_ec;
    fs::path driver = fs::read_symlink(fs::path("/sys/class/drm") / name / "device" / "driver", link_ec);
    if (!link_ec) node.driver = driver.filename().string();
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Asks the X server for the extensions through which clients render on the GPU.
std::optional<bool> ask_x11_direct_rendering() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  bool direct = false;
  for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(display, name, &opcode, &event, &error)) direct = true;
  }
  XCloseDisplay(display);
  return direct;
}

}  // namespace

void choose_rendering_before_gtk() {
  RenderEnvironment e;
  e.gsk_renderer = env("GSK_RENDERER");
  e.gdk_debug = env("GDK_DEBUG");
  e.libgl_always_software = env("LIBGL_ALWAYS_SOFTWARE");
  e.webkit_disable_compositing = env("WEBKIT_DISABLE_COMPOSITING_MODE");
  e.webkit_force_compositing = env("WEBKIT_FORCE_COMPOSITING_MODE");
  e.render_nodes = read_render_nodes();
  // The X server is asked only when there is a GPU to ask about.
  if (!e.render_nodes.empty() && gtk_draws_through_x11(env("GDK_BACKEND"), env("WAYLAND_DISPLAY"), env("DISPLAY"))) {
    e.x11_direct_rendering = ask_x11_direct_rendering();
  }
  RenderChoice choice = choose_rendering(e);
  for (const auto& [name, value] : {std::pair{"GSK_RENDERER", choice.gsk_renderer}, {"GDK_DEBUG", choice.gdk_debug}}) {
    if (value && setenv(name, value->c_str(), 1) == 0) own_variables.push_back(name);
  }
  web_acceleration_off = choice.web_acceleration_off;
}

void apply_rendering_choice(WebKitWebView* view) {
  if (!web_acceleration_off.load()) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

gchar** environment_without_rendering_choice() {
  gchar** environment = g_get_environ();
  for (const char* name : own_variables) environment = g_environ_unsetenv(environment, name);
  return environment;
}

void keep_rendering_choice_out_of(GAppLaunchContext* context) {
  for (const char* name : own_variables) g_app_launch_context_unsetenv(context, name);
}

}  // namespace qorva::platform::gtk
