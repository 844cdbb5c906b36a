// The active window on KWin, as a script loaded into KWin reports it over the session bus.
//
// The program serves one method on its own bus connection; the script (see
// platform/toplevels/kwin_script.hpp) calls it on every activation. Only calls from the bus name
// that owns KWin's well-known name are believed: any other peer could claim any window is active.
// The last report is kept, so reading the active window costs nothing but a look at a member.
//
// Main thread only: the bus callbacks arrive on the main context of the thread that starts it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;
typedef struct _GVariantType GVariantType;
typedef struct _GError GError;

namespace qorva::platform::gtk {

class KWinActiveWindow {
 public:
  // KWin's well-known name on the session bus.
  static constexpr std::string_view kKWinBusName = "org.kde.KWin";

  // Serves the report method on `bus` and, whenever KWin's name gains an owner (now or later),
  // hands that KWin the script (written to a private file under the user's runtime folder) and
  // runs that script alone. Waits for nothing on the bus.
  // `identifier` names the program's files and its script inside KWin. None when the method
  // cannot be served or the program's bus name is not usable in a script.
  static std::unique_ptr<KWinActiveWindow> start(GDBusConnection* bus, std::string_view identifier);
  // Stops, and waits for KWin's answer, as stop and wait_for_stop do.
  ~KWinActiveWindow();
  KWinActiveWindow(const KWinActiveWindow&) = delete;
  KWinActiveWindow& operator=(const KWinActiveWindow&) = delete;

  // The active window's application key (desktop-file name, else resource class) as KWin last
  // reported it. None before the first report, while no window is active and while KWin is not on
  // the bus.
  const std::optional<std::string>& active_key() const { return key_; }

  // Stops serving the method, removes the script's file and asks KWin to take the script out,
  // without waiting for KWin's answer. For the end of the program; later calls do nothing.
  void stop();
  // Waits for KWin's answer to stop's request, at most until a second after stop (KWin may be
  // slow, stuck or gone). Runs nothing else of the program meanwhile. For the last moment before
  // the program exits or starts again; returns at once when nothing is outstanding.
  void wait_for_stop();

 private:
  struct Step;
  KWinActiveWindow();

  void kwin_appeared(std::string owner);
  void kwin_vanished();
  // Asks the current KWin; `then` runs with the reply or the error unless the call was overtaken
  // (the program stopped, or KWin left or was replaced meanwhile). Takes `parameters` if floating.
  void call(std::uint64_t generation, const char* path, const char* interface, const char* method,
            GVariant* parameters, const GVariantType* reply_type,
            std::function<void(GVariant* reply, const GError* error)> then);
  // Runs `then` after `ms` milliseconds unless overtaken; replaces a timer that is still pending.
  void after(std::uint64_t generation, unsigned ms, std::function<void()> then);
  void cancel_timer();
  void load(std::uint64_t generation);
  void load_script(std::uint64_t generation, int attempt);
  void run(std::uint64_t generation, int id);
  void on_report(const char* sender, GVariant* parameters, GDBusMethodInvocation* invocation);

  static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             void* self);

  struct Owned;  // the GLib objects held, each freed by its owner
  std::unique_ptr<Owned> owned_;
  unsigned registration_ = 0;
  unsigned watch_ = 0;
  bool stopped_ = false;
  bool stop_pending_ = false;  // KWin has not yet answered stop's request
  std::string plugin_name_;
  std::string script_folder_;
  std::string script_path_;
  std::string script_;
  std::string owner_;              // KWin's unique name while it is on the bus; empty otherwise
  std::uint64_t generation_ = 0;   // counts KWin's appearances; work for an older one is dropped
  std::optional<std::string> key_;
};

}  // namespace qorva::platform::gtk
