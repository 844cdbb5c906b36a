// Finding and showing the main window, the run-event handler of the event loop, and closing the
// main window to the menu bar.
//
// Everything here runs on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace qorva {

// Label of the main window and of its own web view.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// The longest time one of the program's threads waits for the main thread to answer a question
// (the title-bar inset, the frontmost application's name); no answer by then counts as none.
inline constexpr std::chrono::seconds MAIN_THREAD_QUERY_TIMEOUT{2};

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

// The notice posted the first time in a run that the main window is closed.
inline constexpr std::string_view CLOSE_NOTICE_TITLE = "QORVA is still here";
// "{}" is filled with TRAY_AREA_NAME.
inline constexpr std::string_view CLOSE_NOTICE_BODY_FORMAT =
    "It's tucked into the {}. Click the icon to open it, or quit from its menu.";
inline constexpr std::string_view TRAY_AREA_NAME = "menu bar";

// The close notice's body: CLOSE_NOTICE_BODY_FORMAT filled with TRAY_AREA_NAME.
std::string close_notice_body();

// Whether the close notice has been shown in this run: false at start, swapped to true by every
// close request, never reset by the program.
extern std::atomic<bool> close_notice_shown;

// The main window's event handler. A close request is refused and the window only hidden; the
// first close request of the run also posts the close notice. Every other event is ignored.
void on_main_window_event(const platform::AppHandle& app, const platform::WindowEvent& event);

}  // namespace qorva
