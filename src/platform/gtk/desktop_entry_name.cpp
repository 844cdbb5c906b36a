#include "platform/gtk/desktop_entry_name.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <map>
#include <mutex>

#include "platform/gtk/gobject_ptr.hpp"

namespace qorva::platform::gtk {
namespace {

std::optional<std::string> name_of(GAppInfo* info) {
  const char* name = g_app_info_get_name(info);
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

std::optional<std::string> name_by_id(const std::string& id) {
  GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(id.c_str()));
  if (info == nullptr) return std::nullopt;
  return name_of(G_APP_INFO(info.get()));
}

std::optional<std::string> name_by_startup_wm_class(const std::string& key) {
  GObjectListPtr all(g_app_info_get_all());
  for (GList* l = all.get(); l != nullptr; l = l->next) {
    if (!G_IS_DESKTOP_APP_INFO(l->data)) continue;
    const char* wm_class = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(l->data));
    if (wm_class != nullptr && key == wm_class) {
      if (auto found = name_of(G_APP_INFO(l->data))) return found;
    }
  }
  return std::nullopt;
}

std::optional<std::string> look_up(const std::string& key) {
  if (auto name = name_by_id(key + ".desktop")) return name;
  if (auto name = name_by_startup_wm_class(key)) return name;
  std::string lower = key;
  for (char& c : lower) c = g_ascii_tolower(c);
  if (lower != key) return name_by_id(lower + ".desktop");
  return std::nullopt;
}

struct Cache {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> answers;
  GAppInfoMonitor* monitor = nullptr;
};

Cache& cache() {
  static Cache c;
  return c;
}

void on_installed_apps_changed(GAppInfoMonitor*, gpointer) {
  std::lock_guard lock(cache().mutex);
  cache().answers.clear();
}

}  // namespace

std::optional<std::string> desktop_entry_name(std::string_view key) {
  if (key.empty() || !g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) return std::nullopt;
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (c.monitor == nullptr) {
      c.monitor = g_app_info_monitor_get();
      g_signal_connect(c.monitor, "changed", G_CALLBACK(on_installed_apps_changed), nullptr);
    }
    if (auto it = c.answers.find(key); it != c.answers.end()) return it->second;
  }
  std::string k(key);
  auto name = look_up(k);
  std::lock_guard lock(c.mutex);
  c.answers.insert_or_assign(std::move(k), name);
  return name;
}

}  // namespace qorva::platform::gtk
