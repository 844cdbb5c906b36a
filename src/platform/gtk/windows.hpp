// Windows: building a window with its main web view, showing, hiding and focusing it, its close
// and destroyed events, centring it on X11, and its frame and layout rectangle.
//
// Main thread only: every operation refuses a call from another thread.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/registry.hpp"
#include "platform/gtk/web_views.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {

class Windows {
 public:
  Windows(MainThread& main_thread, Registry& registry, WebViews& webviews)
      : main_thread_(main_thread), registry_(registry), webviews_(webviews) {}

  [[nodiscard]] Result<Window> build(GtkApplication* app, WebviewWindowSettings settings);
  [[nodiscard]] VoidResult set_event_handler(const Window& window, WindowEventHandler handler);
  [[nodiscard]] VoidResult hide(const Window& window);
  [[nodiscard]] VoidResult show(const Window& window);
  [[nodiscard]] VoidResult unminimize(const Window& window);
  [[nodiscard]] VoidResult focus(const Window& window);
  [[nodiscard]] Result<WindowFrameAndLayout> read_frame_and_layout(const Window& window);

 private:
  template <class F>
  [[nodiscard]] VoidResult with_window(const Window& window, F fn);

  MainThread& main_thread_;
  Registry& registry_;
  WebViews& webviews_;
};

}  // namespace qorva::platform::gtk
