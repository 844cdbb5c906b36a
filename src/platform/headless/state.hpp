// The headless backend's state model: what the program's operations change (windows, web views,
// the status item, listeners) and what a test reads back afterwards.
//
// Plain values; the backend guards them with its state lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace qorva::platform::headless {

struct WindowState {
  WebviewWindowSettings settings;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  bool has_event_handler = false;
};

struct WebviewState {
  std::string label;
  std::string window;  // label of the window it lives in
  url::Url url;        // the page it shows
  std::optional<ChildWebviewSettings> child_settings;  // set for child web views
  LogicalPosition position;
  LogicalSize size;
  bool visible = true;
  bool focused = false;
};

// Everything the operations change, in one place.
struct State {
  std::map<std::string, WindowState, std::less<>> windows;
  std::map<std::string, WindowEventHandler, std::less<>> window_handlers;
  std::map<std::string, WebviewState, std::less<>> webviews;
  std::vector<StatusItemSettings> status_items;  // in the order built; ids differ
  std::vector<std::pair<std::string, std::string>> notifications;  // (title, body)
  std::vector<std::string> opened_urls;
  std::vector<int> exit_requests;
  std::vector<std::string> stderr_lines;
  bool restart_requested = false;
  std::optional<std::string> frontmost_app_name;
  WindowFrameAndLayout frame;

  // The window's own handlers, or the child web view's: what a navigation or a new-window
  // request in web view `label` asks.
  NavigationHandler navigation_handler_of(std::string_view label) const;
  NewWindowHandler new_window_handler_of(std::string_view label) const;
  // The window and its web views are gone.
  void close_window(std::string_view label);
};

}  // namespace qorva::platform::headless
