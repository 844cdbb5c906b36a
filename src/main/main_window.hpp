// Finding and showing the main window, and the run-event handler of the event loop.
//
// Everything here runs on the main thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/platform.hpp"

namespace qorva {

// Label of the main window and of its own web view.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

struct MainWindow {
  platform::Window window;
  platform::Webview webview;  // the window's own web view "main"
};

// The main window with its web view "main"; none unless both exist. Other web views inside the
// window (the mail pane) make no difference.
std::optional<MainWindow> find_main_window(const platform::AppHandle& app);

// Unminimizes, shows and focuses the main window, each step's error ignored; nothing when there
// is no main window.
void show_main_window(const platform::AppHandle& app);

// The run-event handler: a re-open (the program activated again while it runs) shows the main
// window. Every other event is let through, exit requests included.
void on_application_event(const platform::AppHandle& app, const platform::RunEvent& event);

}  // namespace qorva
