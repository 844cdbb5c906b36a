// Application events: the listeners the program registers by event name, and the delivery of an
// event's payload to them.
//
// Any thread. Handlers run on the thread that emits, outside the registry's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qorva::platform {

// The event a deep link that arrives while the program runs is delivered as; its payload is a
// JSON array of the URLs' texts.
inline constexpr std::string_view DEEP_LINK_EVENT = "deep-link://new-url";

class AppEventListeners {
 public:
  using Handler = std::function<void(std::string_view payload)>;

  // Registers `handler` for `event`; the answer identifies the registration (never 0).
  std::uint64_t listen(std::string_view event, Handler handler);
  // Gives `payload` to every handler of `event`, in the order they were registered. A handler
  // that throws is reported through `report` and the others still run.
  void emit(std::string_view event, std::string_view payload,
            const std::function<void(std::string_view)>& report);
  // Drops every registration.
  void clear();

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    Handler handler;
  };
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t last_id_ = 0;
};

}  // namespace qorva::platform
