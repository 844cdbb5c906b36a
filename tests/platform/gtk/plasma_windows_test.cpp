// KWin's window list kept over a real Wayland connection, against a small compositor made of
// libwayland-server that speaks only KWin's window-management protocol. The compositor runs on a
// thread of its own; the test changes its windows through tasks run on that thread and then lets
// the client catch up with round trips.
#include "platform/gtk/wayland_toplevels.hpp"

#include "plasma-window-management-server-protocol.h"
#include "wayland_test_server.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace {

using qorva::platform::gtk::FrontmostApp;
using qorva::platform::gtk::testing::WaylandTestServer;
using qorva::platform::toplevels::FrontmostSource;

constexpr std::uint32_t kActive = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
constexpr std::uint32_t kMaximized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;

class FakeKWin {
 public:
  explicit FakeKWin(int version)
      : server_(
            [this, version](wl_display* display) {
              wl_global_create(display, &org_kde_plasma_window_management_interface, version, this, &FakeKWin::bind);
            },
            2) {}

  wl_display* client() { return server_.client(); }

  // Lets the client dispatch what the compositor sent and the compositor answer what the client
  // asked in turn (a window it asked for, with its details); every change below ends with it.
  void settle() { server_.settle(); }

  // Maps a window: announced by its uuid (and, as older compositors do, by its number too).
  void map(const std::string& uuid, const std::string& app_id, std::uint32_t state) {
    server_.run([&] {
      pending_[uuid] = {app_id, state};
      std::uint32_t number = ++numbers_;
      org_kde_plasma_window_management_send_window(manager_, number);
      org_kde_plasma_window_management_send_window_with_uuid(manager_, number, uuid.c_str());
    });
  }

  void set_state(const std::string& uuid, std::uint32_t state) {
    server_.run([&] { org_kde_plasma_window_send_state_changed(windows_.at(uuid), state); });
  }

  void unmap(const std::string& uuid) {
    server_.run([&] {
      org_kde_plasma_window_send_unmapped(windows_.at(uuid));
      windows_.erase(uuid);
    });
  }

  // What the client asked for, read on the compositor's thread.
  int windows_asked() { return server_.query([&] { return windows_asked_; }); }
  int windows_destroyed() { return server_.query([&] { return windows_destroyed_; }); }
  bool bound() { return server_.query([&] { return manager_ != nullptr; }); }

 private:
  struct Pending {
    std::string app_id;
    std::uint32_t state = 0;
  };

