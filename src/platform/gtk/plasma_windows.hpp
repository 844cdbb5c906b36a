// The window list of KWin's window-management protocol, which KWin announces only to clients whose
// installed desktop entry asks for it (X-KDE-Wayland-Interfaces) and names the client's executable
// by its absolute path. Kept as a ToplevelList: each window's app id and its active state.
//
// Its objects live on the connection's default event queue, so whoever dispatches that queue
// (GTK's event source, on the main thread) keeps the list up to date.
#pragma once

#include "platform/toplevels/toplevel_list.hpp"

#include <cstdint>
#include <memory>
#include <set>

struct wl_display;
struct org_kde_plasma_window_management;
struct org_kde_plasma_window;

namespace qorva::platform::gtk {

struct WaylandGlobal;

class PlasmaWindows {
 public:
  // Binds the window management announced as `global` (at most the version this program speaks).
  static std::unique_ptr<PlasmaWindows> bind(wl_display* display, const WaylandGlobal& global);
  ~PlasmaWindows();
  PlasmaWindows(const PlasmaWindows&) = delete;
  PlasmaWindows& operator=(const PlasmaWindows&) = delete;

  const toplevels::ToplevelList& list() const { return list_; }

 private:
  explicit PlasmaWindows(wl_display* display) : display_(display) {}
  static toplevels::ToplevelId id_of(org_kde_plasma_window* window);
  void track(org_kde_plasma_window* window);

  static void on_window(void* self, org_kde_plasma_window_management*, std::uint32_t id);
  static void on_window_with_uuid(void* self, org_kde_plasma_window_management*, std::uint32_t id, const char* uuid);
  static void on_app_id(void* self, org_kde_plasma_window* window, const char* app_id);
  static void on_state(void* self, org_kde_plasma_window* window, std::uint32_t flags);
  static void on_unmapped(void* self, org_kde_plasma_window* window);

  wl_display* display_;
  org_kde_plasma_window_management* management_ = nullptr;
  std::uint32_t version_ = 0;
  std::set<org_kde_plasma_window*> windows_;
  toplevels::ToplevelList list_;
};

}  // namespace qorva::platform::gtk
