// The main thread and its call queue: work posted from any thread runs on the default GLib main
// context, in the order it was posted.
//
// Any thread may post work or call call_on_main_thread. bind() runs on the main thread before the
// event loop starts.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "platform/platform.hpp"

namespace qorva::platform::gtk {

class MainThread {
 public:
  // The calling thread becomes the main thread.
  void bind() { id_ = std::this_thread::get_id(); }
  bool is_current() const { return std::this_thread::get_id() == id_; }

  // Queues `task` on the main context; it runs once the loop gets to it. An exception it throws
  // is reported on the standard error stream and dropped.
  [[nodiscard]] VoidResult post(std::function<void()> task);

  // Runs `fn` on the main thread and waits for its answer (T is a Result). Must not be called on
  // the main thread itself: the answer would never come.
  template <class T, class F>
  [[nodiscard]] T call_on_main_thread(F fn) {
    try {
      auto promise = std::make_shared<std::promise<T>>();
      auto future = promise->get_future();
      auto posted = post([promise, f = std::move(fn)]() mutable {
        try {
          promise->set_value(f());
        } catch (const std::exception& e) {
          promise->set_value(make_error(e.what()));
        }
      });
      if (!posted) return std::unexpected(posted.error());
      return future.get();
    } catch (const std::exception& e) {
      return make_error(e.what());
    }
  }

 private:
  std::thread::id id_ = std::this_thread::get_id();
};

}  // namespace qorva::platform::gtk
