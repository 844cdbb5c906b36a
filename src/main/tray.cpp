#include "main/tray.hpp"

#include <string>
#include <utility>
#include <vector>

#include "main/main_window.hpp"

namespace qorva {

platform::VoidResult build_tray_icon(const platform::AppHandle& app) {
  auto open = platform::create_menu_item(app, std::string(MENU_ID_OPEN), std::string(MENU_TEXT_OPEN), true);
  if (!open) return std::unexpected(open.error());
  auto quit = platform::create_menu_item(app, std::string(MENU_ID_QUIT), std::string(MENU_TEXT_QUIT), true);
  if (!quit) return std::unexpected(quit.error());
  auto menu = platform::create_menu_with_items(app, {std::move(*open), std::move(*quit)});
  if (!menu) return std::unexpected(menu.error());

  platform::StatusItemSettings settings;
  settings.id = std::string(TRAY_ICON_ID);
  settings.tooltip = std::string(TRAY_TOOLTIP);
  if (const auto& icon = platform::read_app_config(app).default_icon) {
    settings.icon = platform::Icon{icon->width, icon->height, icon->rgba};
  }
  settings.menu = std::move(*menu);
  settings.menu_on_left_click = false;
  settings.on_menu_event = on_tray_menu_event;
  settings.on_icon_event = on_tray_icon_event;
  // The handle that comes back is not needed: the icon's events reach the handlers above.
  auto status_item = platform::build_status_item(app, std::move(settings));
  if (!status_item) return std::unexpected(status_item.error());
  return {};
}

void on_tray_menu_event(const platform::AppHandle& app, const platform::MenuEvent& event) {
  if (event.id == MENU_ID_OPEN) {
    show_main_window(app);
  } else if (event.id == MENU_ID_QUIT) {
    platform::request_app_exit(app, QUIT_EXIT_STATUS);
  }
}

void on_tray_icon_event(const platform::StatusItem& icon, const platform::IconEvent& event) {
  if (event.kind == platform::IconEventKind::Click && event.button == platform::MouseButton::Left &&
      event.button_state == platform::MouseButtonState::Up) {
    show_main_window(icon.app);
  }
}

}  // namespace qorva
