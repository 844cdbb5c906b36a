// The limit on reloading a page whose web process died, on a clock that the test moves.
#include "platform/gtk/crash_reload_limit.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace qorva::platform::gtk {
// Readable in failure messages.
void PrintTo(AfterCrash a, std::ostream* os) {
  *os << (a == AfterCrash::Reload ? "Reload" : a == AfterCrash::GiveUp ? "GiveUp" : "Nothing");
}
}  // namespace qorva::platform::gtk

namespace {

using qorva::platform::gtk::AfterCrash;
using qorva::platform::gtk::CrashReloadLimit;
using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace std::chrono_literals;

const CrashReloadLimit::Clock::time_point START(std::chrono::hours(1000));

constexpr AfterCrash R = AfterCrash::Reload;
constexpr AfterCrash G = AfterCrash::GiveUp;
constexpr AfterCrash N = AfterCrash::Nothing;

struct Case {
  const char* what;
  std::vector<milliseconds> crashes;  // since START, in order
  std::vector<AfterCrash> expected;
};

TEST(CrashReloadLimitTest, ThreeReloadsAMinuteThenOneGiveUpUntilTheOldestReloadIsAMinuteOld) {
  const Case cases[] = {
      {"a burst: three reloads, one give-up, then nothing", {0s, 0s, 0s, 0s, 0s, 0s}, {R, R, R, G, N, N}},
      {"crashes spread over minutes all reload", {0s, 30s, 60s, 90s, 120s, 150s}, {R, R, R, R, R, R}},
      {"a reload counts until it is exactly a minute old", {0s, 1s, 2s, 59999ms, 60s}, {R, R, R, G, R}},
      {"after the give-up, the next reload the window allows", {0s, 10s, 20s, 30s, 40s, 61s, 62s}, {R, R, R, G, N, R, G}},
      {"a reload after a give-up lets the next limit be said again", {0s, 0s, 0s, 0s, 70s, 70s, 70s, 70s},
       {R, R, R, G, R, R, R, G}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CrashReloadLimit limit;
    std::vector<AfterCrash> got;
    for (milliseconds at : c.crashes) got.push_back(limit.on_crash(START + at));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(CrashReloadLimitTest, TheLimitAndTheWindowAreSettings) {
  CrashReloadLimit limit(1, seconds(5));
  EXPECT_EQ(limit.on_crash(START), R);
  EXPECT_EQ(limit.on_crash(START + seconds(4)), G);
  EXPECT_EQ(limit.on_crash(START + seconds(5)), R);
}

}  // namespace
