// The focus coach: check-ins and nudges on the fake clock, with a coach thread that sleeps on it.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge_fixture.hpp"
#include "main/focus_coach.hpp"
#include "main/focus_session.hpp"
#include "main/main_window.hpp"
#include "main/process_slots.hpp"
#include "platform/headless/headless.hpp"
#include "platform/threads.hpp"

namespace qorva {
namespace {

using namespace std::chrono_literals;
using Notification = std::pair<std::string, std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Notification check_in(const std::string& title, const std::string& duration) {
  return {"Still on " + title + "?", duration + " in. Nice going. Take a breath, then keep at it."};
}
Notification nudge(const std::string& title, const std::string& app) {
  return {"Back to " + title + "?", "You've been in " + app + " for a bit. No stress, just a gentle nudge."};
}

FocusSession session(std::string title, std::vector<std::string> apps, std::uint64_t checkin, std::uint64_t after) {
  FocusSession s;
  s.title = std::move(title);
  s.apps = std::move(apps);
  s.checkin_minutes = checkin;
  s.after_minutes = after;
  return s;
}

// A started application and a coach thread on it. The thread sleeps on the fake clock; every
// step waits until it has gone back to sleep, so the clock it saw is known.
class FocusCoach : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = platform::monotonic_now(app());
    ASSERT_TRUE(platform::spawn_detached_thread("focus-coach-test", [handle = app()] { run_focus_nudge_loop(handle); }));
    ASSERT_TRUE(asleep_after(1));
  }

  platform::headless::HeadlessBackend& backend() { return harness_.backend(); }
  const platform::AppHandle& app() { return harness_.app(); }
  std::size_t passes() { return backend().calls_named("sleep_for").size() - 1; }
  // Seconds of fake time since the coach started.
  long long now() {
    return std::chrono::duration_cast<std::chrono::seconds>(platform::monotonic_now(app()) - start_).count();
  }

  // Until the thread has made `sleeps` calls to sleep and sleeps in the last one; the main thread
  // answers questions meanwhile.
  bool asleep_after(std::size_t sleeps) {
    return backend().run_main_thread_until(
        [&] { return backend().calls_named("sleep_for").size() == sleeps && backend().blocked_threads() == 1; });
  }

  // One pass, with the main thread answering.
  void tick() {
    const std::size_t sleeps = passes() + 1;
    backend().advance(NUDGE_TICK);
    ASSERT_TRUE(asleep_after(sleeps + 1)) << "pass at " << now() << " s";
  }
  void ticks_until(long long seconds) {
    while (now() + 5 <= seconds) tick();
  }

  // One pass during which the main thread does not answer within two seconds.
  void tick_without_answer() {
    const std::size_t sleeps = passes() + 1;
    backend().advance(NUDGE_TICK);
    for (int i = 0; i < 10000 && !(backend().queued_main_thread_tasks() == 1 && backend().blocked_threads() == 1); ++i) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(backend().queued_main_thread_tasks(), 1u);
    backend().advance(MAIN_THREAD_QUERY_TIMEOUT);
    for (int i = 0; i < 10000 && !(backend().calls_named("sleep_for").size() == sleeps + 1 && backend().blocked_threads() == 1);
         ++i) {
      std::this_thread::sleep_for(1ms);
    }
    // The late answer finds nobody waiting.
    EXPECT_EQ(backend().drain_main_thread(), 1u);
  }

  void store(FocusSession s) { store_focus_session(app(), std::move(s)); }

  platform::headless::Harness harness_ = testing::start_bridge_app();
  platform::TimePoint start_;
};

TEST_F(FocusCoach, FirstPassAtFiveSecondsAndNothingWithoutChecksOrApps) {
  store(session("Essay", {}, 0, 1));
  backend().set_frontmost_app_name("Chat");
  EXPECT_EQ(passes(), 0u);
  backend().advance(NUDGE_TICK - 1ms);
  ASSERT_TRUE(backend().wait_until_sleepers_saw_advance());
  ASSERT_TRUE(backend().wait_for_blocked_threads(1));
  EXPECT_EQ(passes(), 0u);
  backend().advance(1ms);
  ASSERT_TRUE(asleep_after(2));
  ticks_until(600);
  EXPECT_EQ(passes(), 120u);
  for (const auto& call : backend().calls_named("sleep_for")) EXPECT_EQ(call.detail, "5000ms");
  EXPECT_THAT(backend().notifications(), IsEmpty());
  EXPECT_THAT(backend().calls_named("get_workspace_frontmost_app_name"), IsEmpty());
}

TEST_F(FocusCoach, CheckInsAreTimedFromThePassThatFirstSawTheSession) {
  // Passes come at 9, 14, 19, ... s; the session is stored at 4 s.
  backend().advance(4s);
  store(session("Essay", {}, 1, 1));
  tick();
  ASSERT_EQ(now(), 9);
  ticks_until(64);
  EXPECT_THAT(backend().notifications(), IsEmpty());
  tick();  // 69 s: a minute after the first pass that saw it; it has run 65 s
  EXPECT_THAT(backend().notifications(), ElementsAre(check_in("Essay", "1 minute")));
  ticks_until(124);
  EXPECT_EQ(backend().notifications().size(), 1u);
  tick();  // 129 s
  EXPECT_THAT(backend().notifications(), ElementsAre(check_in("Essay", "1 minute"), check_in("Essay", "2 minutes")));
  EXPECT_THAT(backend().calls_named("get_workspace_frontmost_app_name"), IsEmpty());
}

