#include "platform/gtk/child_webviews.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/gtk/web_process_recovery.hpp"

namespace qorva::platform::gtk {
namespace {

gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  auto* v = static_cast<WebviewRecord*>(g_object_get_data(G_OBJECT(widget), "qorva-webview"));
  if (v == nullptr) return FALSE;
  allocation->x = static_cast<int>(std::lround(v->position.x));
  allocation->y = static_cast<int>(std::lround(v->position.y));
  allocation->width = std::max(0, static_cast<int>(std::lround(v->size.width)));
  allocation->height = std::max(0, static_cast<int>(std::lround(v->size.height)));
  return TRUE;
}

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

}  // namespace

void connect_child_placement(GtkOverlay* overlay) {
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), nullptr);
}

Result<Webview> ChildWebviews::add(const Window& window, ChildWebviewSettings settings, LogicalPosition position,
                                   LogicalSize size) {
  if (!main_thread_.is_current()) {
    return main_thread_.call_on_main_thread<Result<Webview>>(
        [this, window, s = std::move(settings), position, size]() mutable {
          return add(window, std::move(s), position, size);
        });
  }
  WindowRecord* w = registry_.find_window(window.label);
  if (w == nullptr) return make_error("no window labelled \"" + window.label + "\"");
  if (registry_.has_webview(settings.label)) {
    return make_error("a web view labelled \"" + settings.label + "\" exists already");
  }
  auto record = std::make_unique<WebviewRecord>();
  WebviewRecord* v = record.get();
  v->label = settings.label;
  v->window_label = w->label;
  v->is_child = true;
  v->position = position;
  v->size = size;
  v->navigation_handler = std::move(settings.navigation_handler);
  v->new_window_handler = std::move(settings.new_window_handler);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  for (const auto& source : settings.initialization_scripts) {
    std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }
  v->view = webviews_.new_view(v->label, content.get());
  g_object_set_data(G_OBJECT(v->view), "qorva-webview", v);
  // A pane whose page died comes back on the page the program last asked it to show.
  watch_web_process(v->view, v->label, url_text(settings.start_url), ReloadOf::LastRequested);
  webviews_.connect_signals(v);
  registry_.add_webview(std::move(record));
  gtk_overlay_add_overlay(w->overlay, GTK_WIDGET(v->view));
  webkit_web_view_load_uri(v->view, url_text(settings.start_url).c_str());
  return Webview{v->label};
}

template <class F>
VoidResult ChildWebviews::with_child(const Webview& webview, F fn) {
  if (!main_thread_.is_current()) return make_error("web-view operations run on the main thread");
  WebviewRecord* v = registry_.find_webview(webview.label);
  if (v == nullptr) return make_error("no web view labelled \"" + webview.label + "\"");
  if (!v->is_child) return make_error("the web view \"" + webview.label + "\" fills its window");
  fn(*v);
  return {};
}

VoidResult ChildWebviews::set_position(const Webview& webview, LogicalPosition position) {
  return with_child(webview, [position](WebviewRecord& v) {
    v.position = position;
    gtk_widget_queue_allocate(gtk_widget_get_parent(GTK_WIDGET(v.view)));
  });
}

VoidResult ChildWebviews::set_size(const Webview& webview, LogicalSize size) {
  return with_child(webview, [size](WebviewRecord& v) {
    v.size = size;
    gtk_widget_queue_allocate(gtk_widget_get_parent(GTK_WIDGET(v.view)));
  });
}

}  // namespace qorva::platform::gtk
