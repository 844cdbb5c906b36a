#include "platform/gtk/workspace.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

#include "platform/gtk/desktop_entry_name.hpp"

namespace qorva::platform::gtk {
namespace {

// The window the window manager reports as active (_NET_ACTIVE_WINDOW on the root window);
// none when it publishes none, or publishes None.
std::optional<::Window> active_window(GdkDisplay* display) {
  Display* x = gdk_x11_display_get_xdisplay(display);
  Atom property = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, DefaultRootWindow(x), property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &left, &data) != Success) {
    return std::nullopt;
  }
  std::optional<::Window> window;
  if (data != nullptr && type == XA_WINDOW && format == 32 && count == 1) {
    // Format 32 properties arrive as longs whatever the platform's word size.
    ::Window w = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
    if (w != None) window = w;
  }
  if (data != nullptr) XFree(data);
  return window;
}

// The class part of the window's WM_CLASS ("Firefox" in "Navigator", "Firefox"), else its
// instance part; none when the window has neither (or is gone by now).
std::optional<std::string> window_class(GdkDisplay* display, ::Window window) {
  Display* x = gdk_x11_display_get_xdisplay(display);
  XClassHint hint{nullptr, nullptr};
  // The window may close between the two questions: its BadWindow error is expected here.
  gdk_x11_display_error_trap_push(display);
  Status ok = XGetClassHint(x, window, &hint);
  gdk_x11_display_error_trap_pop_ignored(display);
  std::optional<std::string> name;
  if (ok != 0) {
    if (hint.res_class != nullptr && *hint.res_class != '\0') {
      name = hint.res_class;
    } else if (hint.res_name != nullptr && *hint.res_name != '\0') {
      name = hint.res_name;
    }
  }
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return name;
}

}  // namespace

std::optional<std::string> frontmost_app_name() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  auto window = active_window(display);
  if (!window) return std::nullopt;
  auto wm_class = window_class(display, *window);
  if (!wm_class || !g_utf8_validate(wm_class->data(), static_cast<gssize>(wm_class->size()), nullptr)) {
    return std::nullopt;
  }
  if (auto name = desktop_entry_name(*wm_class)) return name;
  return wm_class;
}

}  // namespace qorva::platform::gtk