TEST_F(FocusCoach, OneNudgePerStayInAListedApplication) {
  store(session("Thesis", {"slack", "chat"}, 0, 1));
  backend().set_frontmost_app_name("Chatter");
  tick();  // 5 s: the stay begins
  ticks_until(60);
  EXPECT_THAT(backend().notifications(), IsEmpty());
  tick();  // 65 s
  EXPECT_THAT(backend().notifications(), ElementsAre(nudge("Thesis", "Chatter")));
  ticks_until(300);
  EXPECT_EQ(backend().notifications().size(), 1u);

  // An unlisted application ends the stay (a name that holds an entry further inside does not
  // match); coming back starts a new one.
  backend().set_frontmost_app_name("Webchat");
  tick();  // 305 s
  backend().set_frontmost_app_name("Chat");
  tick();  // 310 s: a new stay
  ticks_until(365);
  EXPECT_EQ(backend().notifications().size(), 1u);
  tick();  // 370 s
  EXPECT_THAT(backend().notifications(), ElementsAre(nudge("Thesis", "Chatter"), nudge("Thesis", "Chat")));

  // Switching between two listed applications starts a new stay at every switch.
  for (int i = 0; i < 40; ++i) {
    backend().set_frontmost_app_name(i % 2 ? "Slack" : "Chat");
    for (int j = 0; j < 6; ++j) tick();
  }
  EXPECT_EQ(backend().notifications().size(), 2u);
}

TEST_F(FocusCoach, NudgeShowsTheLowerCasedNameWithItsFirstCharacterUpperCased) {
  store(session("Code review", {"myapp"}, 0, 1));
  backend().set_frontmost_app_name("MyApp Pro");
  ticks_until(65);
  EXPECT_THAT(backend().notifications(), ElementsAre(nudge("Code review", "Myapp pro")));
}

TEST_F(FocusCoach, MainThreadThatDoesNotAnswerInTwoSecondsEndsTheStay) {
  store(session("Essay", {"chat"}, 0, 1));
  backend().set_frontmost_app_name("Chat");
  ticks_until(30);  // the stay began at 5 s
  tick_without_answer();
  ASSERT_EQ(now(), 37);
  // The next answer at 42 s begins a new stay, nudged a minute later.
  ticks_until(97);
  EXPECT_THAT(backend().notifications(), IsEmpty());
  tick();
  EXPECT_EQ(now(), 102);
  EXPECT_THAT(backend().notifications(), ElementsAre(nudge("Essay", "Chat")));
}

TEST_F(FocusCoach, RepeatedStartKeepsBothTimersAndAChangedOneRestartsThem) {
  struct Case {
    const char* name;
    FocusSession first;
    bool stop_first;
    FocusSession again;
    long long due;  // when the check-in and the nudge come, together, check-in first
  };
  const FocusSession essay = session("Essay", {"chat"}, 1, 1);
  const Case cases[] = {
      {"identical start", essay, false, essay, 65},
      {"another title", essay, false, session("Essay 2", {"chat"}, 1, 1), 95},
      {"another app list", essay, false, session("Essay", {"chat", "mail"}, 1, 1), 95},
      {"other numbers", session("Essay", {"chat"}, 2, 2), false, essay, 95},
      {"stop, then the same start", essay, true, essay, 95},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    empty_process_slots();
    harness_ = testing::start_bridge_app();
    SetUp();
    backend().set_frontmost_app_name("Chat");
    store(c.first);
    ticks_until(30);
    // Both timers began at the 5 s pass; the page starts again at 30 s.
    if (c.stop_first) clear_focus_session();
    store(c.again);
    while (backend().notifications().empty() && now() < 400) tick();
    EXPECT_EQ(now(), c.due);
    EXPECT_THAT(backend().notifications(), ElementsAre(check_in(c.again.title, "1 minute"), nudge(c.again.title, "Chat")));
  }
}

TEST(FocusCoachText, SessionDuration) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 minutes"},   {59, "0 minutes"},  {60, "1 minute"},   {119, "1 minute"}, {120, "2 minutes"},
      {3599, "59 minutes"}, {3600, "1h 0m"}, {3660, "1h 1m"}, {90000, "25h 0m"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_session_duration(seconds), text) << seconds;
}

TEST(FocusCoachText, AppMatchesOnlyAtTheStartOfTheName) {
  const std::vector<std::string> apps = {"slack", "chat"};
  EXPECT_TRUE(matches_focus_app("chat", apps));
  EXPECT_TRUE(matches_focus_app("chatter", apps));
  EXPECT_FALSE(matches_focus_app("webchat", apps));
  EXPECT_FALSE(matches_focus_app("cha", apps));
  EXPECT_FALSE(matches_focus_app("chat", {}));
}

TEST(FocusCoachText, CapitalizeFirstUpperCasesOneCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"myapp pro", "Myapp pro"},
      {"\xC3\x9F" "ig", "SSig"},                        // sharp s
      {"\xC3\xA9lan", "\xC3\x89lan"},                     // é
      {"\xC5\x89x", "\xCA\xBCNx"},                        // ŉ: two characters
      {"\xC7\x86z", "\xC7\x84z"},                         // dž: upper case, not title case
      {"1password", "1password"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(capitalize_first(text), expected) << text;
}

}  // namespace
}  // namespace qorva
