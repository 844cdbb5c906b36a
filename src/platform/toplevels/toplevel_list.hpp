// The toplevel windows a compositor lists to a client, kept as that client sees them.
//
// A compositor describes each toplevel with a stream of events: it is created, then its app id,
// title and states arrive, and a `done` makes the changes since the previous `done` visible at
// once; `closed` ends it. ToplevelList holds the pending changes apart until `done` and answers
// which committed toplevel is activated, i.e. frontmost.
//
// Not thread-safe: one thread feeds it and reads it (the GTK main thread).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qorva::platform::toplevels {

// Identifies one toplevel while it is listed; the listener layer chooses the values.
using ToplevelId = std::uint64_t;

// The state values of the foreign-toplevel protocol (its `state` enum).
enum class ToplevelStateValue : std::uint32_t { maximized = 0, minimized = 1, activated = 2, fullscreen = 3 };

struct ToplevelInfo {
  std::string app_id;
  std::string title;
  bool activated = false;
  bool minimized = false;

  friend bool operator==(const ToplevelInfo&, const ToplevelInfo&) = default;
};

class ToplevelList {
 public:
  // Event handlers. Events for a toplevel that was never created, or has been closed, are ignored.
  void created(ToplevelId id);
  void app_id(ToplevelId id, std::string_view app_id);
  void title(ToplevelId id, std::string_view title);
  // The full set of states the toplevel now has; values this list does not know are skipped.
  void states(ToplevelId id, std::span<const std::uint32_t> values);
  void done(ToplevelId id);
  void closed(ToplevelId id);
  // The compositor stopped listing toplevels (or the connection ended): everything is forgotten.
  void clear();

  // The committed state of a toplevel; none before its first `done` or after `closed`.
  std::optional<ToplevelInfo> committed(ToplevelId id) const;

  // The frontmost toplevel: among the committed toplevels in the activated state, the one whose
  // activation was committed last. None when no toplevel is activated.
  std::optional<ToplevelId> frontmost() const;
  // The frontmost toplevel's app id; none when there is no frontmost toplevel.
  std::optional<std::string> frontmost_app_id() const;

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    ToplevelInfo pending;
    std::optional<ToplevelInfo> committed;
    std::uint64_t activated_at = 0;  // order of the commit that activated it; 0 while not activated
  };
  Entry* find(ToplevelId id);

  std::map<ToplevelId, Entry> entries_;
  std::uint64_t activation_counter_ = 0;
};

}  // namespace qorva::platform::toplevels
