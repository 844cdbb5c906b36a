// The registry of windows and web views, by label, with the records of their native objects.
//
// Lookups and registration may happen on any thread (the registry has its own lock); the native
// objects a record points at are touched on the main thread only. Records are never freed while
// the process runs, so the signal handlers that point at them stay valid after a window is gone.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace qorva::platform::gtk {

struct WebviewRecord {
  std::string label;
  std::string window_label;
  WebKitWebView* view = nullptr;
  bool is_child = false;
  LogicalPosition position;
  LogicalSize size;
  NavigationHandler navigation_handler;
  NewWindowHandler new_window_handler;
  // The hosts of the pages that the view's handler let the view load: their credentials
  // challenges are shown.
  std::set<std::string, std::less<>> kept_hosts;
  // The origin of the page the view shows ("" before its first page or on a page without one).
  std::string shown_origin;
  // The page's last navigation that the navigation check refused: its failed load is not judged
  // again.
  std::string refused_by_check;
  bool alive = true;
};

struct WindowRecord {
  std::string label;
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
  WebviewRecord* main_view = nullptr;
  bool centered = false;
  bool placed = false;
  WindowEventHandler event_handler;
  bool alive = true;
};

class Registry {
 public:
  WindowRecord* find_window(std::string_view label);
  WebviewRecord* find_webview(std::string_view label);
  bool has_window_or_webview(std::string_view label);
  bool has_webview(std::string_view label);

  // Keeps the records; the window and its main view become findable under their labels.
  void add_window(std::unique_ptr<WindowRecord> window, std::unique_ptr<WebviewRecord> main_view);
  void add_webview(std::unique_ptr<WebviewRecord> view);
  // The window is gone: it and its web views are no longer found (their records stay).
  void forget_window(WindowRecord& window);

  // Main thread only (asks the widgets).
  bool has_visible_windows();
  std::vector<GtkWindow*> live_windows();
  std::vector<WebKitWebView*> live_webviews();

 private:
  std::mutex mutex_;
  std::map<std::string, WindowRecord*, std::less<>> windows_;
  std::map<std::string, WebviewRecord*, std::less<>> webviews_;
  std::vector<std::unique_ptr<WindowRecord>> window_storage_;
  std::vector<std::unique_ptr<WebviewRecord>> webview_storage_;
};

}  // namespace qorva::platform::gtk
