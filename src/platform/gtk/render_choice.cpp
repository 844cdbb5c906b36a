#include "platform/gtk/render_choice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace qorva::platform::gtk {
namespace {

bool is_set(const std::optional<std::string>& value) { return value.has_value() && !value->empty(); }

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Mesa reads its boolean variables as true for "1", "true", "y" and "yes", in any case.
bool mesa_true(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string v = lower(*value);
  return v == "1" || v == "true" || v == "y" || v == "yes";
}

// Kernel drivers that make render nodes without a GPU behind them.
constexpr std::array<std::string_view, 2> kNoGpuDrivers{"vgem", "vkms"};

bool gpu_node(const RenderNode& node) {
  return node.openable && std::ranges::find(kNoGpuDrivers, std::string_view(node.driver)) == kNoGpuDrivers.end();
}

}  // namespace

RenderChoice choose_rendering(const RenderEnvironment& env) {
  RenderChoice choice;
  choice.hardware_gl = !mesa_true(env.libgl_always_software) && std::ranges::any_of(env.render_nodes, gpu_node) &&
                       env.x11_direct_rendering.value_or(true);
  if (choice.hardware_gl) return choice;
  if (!is_set(env.gsk_renderer)) choice.gsk_renderer = "cairo";
  choice.web_acceleration_off = !is_set(env.webkit_disable_compositing) && !is_set(env.webkit_force_compositing);
  if (choice.gsk_renderer && choice.web_acceleration_off && !is_set(env.gdk_debug)) choice.gdk_debug = "gl-disable";
  return choice;
}

bool gtk_draws_through_x11(const std::optional<std::string>& gdk_backend,
                           const std::optional<std::string>& wayland_display,
                           const std::optional<std::string>& display) {
  std::string order = is_set(gdk_backend) ? *gdk_backend : "*";
  std::string_view rest = order;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    bool any = entry == "*";
    if ((any || entry == "wayland") && is_set(wayland_display)) return false;
    if ((any || entry == "x11") && is_set(display)) return true;
  }
  return false;
}

}  // namespace qorva::platform::gtk
