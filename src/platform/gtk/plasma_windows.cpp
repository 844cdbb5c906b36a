#include "platform/gtk/plasma_windows.hpp"

#include "platform/gtk/wayland_toplevels.hpp"
#include "plasma-window-management-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>

namespace qorva::platform::gtk {
namespace {

constexpr std::uint32_t kActivated = static_cast<std::uint32_t>(toplevels::ToplevelStateValue::activated);

void ignore_show_desktop(void*, org_kde_plasma_window_management*, std::uint32_t) {}
void ignore_stacking(void*, org_kde_plasma_window_management*, wl_array*) {}
void ignore_stacking_uuids(void*, org_kde_plasma_window_management*, const char*) {}
void ignore_text(void*, org_kde_plasma_window*, const char*) {}
void ignore_int(void*, org_kde_plasma_window*, std::int32_t) {}
void ignore_uint(void*, org_kde_plasma_window*, std::uint32_t) {}
void ignore_event(void*, org_kde_plasma_window*) {}
void ignore_parent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void ignore_geometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
void ignore_menu(void*, org_kde_plasma_window*, const char*, const char*) {}

}  // namespace

std::unique_ptr<PlasmaWindows> PlasmaWindows::bind(wl_display* display, const WaylandGlobal& global) {
  static const org_kde_plasma_window_management_listener listener = {
      &ignore_show_desktop, &PlasmaWindows::on_window, &ignore_stacking, &ignore_stacking_uuids,
      &PlasmaWindows::on_window_with_uuid,
  };
  std::uint32_t version = std::min(global.announced.version, toplevels::kPlasmaWindowManagementVersion);
  if (version < toplevels::kPlasmaWindowManagementMinVersion) return nullptr;
  wl_registry* registry = wl_display_get_registry(display);
  if (registry == nullptr) return nullptr;
  std::unique_ptr<PlasmaWindows> p(new PlasmaWindows(display));
  p->version_ = version;
  p->management_ = static_cast<org_kde_plasma_window_management*>(
      wl_registry_bind(registry, global.name, &org_kde_plasma_window_management_interface, version));
  wl_registry_destroy(registry);
  if (p->management_ == nullptr) return nullptr;
  org_kde_plasma_window_management_add_listener(p->management_, &listener, p.get());
  wl_display_flush(display);
  return p;
}

PlasmaWindows::~PlasmaWindows() {
  for (auto* window : windows_) org_kde_plasma_window_destroy(window);
  windows_.clear();
  if (management_ != nullptr) org_kde_plasma_window_management_destroy(management_);
  wl_display_flush(display_);
}

toplevels::ToplevelId PlasmaWindows::id_of(org_kde_plasma_window* window) {
  return static_cast<toplevels::ToplevelId>(reinterpret_cast<std::uintptr_t>(window));
}

void PlasmaWindows::track(org_kde_plasma_window* window) {
  static const org_kde_plasma_window_listener listener = {
      &ignore_text,          &PlasmaWindows::on_app_id, &PlasmaWindows::on_state, &ignore_int,
      &ignore_text,          &PlasmaWindows::on_unmapped, &ignore_event,        &ignore_parent,
      &ignore_geometry,      &ignore_event,             &ignore_uint,            &ignore_text,
      &ignore_text,          &ignore_menu,              &ignore_text,            &ignore_text,
      &ignore_text,
  };
  if (window == nullptr) return;
  windows_.insert(window);
  org_kde_plasma_window_add_listener(window, &listener, this);
  list_.created(id_of(window));
}

void PlasmaWindows::on_window(void* self, org_kde_plasma_window_management* management, std::uint32_t id) {
  auto* p = static_cast<PlasmaWindows*>(self);
  // From the version that names windows by uuid on, the uuid event announces each window.
  if (p->version_ >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION) return;
  p->track(org_kde_plasma_window_management_get_window(management, id));
}

void PlasmaWindows::on_window_with_uuid(void* self, org_kde_plasma_window_management* management, std::uint32_t,
                                        const char* uuid) {
  if (uuid == nullptr) return;
  static_cast<PlasmaWindows*>(self)->track(org_kde_plasma_window_management_get_window_by_uuid(management, uuid));
}

// Each event is a whole change of its own (the protocol has no batching), so it is committed at once.
void PlasmaWindows::on_app_id(void* self, org_kde_plasma_window* window, const char* app_id) {
  auto* p = static_cast<PlasmaWindows*>(self);
  p->list_.app_id(id_of(window), app_id != nullptr ? app_id : "");
  p->list_.done(id_of(window));
}

void PlasmaWindows::on_state(void* self, org_kde_plasma_window* window, std::uint32_t flags) {
  auto* p = static_cast<PlasmaWindows*>(self);
  std::vector<std::uint32_t> states;
  if ((flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0) states.push_back(kActivated);
  p->list_.states(id_of(window), states);
  p->list_.done(id_of(window));
}

void PlasmaWindows::on_unmapped(void* self, org_kde_plasma_window* window) {
  auto* p = static_cast<PlasmaWindows*>(self);
  p->list_.closed(id_of(window));
  p->windows_.erase(window);
  org_kde_plasma_window_destroy(window);
}

}  // namespace qorva::platform::gtk
