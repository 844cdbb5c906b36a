// Desktop notifications over the freedesktop notification service (org.freedesktop.Notifications)
// on the session bus.
//
// Main thread only: the backend posts every call here through run_on_main_thread, so the D-Bus
// replies arrive on the default main context and no lock is needed. Every failure (no service, a
// refusal, a lost bus) is dropped: a notification is a best-effort hint.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace qorva::platform::gtk {

class Notifier {
 public:
  Notifier(std::string app_name, std::string desktop_entry);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // The session bus to speak on; nothing is sent yet. Safe to call once; later calls do nothing.
  void attach(GDBusConnection* connection);

  // Starts following the notification service's owner (a new owner may speak markup where the
  // old one did not). Safe to call once, after attach; later calls do nothing.
  void watch();

  // Hands one notification to the service. The body is escaped when the service reads markup.
  void post(std::string title, std::string body);

 private:
  enum class Capabilities { Unknown, Asking, Known };
  struct Pending {
    std::string title;
    std::string body;
  };

  void ask_capabilities();
  void send(const Pending& notification);
  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer self);
  static void on_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_name_vanished(GDBusConnection*, const gchar*, gpointer self);

  std::string app_name_;
  std::string desktop_entry_;
  GObjectPtr<GDBusConnection> connection_;
  GObjectPtr<GCancellable> cancellable_;  // cancels calls whose answers would reach a gone notifier
  guint watch_id_ = 0;
  Capabilities capabilities_ = Capabilities::Unknown;
  unsigned generation_ = 0;  // bumped when the owner changes, so a stale answer is dropped
  bool body_markup_ = false;
  std::vector<Pending> waiting_;  // posted while the capabilities were being asked
};

}  // namespace qorva::platform::gtk
