// An unbounded multi-producer, single-consumer channel.
//
// send_on_channel never blocks and fails only when the receiving end is gone. receive_blocking
// waits for the next value, or reports that the channel is empty and every sending end is gone.
// receive_with_deadline waits on the application's clock (so a fake clock drives it in tests).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <utility>

#include "platform/platform.hpp"

namespace qorva::platform {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

enum class ReceiveError { Timeout, Disconnected };

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
  Sender(const Sender& o) : state_(o.state_) { attach(); }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // false when the receiving end is gone (or this sender is empty).
  bool send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->cv.notify_one();
    return true;
  }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->cv.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    state_ = std::move(o.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // The next value; nullopt once the channel is empty and every sender is gone.
  std::optional<T> receive_blocking() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }

  [[nodiscard]] std::expected<T, ReceiveError> receive_with_deadline(const AppHandle& app, TimePoint deadline) {
    std::unique_lock lock(state_->mutex);
    app.backend().wait_until(lock, state_->cv, deadline,
                             [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (auto v = pop_locked()) return std::move(*v);
    return std::unexpected(state_->senders == 0 ? ReceiveError::Disconnected : ReceiveError::Timeout);
  }

 private:
  std::optional<T> pop_locked() {
    if (state_->queue.empty()) return std::nullopt;
    T v = std::move(state_->queue.front());
    state_->queue.pop_front();
    return v;
  }
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> create_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
bool send_on_channel(const Sender<T>& sender, T value) {
  return sender.send(std::move(value));
}
template <class T>
std::optional<T> receive_blocking(Receiver<T>& receiver) {
  return receiver.receive_blocking();
}
template <class T>
[[nodiscard]] std::expected<T, ReceiveError> receive_with_deadline(const AppHandle& app, Receiver<T>& receiver,
                                                                   TimePoint deadline) {
  return receiver.receive_with_deadline(app, deadline);
}

}  // namespace qorva::platform
