// The toplevel list kept over a real Wayland connection, against a small compositor made of
// libwayland-server that speaks only the foreign-toplevel protocol. The compositor runs on a
// thread of its own; the test changes its toplevels through tasks run on that thread and then
// waits for a round trip, after which the client has dispatched everything sent before.
#include "platform/gtk/wayland_toplevels.hpp"

#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"
#include "wayland_test_server.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qorva::platform::gtk::FrontmostApp;
using qorva::platform::gtk::read_wayland_globals;
using qorva::platform::gtk::testing::WaylandTestServer;
using qorva::platform::toplevels::FrontmostSource;

constexpr std::uint32_t kActivated = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
constexpr std::uint32_t kMaximized = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED;

class FakeCompositor {
 public:
  explicit FakeCompositor(bool offer_toplevels)
      : server_(
            [this, offer_toplevels](wl_display* display) {
              if (offer_toplevels) {
                wl_global_create(display, &zwlr_foreign_toplevel_manager_v1_interface, 3, this,
                                 &FakeCompositor::bind_manager);
              }
            },
            1) {}

  wl_display* client() { return server_.client(); }

  // Lets the client read and dispatch everything the compositor has sent so far; every change
  // below ends with it.
  void settle() { server_.settle(); }

  // Opens a toplevel and sends its details, ended by done; returns its index.
  std::size_t open(const std::string& app_id, std::vector<std::uint32_t> states) {
    std::size_t index = 0;
    server_.run([&] {
      wl_resource* handle = wl_resource_create(wl_resource_get_client(manager_), &zwlr_foreign_toplevel_handle_v1_interface,
                                               wl_resource_get_version(manager_), 0);
      wl_resource_set_implementation(handle, &kHandleRequests, this, &FakeCompositor::handle_gone);
      index = handles_.size();
      handles_.push_back(handle);
      zwlr_foreign_toplevel_manager_v1_send_toplevel(manager_, handle);
      zwlr_foreign_toplevel_handle_v1_send_title(handle, (app_id + " window").c_str());
      zwlr_foreign_toplevel_handle_v1_send_app_id(handle, app_id.c_str());
      send_states(handle, states);
      zwlr_foreign_toplevel_handle_v1_send_done(handle);
    });
    return index;
  }

  void set_states(std::size_t index, std::vector<std::uint32_t> states) {
    server_.run([&] {
      send_states(handles_.at(index), states);
      zwlr_foreign_toplevel_handle_v1_send_done(handles_.at(index));
    });
  }

  void close_toplevel(std::size_t index) {
    server_.run([&] { zwlr_foreign_toplevel_handle_v1_send_closed(handles_.at(index)); });
    settle();  // the client's destroy request, and the compositor's handling of it
  }

  void finish() {
    server_.run([&] {
      zwlr_foreign_toplevel_manager_v1_send_finished(manager_);
      wl_resource_destroy(manager_);
      manager_ = nullptr;
    });
    settle();  // the client's destroy requests for the handles it held
  }

  // What the client asked for, read on the compositor's thread.
  int destroyed_handles() { return server_.query([&] { return destroyed_handles_; }); }
  bool stop_received() { return server_.query([&] { return stop_received_; }); }
  bool manager_bound() { return server_.query([&] { return manager_ != nullptr; }); }

 private:
  static void send_states(wl_resource* handle, const std::vector<std::uint32_t>& states) {
    wl_array array;
    wl_array_init(&array);
    for (std::uint32_t s : states) *static_cast<std::uint32_t*>(wl_array_add(&array, sizeof s)) = s;
    zwlr_foreign_toplevel_handle_v1_send_state(handle, &array);
    wl_array_release(&array);
  }

