/*
 * Chooses where the frontmost application is read from and keeps that source readable.
 * read_wayland_globals lists the compositor's globals on a private queue. start_on_wayland passes
 * them to choose_frontmost_source and then binds only the chosen source: the wlroots
 * foreign-toplevel manager, Plasma window management (which falls back to the KWin script when a
 * bus is connected), or the KWin script. When a bind fails the source becomes none.
 * WaylandToplevels turns each handle's events into ToplevelList updates keyed by the handle's
 * address and frees the handles on close, on finish or at destruction.
 */
#include "platform/gtk/wayland_toplevels.hpp"

#include "platform/gtk/desktop_entry_name.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <gdk/wayland/gdkwayland.h>
#include <gdk/x11/gdkx.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace qorva::platform::gtk {
namespace {

// Each announced global is appended with its registry name; a null interface is stored as an empty
// string.
void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto* globals = static_cast<std::vector<WaylandGlobal>*>(data);
  globals->push_back(WaylandGlobal{name, toplevels::AnnouncedGlobal{interface != nullptr ? interface : "", version}});
}

void on_global_remove(void* data, wl_registry*, std::uint32_t name) {
  auto* globals = static_cast<std::vector<WaylandGlobal>*>(data);
  // A removed global is dropped by its registry name, so the list holds only globals still present
  // when the round trip ends.
  std::erase_if(*globals, [name](const WaylandGlobal& g) { return g.name == name; });
}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

void ignore_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void ignore_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

}  // namespace

std::vector<WaylandGlobal> read_wayland_globals(wl_display* display) {
  std::vector<WaylandGlobal> globals;
  wl_event_queue* queue = wl_display_create_queue(display);
  if (queue == nullptr) return globals;
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  if (wrapper == nullptr) {
    wl_event_queue_destroy(queue);
    return globals;
  }
  // The wrapper makes the registry created from it use the private queue; once the registry exists
  // the wrapper is no longer needed.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_registry* registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  if (registry != nullptr) {
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // One round trip delivers every global announced at bind time; on failure any partial list is
    // cleared rather than returned.
    if (wl_display_roundtrip_queue(display, queue) < 0) globals.clear();
    wl_registry_destroy(registry);
  }
  wl_event_queue_destroy(queue);
  return globals;
}

std::unique_ptr<WaylandToplevels> WaylandToplevels::bind(wl_display* display, const WaylandGlobal& global) {
  static const zwlr_foreign_toplevel_manager_v1_listener manager_listener = {
      &WaylandToplevels::on_toplevel,
      &WaylandToplevels::on_finished,
  };
  // The lower of the announced and the supported version is bound; for example, if the compositor
  // announces 3 and kForeignToplevelManagerVersion is 2, version 2 is used. A zero version is
  // refused.
  std::uint32_t version = std::min(global.announced.version, toplevels::kForeignToplevelManagerVersion);
  if (version == 0) return nullptr;
  // The registry bound on the default queue: the manager and every handle it announces live there.
  wl_registry* registry = wl_display_get_registry(display);
  if (registry == nullptr) return nullptr;
  std::unique_ptr<WaylandToplevels> t(new WaylandToplevels(display));
  t->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      wl_registry_bind(registry, global.name, &zwlr_foreign_toplevel_manager_v1_interface, version));
  // Destroying the registry proxy leaves the manager bound through it alive.
  wl_registry_destroy(registry);
  if (t->manager_ == nullptr) return nullptr;
  zwlr_foreign_toplevel_manager_v1_add_listener(t->manager_, &manager_listener, t.get());
  // The flush sends the bind request now rather than at GTK's next dispatch.
  wl_display_flush(display);
  return t;
}

WaylandToplevels::~WaylandToplevels() {
  // Handles are freed before the manager. stop asks the compositor to end the list, and the final
  // flush sends those requests before the program goes on.
  forget_all();
  if (manager_ != nullptr) {
    zwlr_foreign_toplevel_manager_v1_stop(manager_);
    zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    manager_ = nullptr;
  }
  wl_display_flush(display_);
}

toplevels::ToplevelId WaylandToplevels::id_of(zwlr_foreign_toplevel_handle_v1* handle) {
  // The handle's address is its id: unique while the handle lives, and open to reuse after
  // on_closed frees it.
  return static_cast<toplevels::ToplevelId>(reinterpret_cast<std::uintptr_t>(handle));
}

void WaylandToplevels::forget_all() {
  for (auto* handle : handles_) zwlr_foreign_toplevel_handle_v1_destroy(handle);
  handles_.clear();
  list_.clear();
}

void WaylandToplevels::on_toplevel(void* self, zwlr_foreign_toplevel_manager_v1*,
                                   zwlr_foreign_toplevel_handle_v1* handle) {
  static const zwlr_foreign_toplevel_handle_v1_listener handle_listener = {
      &WaylandToplevels::on_title, &WaylandToplevels::on_app_id, &ignore_output,
      &ignore_output,              &WaylandToplevels::on_state,  &WaylandToplevels::on_done,
      &WaylandToplevels::on_closed, &ignore_parent,
  };
  auto* t = static_cast<WaylandToplevels*>(self);
  if (handle == nullptr) return;
  // The handle is recorded so forget_all can free it. Its title, app id and states arrive in later
  // events, ending with on_done.
  t->handles_.insert(handle);
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handle_listener, t);
  t->list_.created(id_of(handle));
}

