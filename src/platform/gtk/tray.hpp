// The tray: the status item, its menu and their events.
//
// Main thread only: a call from another thread is refused. A second status item with the id of
// one already built is refused. The status item itself (a StatusNotifierItem with its D-Bus menu) is not
// shown yet: the requests are kept and nothing appears on the desktop.
#pragma once

#include <mutex>
#include <vector>

#include "platform/gtk/main_thread.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {

class Tray {
 public:
  explicit Tray(MainThread& main_thread) : main_thread_(main_thread) {}

  Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled);
  Result<Menu> create_menu_with_items(std::vector<MenuItem> items);
  Result<StatusItem> build_status_item(StatusItemSettings settings, AppHandle app);

 private:
  MainThread& main_thread_;
  std::mutex mutex_;
  std::vector<StatusItemSettings> status_items_;
};

}  // namespace qorva::platform::gtk
