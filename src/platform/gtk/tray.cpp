#include "platform/gtk/tray.hpp"

namespace qorva::platform::gtk {

namespace {
constexpr const char* kOffMainThread = "tray operations run on the main thread";
}  // namespace

Result<MenuItem> Tray::create_menu_item(std::string id, std::string text, bool enabled) {
  if (!main_thread_.is_current()) return make_error(kOffMainThread);
  return MenuItem{std::move(id), std::move(text), enabled};
}

Result<Menu> Tray::create_menu_with_items(std::vector<MenuItem> items) {
  if (!main_thread_.is_current()) return make_error(kOffMainThread);
  return Menu{std::move(items)};
}

Result<StatusItem> Tray::build_status_item(StatusItemSettings settings, AppHandle app) {
  if (!main_thread_.is_current()) return make_error(kOffMainThread);
  std::lock_guard lock(mutex_);
  for (const auto& item : status_items_) {
    if (item.id == settings.id) return make_error("a status item with the id \"" + settings.id + "\" exists already");
  }
  status_items_.push_back(settings);
  return StatusItem{settings.id, std::move(app)};
}

}  // namespace qorva::platform::gtk