  static void bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto* self = static_cast<FakeKWin*>(data);
    self->manager_ = wl_resource_create(client, &org_kde_plasma_window_management_interface,
                                        static_cast<int>(version), id);
    wl_resource_set_implementation(self->manager_, &kManagerRequests, self, nullptr);
  }

  static void on_get_window(wl_client* client, wl_resource* manager, std::uint32_t id, std::uint32_t) {
    // A window asked for by number only: this compositor answers with an empty one.
    auto* self = static_cast<FakeKWin*>(wl_resource_get_user_data(manager));
    self->windows_asked_++;
    wl_resource* window =
        wl_resource_create(client, &org_kde_plasma_window_interface, wl_resource_get_version(manager), id);
    wl_resource_set_implementation(window, &kWindowRequests, self, nullptr);
  }

  static void on_get_window_by_uuid(wl_client* client, wl_resource* manager, std::uint32_t id, const char* uuid) {
    auto* self = static_cast<FakeKWin*>(wl_resource_get_user_data(manager));
    self->windows_asked_++;
    wl_resource* window =
        wl_resource_create(client, &org_kde_plasma_window_interface, wl_resource_get_version(manager), id);
    wl_resource_set_implementation(window, &kWindowRequests, self, nullptr);
    auto it = self->pending_.find(uuid);
    if (it == self->pending_.end()) return;
    self->windows_[uuid] = window;
    org_kde_plasma_window_send_app_id_changed(window, it->second.app_id.c_str());
    org_kde_plasma_window_send_title_changed(window, (it->second.app_id + " window").c_str());
    org_kde_plasma_window_send_state_changed(window, it->second.state);
    org_kde_plasma_window_send_initial_state(window);
    self->pending_.erase(it);
  }

  static void on_window_destroy(wl_client*, wl_resource* window) {
    static_cast<FakeKWin*>(wl_resource_get_user_data(window))->windows_destroyed_++;
    wl_resource_destroy(window);
  }

  static void ignore(wl_client*, wl_resource*) {}
  static void ignore_uint(wl_client*, wl_resource*, std::uint32_t) {}
  static void ignore_uint2(wl_client*, wl_resource*, std::uint32_t, std::uint32_t) {}
  static void ignore_int(wl_client*, wl_resource*, std::int32_t) {}
  static void ignore_text(wl_client*, wl_resource*, const char*) {}
  static void ignore_object(wl_client*, wl_resource*, wl_resource*) {}
  static void ignore_geometry(wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t) {}

  static constexpr struct org_kde_plasma_window_management_interface kManagerRequests = {
      &FakeKWin::ignore_uint, &FakeKWin::on_get_window, &FakeKWin::on_get_window_by_uuid};
  static constexpr struct org_kde_plasma_window_interface kWindowRequests = {
      &ignore_uint2, &ignore_uint, &ignore_geometry, &ignore_object, &ignore, &ignore, &ignore,
      &on_window_destroy, &ignore_int, &ignore_text, &ignore, &ignore_text, &ignore_text, &ignore_text,
      &ignore_object,
  };

  // Compositor thread only:
  wl_resource* manager_ = nullptr;
  std::map<std::string, Pending> pending_;
  std::map<std::string, wl_resource*> windows_;
  std::uint32_t numbers_ = 0;
  int windows_asked_ = 0;
  int windows_destroyed_ = 0;
  // Last: its thread starts once everything above is in place, and stops before any of it goes.
  WaylandTestServer server_;
};

TEST(PlasmaWindows, FollowsTheActiveWindowOfKWinsList) {
  FakeKWin kwin(16);
  FrontmostApp app = FrontmostApp::start_on_wayland(kwin.client(), nullptr, "com.qorva.hq");
  EXPECT_EQ(app.source(), FrontmostSource::plasma_window_management);
  kwin.settle();
  ASSERT_TRUE(kwin.bound());
  EXPECT_EQ(app.wayland_frontmost_app_name(), std::nullopt);

  // No installed desktop entry has these ids, so the app id itself is the name.
  kwin.map("{a}", "org.example.NoSuchEditor", kActive | kMaximized);
  EXPECT_EQ(app.wayland_frontmost_app_name(), "org.example.NoSuchEditor");
  // Each window is asked for once, by its uuid, though it was announced twice.
  EXPECT_EQ(kwin.windows_asked(), 1);

  kwin.map("{b}", "org.example.NoSuchBrowser", 0);
  EXPECT_EQ(app.wayland_frontmost_app_name(), "org.example.NoSuchEditor");
  kwin.set_state("{a}", kMaximized);
  kwin.set_state("{b}", kActive);
  EXPECT_EQ(app.wayland_frontmost_app_name(), "org.example.NoSuchBrowser");

  // An unmapped window leaves the list and is let go of.
  kwin.unmap("{b}");
  EXPECT_EQ(app.wayland_frontmost_app_name(), std::nullopt);
  EXPECT_EQ(kwin.windows_destroyed(), 1);
  kwin.set_state("{a}", kActive);
  EXPECT_EQ(app.wayland_frontmost_app_name(), "org.example.NoSuchEditor");
}

TEST(PlasmaWindows, AVersionThatCannotLetGoOfOneWindowIsNotUsed) {
  FakeKWin kwin(3);
  FrontmostApp app = FrontmostApp::start_on_wayland(kwin.client(), nullptr, "com.qorva.hq");
  EXPECT_EQ(app.source(), FrontmostSource::none);
  kwin.settle();
  EXPECT_FALSE(kwin.bound());
}

}  // namespace
