// A small in-process Wayland server for tests: a libwayland-server display whose event loop runs on
// a thread of its own, with one client connected to it over a socket pair. A test's fake compositor
// owns one, creates its globals before the thread starts, changes its state through tasks run on
// that thread, and lets the client catch up with round trips.
#pragma once

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace qorva::platform::gtk::testing {

class WaylandTestServer {
 public:
  // `make_globals` creates the server's globals on the calling thread, before the server's thread
  // starts (globals made while that thread runs the loop would race with it). `settle` waits for
  // `roundtrips` round trips: one lets the client dispatch everything sent before; a second lets
  // the server also answer what the client asked for in turn.
  WaylandTestServer(const std::function<void(wl_display*)>& make_globals, int roundtrips)
      : roundtrips_(roundtrips) {
    display_ = wl_display_create();
    loop_ = wl_display_get_event_loop(display_);
    make_globals(display_);
    tasks_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wl_event_loop_add_fd(loop_, tasks_fd_, WL_EVENT_READABLE, &WaylandTestServer::run_tasks, this);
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

  WaylandTestServer(const WaylandTestServer&) = delete;
  WaylandTestServer& operator=(const WaylandTestServer&) = delete;

  ~WaylandTestServer() {
    stopping_ = true;
    thread_.join();
    wl_display_disconnect(client_);
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    close(tasks_fd_);
  }

  // The client's end of the connection.
  wl_display* client() { return client_; }

  // Runs `fn` on the server's thread, waits for it, then settles.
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

  void settle() {
    for (int i = 0; i < roundtrips_; ++i) ASSERT_GE(wl_display_roundtrip(client_), 0);
  }

  // What `f` returns, read on the server's thread (where the fake's state lives).
  template <class F>
  std::invoke_result_t<F&> query(F f) {
    std::invoke_result_t<F&> value{};
    run([&] { value = f(); });
    return value;
  }

 private:
  static int run_tasks(int fd, std::uint32_t, void* data) {
    auto* self = static_cast<WaylandTestServer*>(data);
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

  int roundtrips_;
  wl_display* display_ = nullptr;
  wl_event_loop* loop_ = nullptr;
  wl_display* client_ = nullptr;
  int tasks_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

}  // namespace qorva::platform::gtk::testing
