// The tray: the status item, its menu and their events.
//
// Each status item is a StatusNotifierItem on the session bus (its own bus name, the object
// /StatusNotifierItem) whose menu is exported at /MenuBar with libdbusmenu. It registers with the
// StatusNotifierWatcher now and again whenever a watcher appears later; with no watcher on the bus
// it waits for one. Activate is the left click (released), the menu is the right click,
// SecondaryActivate (middle) is ignored. Every handler runs on the main thread.
//
// Main thread only: a call from another thread is refused. A second status item with the id of
// one already built is refused.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/main_thread.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {

class Tray {
 public:
  // `identifier` is the item's Id, `title` its Title.
  Tray(MainThread& main_thread, std::string identifier, std::string title);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  [[nodiscard]] Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled);
  [[nodiscard]] Result<Menu> create_menu_with_items(std::vector<MenuItem> items);
  // `bus` is the session bus, or null when there is none (the item is then kept but not shown).
  [[nodiscard]] Result<StatusItem> build_status_item(StatusItemSettings settings, AppHandle app, GDBusConnection* bus);

  struct Item;

 private:
  MainThread& main_thread_;
  std::string identifier_;
  std::string title_;
  std::vector<std::unique_ptr<Item>> items_;
};

}  // namespace qorva::platform::gtk
