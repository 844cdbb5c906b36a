// Child web views: web views laid over a window's main web view at a position and size of the
// program's choosing, with their own start scripts.
//
// add may be called from a program thread: it posts the work to the main thread and waits for
// its answer. set_position and set_size are main thread only and refuse other threads.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/registry.hpp"
#include "platform/gtk/web_views.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {

// Lets the window's overlay place its child web views where their records say. Main thread.
void connect_child_placement(GtkOverlay* overlay);

class ChildWebviews {
 public:
  ChildWebviews(MainThread& main_thread, Registry& registry, WebViews& webviews)
      : main_thread_(main_thread), registry_(registry), webviews_(webviews) {}

  [[nodiscard]] Result<Webview> add(const Window& window, ChildWebviewSettings settings, LogicalPosition position,
                                    LogicalSize size);
  [[nodiscard]] VoidResult set_position(const Webview& webview, LogicalPosition position);
  [[nodiscard]] VoidResult set_size(const Webview& webview, LogicalSize size);

 private:
  template <class F>
  [[nodiscard]] VoidResult with_child(const Webview& webview, F fn);

  MainThread& main_thread_;
  Registry& registry_;
  WebViews& webviews_;
};

}  // namespace qorva::platform::gtk
