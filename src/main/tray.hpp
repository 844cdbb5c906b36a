// The menu-bar icon: a left click brings the main window back, a right click opens the menu
// "Open QORVA" / "Quit QORVA".
//
// Everything here runs on the main thread: setup builds the icon, and the shell calls both
// handlers from the event loop.
#pragma once

#include <string_view>

#include "platform/platform.hpp"

namespace qorva {

inline constexpr std::string_view TRAY_ICON_ID = "main";
inline constexpr std::string_view TRAY_TOOLTIP = "QORVA";
inline constexpr std::string_view MENU_ID_OPEN = "open";
inline constexpr std::string_view MENU_TEXT_OPEN = "Open QORVA";
inline constexpr std::string_view MENU_ID_QUIT = "quit";
inline constexpr std::string_view MENU_TEXT_QUIT = "Quit QORVA";
// Exit status of the program after "Quit QORVA".
inline constexpr int QUIT_EXIT_STATUS = 0;

// Builds the item "open", the item "quit", the menu of both in this order, then the icon with the
// configuration's default icon (when it has one), the menu on a right click only and the two
// handlers below. The first error is the answer; the shell keeps the icon for the whole run.
[[nodiscard]] platform::VoidResult build_tray_icon(const platform::AppHandle& app);

// The menu's handler: "open" shows the main window, "quit" ends the program with
// QUIT_EXIT_STATUS. Identifiers are compared exactly; any other is ignored.
void on_tray_menu_event(const platform::AppHandle& app, const platform::MenuEvent& event);

// The icon's handler: the left button released over the icon shows the main window. Every other
// event is ignored (the menu on a right press is the platform's work).
void on_tray_icon_event(const platform::StatusItem& icon, const platform::IconEvent& event);

}  // namespace qorva
