#include "platform/gtk/tray.hpp"

namespace qorva::platform::gtk {

Result<MenuItem> Tray::create_menu_item(std::string id, std::string text, bool enabled) {
  return MenuItem{std::move(id), std::move(text), enabled};
}

Result<Menu> Tray::create_menu_with_items(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

Result<StatusItem> Tray::build_status_item(StatusItemSettings settings, AppHandle app) {
  std::lock_guard lock(mutex_);
  status_items_.push_back(settings);
  return StatusItem{settings.id, std::move(app)};
}

}  // namespace qorva::platform::gtk