  static void bind_manager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto* self = static_cast<FakeCompositor*>(data);
    self->manager_ = wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(self->manager_, &kManagerRequests, self, nullptr);
  }

  static void handle_gone(wl_resource*) {}
  static void on_stop(wl_client*, wl_resource* resource) {
    static_cast<FakeCompositor*>(wl_resource_get_user_data(resource))->stop_received_ = true;
  }
  static void ignore(wl_client*, wl_resource*) {}
  static void ignore_object(wl_client*, wl_resource*, wl_resource*) {}
  static void ignore_rectangle(wl_client*, wl_resource*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                               std::int32_t) {}
  static void on_handle_destroy(wl_client*, wl_resource* resource) {
    static_cast<FakeCompositor*>(wl_resource_get_user_data(resource))->destroyed_handles_++;
    wl_resource_destroy(resource);
  }

  static constexpr struct zwlr_foreign_toplevel_manager_v1_interface kManagerRequests = {&FakeCompositor::on_stop};
  static constexpr struct zwlr_foreign_toplevel_handle_v1_interface kHandleRequests = {
      &ignore, &ignore, &ignore, &ignore, &ignore_object, &ignore, &ignore_rectangle, &on_handle_destroy,
      &ignore_object, &ignore,
  };

  // Compositor thread only:
  wl_resource* manager_ = nullptr;
  std::vector<wl_resource*> handles_;
  int destroyed_handles_ = 0;
  bool stop_received_ = false;
  // Last: its thread starts once everything above is in place, and stops before any of it goes.
  WaylandTestServer server_;
};

TEST(WaylandToplevels, FollowsTheActivatedToplevelOverAConnection) {
  FakeCompositor compositor(true);
  auto globals = read_wayland_globals(compositor.client());
  ASSERT_EQ(globals.size(), 1u);
  EXPECT_EQ(globals[0].announced.interface, "zwlr_foreign_toplevel_manager_v1");
  EXPECT_EQ(globals[0].announced.version, 3u);

  auto app = std::make_unique<FrontmostApp>(FrontmostApp::start_on_wayland(compositor.client(), nullptr, "com.qorva.hq"));
  EXPECT_EQ(app->source(), FrontmostSource::wlr_foreign_toplevel);
  compositor.settle();
  ASSERT_TRUE(compositor.manager_bound());
  EXPECT_EQ(app->wayland_frontmost_app_name(), std::nullopt);

  // No installed desktop entry has these ids, so the app id itself is the name.
  std::size_t term = compositor.open("org.example.NoSuchTerminal", {kMaximized, kActivated});
  EXPECT_EQ(app->wayland_frontmost_app_name(), "org.example.NoSuchTerminal");

  std::size_t browser = compositor.open("org.example.NoSuchBrowser", {});
  EXPECT_EQ(app->wayland_frontmost_app_name(), "org.example.NoSuchTerminal");
  compositor.set_states(browser, {kActivated});
  compositor.set_states(term, {kMaximized});
  EXPECT_EQ(app->wayland_frontmost_app_name(), "org.example.NoSuchBrowser");

  compositor.close_toplevel(browser);
  EXPECT_EQ(app->wayland_frontmost_app_name(), std::nullopt);
  EXPECT_EQ(compositor.destroyed_handles(), 1);

  compositor.set_states(term, {kActivated});
  EXPECT_EQ(app->wayland_frontmost_app_name(), "org.example.NoSuchTerminal");

  // Dropping the list stops the manager and gives back the handle still open.
  app.reset();
  compositor.settle();
  EXPECT_TRUE(compositor.stop_received());
  EXPECT_EQ(compositor.destroyed_handles(), 2);
}

TEST(WaylandToplevels, ForgetsEverythingWhenTheCompositorFinishes) {
  FakeCompositor compositor(true);
  FrontmostApp app = FrontmostApp::start_on_wayland(compositor.client(), nullptr, "com.qorva.hq");
  compositor.settle();
  compositor.open("org.example.NoSuchTerminal", {kActivated});
  EXPECT_EQ(app.wayland_frontmost_app_name(), "org.example.NoSuchTerminal");
  compositor.finish();
  EXPECT_EQ(app.wayland_frontmost_app_name(), std::nullopt);
  EXPECT_EQ(compositor.destroyed_handles(), 1);
}

TEST(WaylandToplevels, NoSourceWhereTheCompositorDoesNotListToplevels) {
  FakeCompositor compositor(false);
  FrontmostApp app = FrontmostApp::start_on_wayland(compositor.client(), nullptr, "com.qorva.hq");
  EXPECT_EQ(app.source(), FrontmostSource::none);
  EXPECT_EQ(app.wayland_frontmost_app_name(), std::nullopt);
}

}  // namespace
