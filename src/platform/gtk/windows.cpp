#include "platform/gtk/windows.hpp"

#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <cmath>

#include "platform/gtk/child_webviews.hpp"
#include "platform/gtk/web_process_recovery.hpp"

namespace qorva::platform::gtk {
namespace {

gboolean on_close_request(GtkWindow*, gpointer data) {
  auto* w = static_cast<WindowRecord*>(data);
  if (!w->event_handler) return FALSE;
  bool prevented = false;
  WindowEvent event{WindowEventKind::CloseRequested, [&prevented] { prevented = true; }};
  try {
    w->event_handler(event);
  } catch (...) {
  }
  return prevented ? TRUE : FALSE;
}

void on_window_destroy(GtkWidget* widget, gpointer data) {
  auto* registry = static_cast<Registry*>(data);
  auto* w = static_cast<WindowRecord*>(g_object_get_data(G_OBJECT(widget), "qorva-window"));
  if (w == nullptr || !w->alive) return;
  w->alive = false;
  registry->forget_window(*w);
  if (w->event_handler) {
    try {
      w->event_handler(WindowEvent{WindowEventKind::Destroyed, {}});
    } catch (...) {
    }
  }
}

void on_surface_layout(GdkSurface* surface, int width, int height, gpointer data) {
  auto* w = static_cast<WindowRecord*>(data);
  if (w->placed || width <= 1 || height <= 1) return;
  w->placed = true;
  GdkDisplay* display = gdk_surface_get_display(surface);
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_surface_get_scale_factor(surface);
  int x = area.x + std::max(0, (area.width - width) / 2);
  int y = area.y + std::max(0, (area.height - height) / 2);
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale, y * scale);
}

// GTK 4 leaves a new toplevel where the window manager puts it; on X11 the window is centred on
// its monitor once its surface has its first size.
void on_window_realize(GtkWidget* widget, gpointer data) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (surface != nullptr && GDK_IS_X11_SURFACE(surface)) {
    g_signal_connect(surface, "layout", G_CALLBACK(on_surface_layout), data);
  }
}

}  // namespace

Result<Window> Windows::build(GtkApplication* app, WebviewWindowSettings settings) {
  if (!main_thread_.is_current()) return make_error("windows are built on the main thread");
  if (registry_.has_window_or_webview(settings.label)) {
    return make_error("a window labelled \"" + settings.label + "\" exists already");
  }

  auto window_record = std::make_unique<WindowRecord>();
  auto view_record = std::make_unique<WebviewRecord>();
  WindowRecord* w = window_record.get();
  WebviewRecord* v = view_record.get();
  w->label = settings.label;
  w->centered = settings.centered;
  w->main_view = v;
  v->label = settings.label;
  v->window_label = settings.label;
  v->navigation_handler = std::move(settings.navigation_handler);
  v->new_window_handler = std::move(settings.new_window_handler);

  w->window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(w->window, settings.title.c_str());
  gtk_window_set_default_size(w->window, static_cast<int>(std::lround(settings.inner_size.width)),
                              static_cast<int>(std::lround(settings.inner_size.height)));
  w->overlay = GTK_OVERLAY(gtk_overlay_new());
  gtk_widget_set_size_request(GTK_WIDGET(w->overlay), static_cast<int>(std::lround(settings.min_inner_size.width)),
                              static_cast<int>(std::lround(settings.min_inner_size.height)));
  v->view = webviews_.new_view(v->label, nullptr);
  gtk_overlay_set_child(w->overlay, GTK_WIDGET(v->view));
  gtk_window_set_child(w->window, GTK_WIDGET(w->overlay));

  // A window whose page died comes back on its start page.
  watch_web_process(v->view, v->label, url_text(settings.start_url), ReloadOf::StartPage);
  webviews_.connect_signals(v);
  connect_child_placement(w->overlay);
  g_signal_connect(w->window, "close-request", G_CALLBACK(on_close_request), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), &registry_);
  g_object_set_data(G_OBJECT(w->window), "qorva-window", w);
  if (w->centered) g_signal_connect(w->window, "realize", G_CALLBACK(on_window_realize), w);

  registry_.add_window(std::move(window_record), std::move(view_record));

  gtk_application_add_window(app, w->window);
  // The handlers are connected, so the start page passes through the navigation policy too.
  webkit_web_view_load_uri(v->view, url_text(settings.start_url).c_str());
  gtk_window_present(w->window);
  return Window{w->label};
}

template <class F>
VoidResult Windows::with_window(const Window& window, F fn) {
  if (!main_thread_.is_current()) return make_error("window operations run on the main thread");
  WindowRecord* w = registry_.find_window(window.label);
  if (w == nullptr) return make_error("no window labelled \"" + window.label + "\"");
  fn(*w);
  return {};
}

VoidResult Windows::set_event_handler(const Window& window, WindowEventHandler handler) {
  return with_window(window, [&handler](WindowRecord& w) { w.event_handler = std::move(handler); });
}
VoidResult Windows::hide(const Window& window) {
  return with_window(window, [](WindowRecord& w) { gtk_widget_set_visible(GTK_WIDGET(w.window), FALSE); });
}
VoidResult Windows::show(const Window& window) {
  return with_window(window, [](WindowRecord& w) { gtk_widget_set_visible(GTK_WIDGET(w.window), TRUE); });
}
VoidResult Windows::unminimize(const Window& window) {
  return with_window(window, [](WindowRecord& w) { gtk_window_unminimize(w.window); });
}
VoidResult Windows::focus(const Window& window) {
  return with_window(window, [](WindowRecord& w) { gtk_window_present(w.window); });
}

Result<WindowFrameAndLayout> Windows::read_frame_and_layout(const Window& window) {
  WindowFrameAndLayout r;
  auto read = with_window(window, [&r](WindowRecord& w) {
    // The frame is the overlay that holds the content; the layout rectangle is the main web view
    // inside it. Title bars (client- or server-side) lie outside the overlay, so the page's
    // coordinates and the overlay's coincide.
    r.frame_width = gtk_widget_get_width(GTK_WIDGET(w.overlay));
    r.frame_height = gtk_widget_get_height(GTK_WIDGET(w.overlay));
    graphene_rect_t bounds;
    if (gtk_widget_compute_bounds(GTK_WIDGET(w.main_view->view), GTK_WIDGET(w.overlay), &bounds)) {
      r.layout_x = bounds.origin.x;
      r.layout_y = bounds.origin.y;
      r.layout_width = bounds.size.width;
      r.layout_height = bounds.size.height;
    } else {
      r.layout_width = r.frame_width;
      r.layout_height = r.frame_height;
    }
  });
  if (!read) return std::unexpected(read.error());
  return r;
}

}  // namespace qorva::platform::gtk
