// The frontmost application on Wayland desktops whose compositor lists its toplevel windows to
// clients (the wlroots foreign-toplevel protocol) or runs a script that reports them (KWin), and
// the choice, at start, of where the frontmost application is read from.
#pragma once

#include "platform/gtk/kwin_active_window.hpp"
#include "platform/gtk/plasma_windows.hpp"
#include "platform/toplevels/frontmost_source.hpp"
#include "platform/toplevels/toplevel_list.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct wl_array;
struct wl_display;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
typedef struct _GdkDisplay GdkDisplay;
typedef struct _GDBusConnection GDBusConnection;

namespace qorva::platform::gtk {

struct WaylandGlobal {
  std::uint32_t name = 0;  // the registry's name for it, used to bind it
  toplevels::AnnouncedGlobal announced;
};

// The globals the compositor announces on `display`, read with one round trip on a queue of its
// own, so nothing that GTK waits for on the connection is dispatched meanwhile. Empty when the
// round trip fails.
std::vector<WaylandGlobal> read_wayland_globals(wl_display* display);

// The toplevel list of one foreign-toplevel manager. Its objects live on the connection's default
// event queue, so whoever dispatches that queue (GTK's event source, on the main thread) keeps the
// list up to date; reading it costs no round trip.
class WaylandToplevels {
 public:
  // Binds the manager announced as `global` (at most the version this program speaks).
  static std::unique_ptr<WaylandToplevels> bind(wl_display* display, const WaylandGlobal& global);
  ~WaylandToplevels();
  WaylandToplevels(const WaylandToplevels&) = delete;
  WaylandToplevels& operator=(const WaylandToplevels&) = delete;

  const toplevels::ToplevelList& list() const { return list_; }
  // False once the compositor has said it lists no more toplevels.
  bool listening() const { return manager_ != nullptr; }

 private:
  explicit WaylandToplevels(wl_display* display) : display_(display) {}
  static toplevels::ToplevelId id_of(zwlr_foreign_toplevel_handle_v1* handle);
  void forget_all();

  // Listener entry points (the protocol's events).
  static void on_toplevel(void* self, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
  static void on_finished(void* self, zwlr_foreign_toplevel_manager_v1*);
  static void on_title(void* self, zwlr_foreign_toplevel_handle_v1* handle, const char* title);
  static void on_app_id(void* self, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id);
  static void on_state(void* self, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states);
  static void on_done(void* self, zwlr_foreign_toplevel_handle_v1* handle);
  static void on_closed(void* self, zwlr_foreign_toplevel_handle_v1* handle);

  wl_display* display_;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  std::set<zwlr_foreign_toplevel_handle_v1*> handles_;
  toplevels::ToplevelList list_;
};

// Where the workspace query reads the frontmost application from, chosen once from GTK's display.
class FrontmostApp {
 public:
  FrontmostApp() = default;
  // Looks at what the session offers: an X11 display keeps the window manager's active-window
  // property; on Wayland the compositor's globals decide, and a wlroots compositor's toplevel
  // list is kept from now on, as is KWin's window list where KWin grants it. Otherwise a KWin on
  // the session bus (`bus`, the program's connection; may be null), there now or coming later, is
  // handed a script that reports each activation. `identifier` names the program's object on the
  // bus and its script. Waits for nothing on the bus. Main thread, once GTK's display is open.
  static FrontmostApp start(GdkDisplay* display, GDBusConnection* bus, std::string_view identifier);
  // The Wayland half of start, on a connection whose default queue the caller dispatches.
  static FrontmostApp start_on_wayland(wl_display* display, GDBusConnection* bus, std::string_view identifier);

  // Ends what start began outside the program: KWin is asked to take the script out. At exit;
  // waits for nothing.
  void stop();
  // Waits, at most a second from stop, until KWin has taken the script out. Last thing before the
  // program exits or starts again.
  void wait_for_stop();

  toplevels::FrontmostSource source() const { return source_; }

  // For the Wayland sources: the activated toplevel's application, named by its desktop entry
  // (else its app id, or the key KWin's script reported). None when no toplevel is activated, its
  // app id is empty, or the source is not a Wayland one. Reads what the events left; main thread.
  std::optional<std::string> wayland_frontmost_app_name() const;

 private:
  toplevels::FrontmostSource source_ = toplevels::FrontmostSource::none;
  std::unique_ptr<WaylandToplevels> toplevels_;
  std::unique_ptr<PlasmaWindows> plasma_;
  std::unique_ptr<KWinActiveWindow> kwin_;
};

}  // namespace qorva::platform::gtk
