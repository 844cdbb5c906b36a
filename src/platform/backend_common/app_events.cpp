#include "platform/backend_common/app_events.hpp"

namespace qorva::platform {

std::uint64_t AppEventListeners::listen(std::string_view event, Handler handler) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = ++last_id_;
  listeners_.push_back(Listener{id, std::string(event), std::move(handler)});
  return id;
}

void AppEventListeners::emit(std::string_view event, std::string_view payload,
                             const std::function<void(std::string_view)>& report) {
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) {
      if (l.event == event) handlers.push_back(l.handler);
    }
  }
  for (auto& h : handlers) {
    try {
      h(payload);
    } catch (...) {
      if (report) report("an app-event handler ended with an exception");
    }
  }
}

void AppEventListeners::clear() {
  // Moved out under the lock and destroyed outside it: a handler's captures may call back in.
  std::vector<Listener> old;
  {
    std::lock_guard lock(mutex_);
    old.swap(listeners_);
  }
}

}  // namespace qorva::platform
