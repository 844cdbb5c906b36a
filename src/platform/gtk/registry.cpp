#include "platform/gtk/registry.hpp"

namespace qorva::platform::gtk {

WindowRecord* Registry::find_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

WebviewRecord* Registry::find_webview(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = webviews_.find(label);
  return it == webviews_.end() ? nullptr : it->second;
}

bool Registry::has_window_or_webview(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label) || webviews_.contains(label);
}

bool Registry::has_webview(std::string_view label) {
  std::lock_guard lock(mutex_);
  return webviews_.contains(label);
}

void Registry::add_window(std::unique_ptr<WindowRecord> window, std::unique_ptr<WebviewRecord> main_view) {
  std::lock_guard lock(mutex_);
  windows_.emplace(window->label, window.get());
  webviews_.emplace(main_view->label, main_view.get());
  window_storage_.push_back(std::move(window));
  webview_storage_.push_back(std::move(main_view));
}

void Registry::add_webview(std::unique_ptr<WebviewRecord> view) {
  std::lock_guard lock(mutex_);
  webviews_.emplace(view->label, view.get());
  webview_storage_.push_back(std::move(view));
}

void Registry::forget_window(WindowRecord& window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window.label);
  for (auto it = webviews_.begin(); it != webviews_.end();) {
    if (it->second->window_label == window.label) {
      it->second->alive = false;
      it = webviews_.erase(it);
    } else {
      ++it;
    }
  }
}

bool Registry::has_visible_windows() {
  std::lock_guard lock(mutex_);
  for (const auto& [label, w] : windows_) {
    if (w->alive && gtk_widget_get_visible(GTK_WIDGET(w->window))) return true;
  }
  return false;
}

std::vector<GtkWindow*> Registry::live_windows() {
  std::lock_guard lock(mutex_);
  std::vector<GtkWindow*> out;
  for (const auto& [label, w] : windows_) out.push_back(w->window);
  return out;
}

std::vector<WebKitWebView*> Registry::live_webviews() {
  std::lock_guard lock(mutex_);
  std::vector<WebKitWebView*> out;
  for (const auto& [label, v] : webviews_) out.push_back(v->view);
  return out;
}

}  // namespace qorva::platform::gtk
