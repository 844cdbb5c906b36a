// Forming a focus session from the page's "start" request, and the rule that decides whether a
// new "start" replaces the stored session.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/build_settings.hpp"
#include "main/focus_session.hpp"
#include "main/navigation_policy.hpp"
#include "bridge_fixture.hpp"

namespace qorva {
namespace {

using testing::parse;

const std::string FOCUS = "https://" + std::string(config::SERVER_HOST) + "/__app/focus";

FocusSession formed(const std::string& query) { return form_focus_session(parse(FOCUS + "?op=start" + query)); }

TEST(FocusSessionForming, Defaults) {
  const FocusSession s = formed("");
  EXPECT_EQ(s.title, "your project");
  EXPECT_TRUE(s.apps.empty());
  EXPECT_EQ(s.checkin_minutes, 0u);
  EXPECT_EQ(s.after_minutes, 1u);
}

TEST(FocusSessionForming, Title) {
  struct Case {
    std::string query;
    std::string title;
  };
  const std::string letters100(100, 'a');
  const Case cases[] = {
      {"&title=Thesis+draft", "Thesis draft"},
      {"&title=" + letters100, std::string(80, 'a')},
      {"&title=a%0Ab", "ab"},                                  // a line feed is removed
      {"&title=%0A%09" + std::string(80, 'b') + "c", std::string(80, 'b')},  // removed ones don't count
      {"&title=%C2%85x%C2%9Fy%7Fz", "xyz"},                    // C1 controls and DEL too
      {"&title=++Essay++", "  Essay  "},                       // surrounding spaces are kept
      {"&title=+++", "your project"},
      {"&title=%01%02%1F", "your project"},
      {"&title=%E3%80%80%C2%A0", "your project"},              // Unicode white space only
      {"&title=" + std::string(80, '+') + "letters", "your project"},  // cut before the blank test
      {"&title=", "your project"},
      {"&title=%E2%80%8B", "\u200B"},                          // U+200B is not white space
      {"&title=" + [] { std::string s; for (int i = 0; i < 90; ++i) s += "%C3%A9"; return s; }(),
       [] { std::string s; for (int i = 0; i < 80; ++i) s += "\u00E9"; return s; }()},  // characters, not bytes
      {"&title=%FFok", "\uFFFDok"},
      {"&title=first&title=second", "first"},
  };
  for (const auto& c : cases) EXPECT_EQ(formed(c.query).title, c.title) << c.query;
}

TEST(FocusSessionForming, Apps) {
  struct Case {
    std::string query;
    std::vector<std::string> apps;
  };
  std::string forty;
  std::vector<std::string> first30;
  for (int i = 0; i < 40; ++i) {
    forty += (i ? "%7C" : "") + std::string("app") + std::to_string(i);
    if (i < 30) first30.push_back("app" + std::to_string(i));
  }
  const Case cases[] = {
      {"&apps=Slack%7C+%7CMAIL%7C%7Cx", {"slack", "mail", "x"}},
      {"&apps=" + std::string(60, 'A'), {std::string(60, 'a')}},
      {"&apps=" + std::string(61, 'a') + "%7Cok", {"ok"}},
      // "İ" is 2 bytes and lower-cases to 3: the length counts after lower-casing.
      {"&apps=%C4%B0" + std::string(58, 'a'), {}},
      {"&apps=%C4%B0" + std::string(57, 'a'), {"i\u0307" + std::string(57, 'a')}},
      {"&apps=%CE%9F%CE%94%CE%9F%CE%A3", {"\u03BF\u03B4\u03BF\u03C2"}},  // final sigma
      {"&apps=+%E3%80%80Zoom%09+", {"zoom"}},
      {"&apps=a%7Ca%7CA", {"a", "a", "a"}},           // duplicates kept, in order
      {"&apps=" + forty, first30},
      {"&apps=%7C%7C%7C", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(formed(c.query).apps, c.apps) << c.query;
}

TEST(FocusSessionForming, Minutes) {
  struct Case {
    std::string query;
    std::uint64_t checkin;
    std::uint64_t after;
  };
  const Case cases[] = {
      {"&checkin=300&after=90", 240, 60},
      {"&checkin=%2B15&after=0", 15, 1},
      {"&checkin=007&after=5", 7, 5},
      {"&checkin=+15&after=-5", 0, 1},
      {"&checkin=&after=", 0, 1},
      {"&checkin=123456789012345678901", 0, 1},
      {"&checkin=0&after=60", 0, 60},
  };
  for (const auto& c : cases) {
    const FocusSession s = formed(c.query);
    EXPECT_EQ(s.checkin_minutes, c.checkin) << c.query;
    EXPECT_EQ(s.after_minutes, c.after) << c.query;
  }
}

class FocusSessionReplacement : public ::testing::Test {
 protected:
  bool navigate(const std::string& query) { return on_main_navigation(harness_.app(), parse(FOCUS + query)); }
  platform::TimePoint started_at() const { return copy_active_focus_session().value().started_at; }
  void tick() { harness_.backend().advance(std::chrono::minutes(1)); }

  platform::headless::Harness harness_ = testing::start_bridge_app();
};

TEST_F(FocusSessionReplacement, SameStartKeepsTheClockAnyChangeRestartsIt) {
  const std::string start = "?op=start&title=Essay&apps=Slack%7CMail&checkin=30&after=5";
  EXPECT_FALSE(navigate(start));
  const auto first = started_at();
  EXPECT_EQ(first, platform::monotonic_now(harness_.app()));

  tick();
  EXPECT_FALSE(navigate(start + "&extra=1"));  // pairs that are not read don't matter
  EXPECT_EQ(started_at(), first);
  tick();
  EXPECT_FALSE(navigate("?op=start&title=Essay&apps=+slack+%7CMAIL&checkin=30&after=5"));  // forms equal
  EXPECT_EQ(started_at(), first);

  struct Change {
    std::string query;
  };
  const Change changes[] = {
      {"?op=start&title=Essay&apps=Mail%7CSlack&checkin=30&after=5"},  // same apps, other order
      {"?op=start&title=Essay+&apps=Mail%7CSlack&checkin=30&after=5"},
      {"?op=start&title=Essay+&apps=Mail%7CSlack%7CSlack&checkin=30&after=5"},
      {"?op=start&title=Essay+&apps=Mail%7CSlack%7CSlack&checkin=31&after=5"},
      {"?op=start&title=Essay+&apps=Mail%7CSlack%7CSlack&checkin=31&after=6"},
  };
  for (const auto& c : changes) {
    tick();
    const auto before = started_at();
    EXPECT_FALSE(navigate(c.query));
    EXPECT_GT(started_at(), before) << c.query;
    EXPECT_EQ(started_at(), platform::monotonic_now(harness_.app())) << c.query;
  }

  // A stop followed by the same start starts a new session.
  const auto last = started_at();
  tick();
  EXPECT_FALSE(navigate("?op=stop"));
  EXPECT_FALSE(copy_active_focus_session());
  EXPECT_FALSE(navigate(changes[4].query));
  EXPECT_GT(started_at(), last);
}

}  // namespace
}  // namespace qorva
