#include "platform/toplevels/toplevel_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using qorva::platform::toplevels::ToplevelId;
using qorva::platform::toplevels::ToplevelInfo;
using qorva::platform::toplevels::ToplevelList;

enum class Kind { created, app_id, title, states, done, closed, clear };

struct Event {
  Kind kind;
  ToplevelId id = 0;
  std::string text{};
  std::vector<std::uint32_t> states{};
};

constexpr std::uint32_t kMaximized = 0;
constexpr std::uint32_t kMinimized = 1;
constexpr std::uint32_t kActivated = 2;
constexpr std::uint32_t kFullscreen = 3;

Event created(ToplevelId id) { return {Kind::created, id}; }
Event app(ToplevelId id, std::string a) { return {Kind::app_id, id, std::move(a)}; }
Event title(ToplevelId id, std::string t) { return {Kind::title, id, std::move(t)}; }
Event states(ToplevelId id, std::vector<std::uint32_t> s) { return {Kind::states, id, {}, std::move(s)}; }
Event done(ToplevelId id) { return {Kind::done, id}; }
Event closed(ToplevelId id) { return {Kind::closed, id}; }
Event clear() { return {Kind::clear}; }

void apply(ToplevelList& list, const Event& e) {
  switch (e.kind) {
    case Kind::created: list.created(e.id); break;
    case Kind::app_id: list.app_id(e.id, e.text); break;
    case Kind::title: list.title(e.id, e.text); break;
    case Kind::states: list.states(e.id, e.states); break;
    case Kind::done: list.done(e.id); break;
    case Kind::closed: list.closed(e.id); break;
    case Kind::clear: list.clear(); break;
  }
}

// A toplevel announced as the compositor does on creation: details, then `done`.
std::vector<Event> announce(ToplevelId id, std::string app_id, std::vector<std::uint32_t> s) {
  return {created(id), title(id, app_id + " window"), app(id, app_id), states(id, std::move(s)), done(id)};
}

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  std::vector<Event> events;
  std::optional<std::string> frontmost_app_id;
  std::size_t listed;
};

TEST(ToplevelList, EventSequencesLeaveTheExpectedFrontmostToplevel) {
  const std::vector<Case> cases = {
      {"nothing listed", {}, std::nullopt, 0},
      {"created without being activated", announce(1, "org.example.Editor", {kMaximized}), std::nullopt, 1},
      {"created activated", announce(1, "org.example.Editor", {kActivated}), "org.example.Editor", 1},
      {"activated among other states", announce(1, "term", {kMaximized, kFullscreen, kActivated}), "term", 1},
      {"details before done are not visible",
       {created(1), app(1, "term"), states(1, {kActivated})}, std::nullopt, 1},
      {"activated later",
       announce(1, "term", {}) + std::vector<Event>{states(1, {kActivated}), done(1)}, "term", 1},
      {"a title change keeps it frontmost",
       announce(1, "term", {kActivated}) + std::vector<Event>{title(1, "~/src"), done(1)}, "term", 1},
      {"closed", announce(1, "term", {kActivated}) + std::vector<Event>{closed(1)}, std::nullopt, 0},
      {"activated then closed without a done",
       announce(1, "term", {}) + std::vector<Event>{states(1, {kActivated}), closed(1)}, std::nullopt, 0},
      {"deactivated", announce(1, "term", {kActivated}) + std::vector<Event>{states(1, {}), done(1)}, std::nullopt, 1},
      {"two toplevels swap activation, old one deactivated first",
       announce(1, "term", {kActivated}) + announce(2, "browser", {}) +
           std::vector<Event>{states(1, {}), done(1), states(2, {kActivated}), done(2)},
       "browser", 2},
      {"two toplevels swap activation, new one activated first",
       announce(1, "term", {kActivated}) + announce(2, "browser", {}) +
           std::vector<Event>{states(2, {kActivated}), done(2), states(1, {}), done(1)},
       "browser", 2},
      {"swap back", announce(1, "term", {kActivated}) + announce(2, "browser", {}) +
           std::vector<Event>{states(2, {kActivated}), done(2), states(1, {}), done(1),
                              states(1, {kActivated}), done(1), states(2, {}), done(2)},
       "term", 2},
      {"frontmost closed while another is still activated falls back to it",
       announce(1, "term", {kActivated}) + announce(2, "browser", {kActivated}) + std::vector<Event>{closed(2)},
       "term", 1},
      {"a repeated activated state does not move it to the front",
       announce(1, "term", {kActivated}) + announce(2, "browser", {kActivated}) +
           std::vector<Event>{states(1, {kActivated, kMaximized}), done(1)},
       "browser", 2},
      {"minimized and activated counts as activated", announce(1, "term", {kMinimized, kActivated}), "term", 1},
      {"unknown state values are skipped", announce(1, "term", {7, 0xffffffffu, kActivated}), "term", 1},
      {"events for a toplevel never created are ignored",
       {app(9, "ghost"), states(9, {kActivated}), done(9)}, std::nullopt, 0},
      {"events after closed are ignored",
       announce(1, "term", {}) + std::vector<Event>{closed(1), states(1, {kActivated}), done(1)}, std::nullopt, 0},
      {"the list forgotten when the compositor stops",
       announce(1, "term", {kActivated}) + std::vector<Event>{clear()}, std::nullopt, 0},
      {"an empty app id is still the frontmost toplevel's", announce(1, "", {kActivated}), "", 1},
  };
  for (const auto& c : cases) {
    ToplevelList list;
    for (const auto& e : c.events) apply(list, e);
    EXPECT_EQ(list.frontmost_app_id(), c.frontmost_app_id) << c.name;
    EXPECT_EQ(list.size(), c.listed) << c.name;
  }
}

// Changes arriving before `done` stay invisible until it comes, then show together.
TEST(ToplevelList, ChangesBecomeVisibleTogetherAtDone) {
  ToplevelList list;
  for (const auto& e : announce(1, "old.app", {kActivated})) apply(list, e);
  list.app_id(1, "new.app");
  list.title(1, "new title");
  EXPECT_EQ(list.frontmost_app_id(), "old.app");
  EXPECT_EQ(list.committed(1), (ToplevelInfo{"old.app", "old.app window", true, false}));
  list.done(1);
  EXPECT_EQ(list.frontmost_app_id(), "new.app");
  EXPECT_EQ(list.committed(1), (ToplevelInfo{"new.app", "new title", true, false}));
  EXPECT_EQ(list.committed(2), std::nullopt);
}

}  // namespace
