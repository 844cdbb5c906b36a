// The setup step: runs once, on the main thread, when the event loop is ready and before any
// window exists. It creates the program's long-lived pieces in one fixed order (see setup.cpp).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "main/main_window.hpp"
#include "platform/backend_common/app_events.hpp"
#include "platform/platform.hpp"

namespace qorva {

// Below the application's cache folder: the web view's network cache, removed at every start.
inline constexpr std::array<std::string_view, 2> NETWORK_CACHE_SUBPATH = {"WebKit", "NetworkCache"};
// Start page of the main window; "{}" is filled with the server origin.
inline constexpr std::string_view MAIN_WINDOW_URL_FORMAT = "{}/app/?desktop=7";
inline constexpr std::string_view MAIN_WINDOW_TITLE = "QORVA";
// Inner size and minimum inner size of the main window, in logical points.
inline constexpr double MAIN_WINDOW_WIDTH = 1280.0;
inline constexpr double MAIN_WINDOW_HEIGHT = 820.0;
inline constexpr double MAIN_WINDOW_MIN_WIDTH = 420.0;
inline constexpr double MAIN_WINDOW_MIN_HEIGHT = 560.0;
// The app event that carries deep links opened while the program runs.
inline constexpr std::string_view DEEP_LINK_EVENT = platform::DEEP_LINK_EVENT;

// Message of the fatal stop when one of the program's threads cannot be started.
inline constexpr std::string_view SPAWN_THREAD_FAILED = "failed to spawn thread";

// The setup hook. Success, or the error that ends setup (the shell then stops the program with
// "Failed to setup app: {}").
[[nodiscard]] platform::VoidResult setup_app(const platform::AppHandle& app);

// The main window's start page: MAIN_WINDOW_URL_FORMAT filled with `origin`.
std::string main_window_url_text(std::string_view origin);

// Starts one of the program's long-lived threads, detached with the default stack size; stops
// the program with SPAWN_THREAD_FAILED when it cannot be started.
void spawn_program_thread(std::string name, std::function<void()> body);

}  // namespace qorva