void WaylandToplevels::on_finished(void* self, zwlr_foreign_toplevel_manager_v1* manager) {
  auto* t = static_cast<WaylandToplevels*>(self);
  // The compositor has destroyed the manager on its side; only our proxy is left to free.
  t->forget_all();
  // manager_ is cleared so the destructor skips stop and destroy, and listening() turns false.
  zwlr_foreign_toplevel_manager_v1_destroy(manager);
  t->manager_ = nullptr;
}

void WaylandToplevels::on_title(void* self, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
  static_cast<WaylandToplevels*>(self)->list_.title(id_of(handle), title != nullptr ? title : "");
}

void WaylandToplevels::on_app_id(void* self, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id) {
  static_cast<WaylandToplevels*>(self)->list_.app_id(id_of(handle), app_id != nullptr ? app_id : "");
}

void WaylandToplevels::on_state(void* self, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
  std::vector<std::uint32_t> values;
  if (states != nullptr && states->data != nullptr) {
    // The array is read as whole 32-bit values and any trailing bytes are dropped; for example, a
    // size of 10 gives two values. Null data gives an empty state list.
    values.resize(states->size / sizeof(std::uint32_t));
    std::memcpy(values.data(), states->data, values.size() * sizeof(std::uint32_t));
  }
  static_cast<WaylandToplevels*>(self)->list_.states(id_of(handle), values);
}

void WaylandToplevels::on_done(void* self, zwlr_foreign_toplevel_handle_v1* handle) {
  static_cast<WaylandToplevels*>(self)->list_.done(id_of(handle));
}

void WaylandToplevels::on_closed(void* self, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* t = static_cast<WaylandToplevels*>(self);
  // The list learns of the close before the handle is removed from handles_ and freed, so
  // forget_all never frees it a second time.
  t->list_.closed(id_of(handle));
  t->handles_.erase(handle);
  zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

FrontmostApp FrontmostApp::start(GdkDisplay* display, GDBusConnection* bus, std::string_view identifier) {
  FrontmostApp app;
  if (display == nullptr) return app;
  // On X11 nothing is bound here; the choice is made with no globals and an empty bus description.
  if (GDK_IS_X11_DISPLAY(display)) {
    app.source_ = toplevels::choose_frontmost_source(toplevels::DisplayKind::x11, {}, {});
    return app;
  }
  if (!GDK_IS_WAYLAND_DISPLAY(display)) return app;
  return start_on_wayland(gdk_wayland_display_get_wl_display(GDK_WAYLAND_DISPLAY(display)), bus, identifier);
}

FrontmostApp FrontmostApp::start_on_wayland(wl_display* wl, GDBusConnection* bus, std::string_view identifier) {
  FrontmostApp app;
  if (wl == nullptr) return app;
  std::vector<WaylandGlobal> globals = read_wayland_globals(wl);
  std::vector<toplevels::AnnouncedGlobal> announced;
  for (const auto& g : globals) announced.push_back(g.announced);
  toplevels::SessionBus session_bus{.connected = bus != nullptr};
  auto source = toplevels::choose_frontmost_source(toplevels::DisplayKind::wayland, announced, session_bus);
  if (source == toplevels::FrontmostSource::wlr_foreign_toplevel) {
    for (const auto& g : globals) {
      // Only the first global with the manager's interface is tried. If that bind fails the source
      // becomes none, with no fallback to another source.
      if (g.announced.interface != toplevels::kForeignToplevelManagerInterface) continue;
      app.toplevels_ = WaylandToplevels::bind(wl, g);
      break;
    }
    if (app.toplevels_ == nullptr) source = toplevels::FrontmostSource::none;
  }
  if (source == toplevels::FrontmostSource::plasma_window_management) {
    for (const auto& g : globals) {
      if (g.announced.interface != toplevels::kPlasmaWindowManagementInterface) continue;
      app.plasma_ = PlasmaWindows::bind(wl, g);
      break;
    }
    // Announced but not usable: the script still works wherever KWin is on the bus.
    if (app.plasma_ == nullptr) {
      source = session_bus.connected ? toplevels::FrontmostSource::kwin_script : toplevels::FrontmostSource::none;
    }
  }
  if (source == toplevels::FrontmostSource::kwin_script) {
    app.kwin_ = KWinActiveWindow::start(bus, identifier);
    // A KWin script that cannot be started leaves no source.
    if (app.kwin_ == nullptr) source = toplevels::FrontmostSource::none;
  }
  app.source_ = source;
  return app;
}

void FrontmostApp::stop() {
  // Only the KWin source has anything outside the program to undo; with any other source this does
  // nothing.
  if (kwin_ != nullptr) kwin_->stop();
}

void FrontmostApp::wait_for_stop() {
  // As with stop, there is nothing to wait for unless the KWin script was started.
  if (kwin_ != nullptr) kwin_->wait_for_stop();
}

std::optional<std::string> FrontmostApp::wayland_frontmost_app_name() const {
  std::optional<std::string> app_id;
  // The sources are checked in this order, though start_on_wayland binds at most one of them.
  if (toplevels_ != nullptr) {
    app_id = toplevels_->list().frontmost_app_id();
  } else if (plasma_ != nullptr) {
    app_id = plasma_->list().frontmost_app_id();
  } else if (kwin_ != nullptr) {
    app_id = kwin_->active_key();
  }
  if (!app_id || app_id->empty()) return std::nullopt;
  // A missing or empty app id gives none. Otherwise the desktop entry's name is preferred, falling
  // back to the raw app id when no entry name is found.
  return desktop_entry_name(*app_id).value_or(*app_id);
}

}  // namespace qorva::platform::gtk
