// The toplevel list kept over a real Wayland connection, against a small compositor made of
// libwayland-server that speaks only the foreign-toplevel protocol. The compositor runs on a
// thread of its own; the test changes its toplevels through tasks run on that thread and then
// waits for a round trip, after which the client has dispatched everything sent before.
#include "platform/gtk/wayland_toplevels.hpp"

#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qorva::platform::gtk::FrontmostApp;
using qorva::platform::gtk::read_wayland_globals;
using qorva::platform::toplevels::FrontmostSource;

constexpr std::uint32_t kActivated = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
constexpr std::uint32_t kMaximized = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED;

class FakeCompositor {
 public:
  explicit FakeCompositor(bool offer_toplevels) {
    display_ = wl_display_create();
    loop_ = wl_display_get_event_loop(display_);
    if (offer_toplevels) {
      wl_global_create(display_, &zwlr_foreign_toplevel_manager_v1_interface, 3, this, &FakeCompositor::bind_manager);
    }
    tasks_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wl_event_loop_add_fd(loop_, tasks_fd_, WL_EVENT_READABLE, &FakeCompositor::run_tasks, this);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    wl_client_create(display_, fds[0]);
    client_ = wl_display_connect_to_fd(fds[1]);
    thread_ = std::thread([this] {
      while (!stopping_) {
        wl_display_flush_clients(display_);
        wl_event_loop_dispatch(loop_, 20);
      }
    });
  }

  ~FakeCompositor() {
    stopping_ = true;
    thread_.join();
    wl_display_disconnect(client_);
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    close(tasks_fd_);
  }

  wl_display* client() { return client_; }

  // Runs `fn` on the compositor's thread, waits for it, then lets the client read and dispatch
  // everything the compositor has sent so far.
  void run(std::function<void()> fn) {
    std::promise<void> done;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back([&] {
        fn();
        done.set_value();
      });
    }
    std::uint64_t one = 1;
    if (write(tasks_fd_, &one, sizeof one) != sizeof one) std::abort();
    done.get_future().wait();
    settle();
  }

  void settle() { ASSERT_GE(wl_display_roundtrip(client_), 0); }

  // Opens a toplevel and sends its details, ended by done; returns its index.
  std::size_t open(const std::string& app_id, std::vector<std::uint32_t> states) {
    std::size_t index = 0;
    run([&] {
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
    run([&] {
      send_states(handles_.at(index), states);
      zwlr_foreign_toplevel_handle_v1_send_done(handles_.at(index));
    });
  }

  void close_toplevel(std::size_t index) {
    run([&] { zwlr_foreign_toplevel_handle_v1_send_closed(handles_.at(index)); });
    settle();  // the client's destroy request, and the compositor's handling of it
  }

  void finish() {
    run([&] {
      zwlr_foreign_toplevel_manager_v1_send_finished(manager_);
      wl_resource_destroy(manager_);
      manager_ = nullptr;
    });
    settle();  // the client's destroy requests for the handles it held
  }

  // What the client asked for, read on the compositor's thread.
  int destroyed_handles() { return query<int>([&] { return destroyed_handles_; }); }
  bool stop_received() { return query<bool>([&] { return stop_received_; }); }
  bool manager_bound() { return query<bool>([&] { return manager_ != nullptr; }); }

 private:
  template <class T, class F>
  T query(F f) {
    T value{};
    run([&] { value = f(); });
    return value;
  }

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

  static int run_tasks(int fd, std::uint32_t, void* data) {
    auto* self = static_cast<FakeCompositor*>(data);
    std::uint64_t count;
    (void)!read(fd, &count, sizeof count);
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(self->mutex_);
      tasks.swap(self->tasks_);
    }
    for (auto& t : tasks) t();
    return 0;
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

  wl_display* display_ = nullptr;
  wl_event_loop* loop_ = nullptr;
  wl_display* client_ = nullptr;
  int tasks_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  // Compositor thread only:
  wl_resource* manager_ = nullptr;
  std::vector<wl_resource*> handles_;
  int destroyed_handles_ = 0;
  bool stop_received_ = false;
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
