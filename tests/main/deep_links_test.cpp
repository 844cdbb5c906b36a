// Invite and sign-in deep links: which links open which page, the sign-in repeat window on the fake
// clock, and the payload of links opened while the program runs.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/app_configuration.hpp"
#include "config/build_settings.hpp"
#include "main/deep_links.hpp"
#include "main/process_slots.hpp"
#include "main/main_window.hpp"
#include "platform/headless/headless.hpp"

namespace qorva {
namespace {

using namespace std::chrono_literals;
using platform::headless::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 48 and 32 hex digits with both letter cases.
const std::string ID48 = "0123456789abcdef0123456789ABCDEF0123456789abcDEF";
const std::string ID48_OTHER(48, 'e');
const std::string N32 = "0123456789abcdefABCDEF0123456789";

std::optional<std::string> stored_auth_link() {
  std::lock_guard lock(last_auth_link.mutex);
  if (!last_auth_link.link) return std::nullopt;
  return last_auth_link.link->first;
}

// An application with the deep-link plugin and, unless asked otherwise, the main window "main" with
// its start page loaded; nothing else runs, so the recorded calls are the handlers' own.
Harness start(bool with_main_window = true) {
  empty_process_slots();
  auto configuration = config::build_app_configuration({});
  EXPECT_TRUE(configuration);
  auto builder = platform::create_shell_builder();
  platform::add_shell_plugin(builder, platform::deep_link_plugin());
  auto harness = Harness::start(std::move(builder), std::move(*configuration));
  EXPECT_TRUE(harness) << (harness ? "" : harness.error().message);
  if (with_main_window) {
    platform::WebviewWindowSettings settings;
    settings.label = "main";
    settings.start_url = url::parse_url(std::string(config::SERVER_ORIGIN) + "/app/?desktop=7").value();
    EXPECT_TRUE(platform::build_webview_window(harness->app(), std::move(settings)));
    harness->backend().drain_main_thread();
  }
  harness->backend().clear_calls();
  return std::move(*harness);
}

std::string app_page(std::string_view rest) { return std::string(config::SERVER_ORIGIN) + "/app/" + std::string(rest); }

std::vector<std::string> opened(std::string_view rest) {
  return {"navigate_webview main " + app_page(rest), "unminimize_window main", "show_window main",
          "focus_window main"};
}

const std::vector<std::string> FOCUS_ONLY = {"focus_window main"};

struct LinkCase {
  const char* name;
  std::string link;
  std::optional<std::string> page;  // what follows "/app/" in the page opened; none: nothing happens
};

TEST(DeepLinks, ExamplesAndBounds) {
  const LinkCase cases[] = {
      // invites
      {"invite of 48 hex digits", "qorva://join?invite=" + ID48, "?invite=" + ID48},
      {"invite of 47", "qorva://join?invite=" + ID48.substr(0, 47), std::nullopt},
      {"invite of 49", "qorva://join?invite=" + ID48 + "0", std::nullopt},
      {"invite with a letter that is not hex", "qorva://join?invite=" + ID48.substr(0, 47) + "g", std::nullopt},
      {"code of 6 on the other scheme", "velmarins://join?code=Ab3dE9", "?join=Ab3dE9"},
      {"code of 3", "qorva://join?code=abc", std::nullopt},
      {"code of 4", "qorva://join?code=abC4", "?join=abC4"},
      {"code of 16", "qorva://join?code=Ab3dEf7hIj2lMn9p", "?join=Ab3dEf7hIj2lMn9p"},
      {"code of 17", "qorva://join?code=Ab3dEf7hIj2lMn9pQ", std::nullopt},
      {"code with a hyphen", "qorva://join?code=ab-cd", std::nullopt},
      {"code with an underscore", "qorva://join?code=ab_cd", std::nullopt},
      {"code with a non-ASCII letter", "qorva://join?code=abc%C3%A9", std::nullopt},
      {"code with a plus, which is a space", "qorva://join?code=ab+cd", std::nullopt},
      {"repeated keys in link order", "qorva://join?invite=" + ID48 + "&code=Code1234&invite=" + ID48_OTHER,
       "?invite=" + ID48 + "&join=Code1234&invite=" + ID48_OTHER},
      {"a bad invite skipped, the code kept", "qorva://join?invite=" + ID48.substr(0, 47) + "&code=abcd1",
       "?join=abcd1"},
      {"other pairs and the fragment are not carried", "qorva://join?x=1&code=abcd&y=2#frag", "?join=abcd"},
      {"key and value in percent escapes", "qorva://join?%63ode=%41bcd", "?join=Abcd"},
      {"join without a query", "qorva://join", std::nullopt},
      {"join with an empty query", "qorva://join?", std::nullopt},
      {"path, port and user information are not looked at", "qorva://user:pw@join:7/some/path?code=abcd",
       "?join=abcd"},
      // sign-in links
      {"n of 32, no fragment", "qorva://auth?n=" + N32, "?app_n=" + N32},
      {"n of 31", "qorva://auth?n=" + N32.substr(0, 31), std::nullopt},
      {"n of 33", "qorva://auth?n=" + N32 + "a", std::nullopt},
      {"with a fragment", "velmarins://auth?n=" + N32 + "#state=x%20y&z", "?app_n=" + N32 + "#state=x%20y&z"},
      {"with an empty fragment", "qorva://auth?n=" + N32 + "#", "?app_n=" + N32 + "#"},
      {"another pair first", "qorva://auth?from=mail&n=" + N32, "?app_n=" + N32},
      {"key in percent escapes", "qorva://auth?%6E=" + N32, "?app_n=" + N32},
      {"an invalid first n hides a valid later one", "qorva://auth?n=" + N32.substr(0, 31) + "&n=" + N32,
       std::nullopt},
      {"auth without n", "qorva://auth?m=" + N32, std::nullopt},
      // schemes and hosts
      {"scheme in upper case", "QORVA://join?code=abcd", "?join=abcd"},
      {"scheme in mixed case", "VelMarins://auth?n=" + N32, "?app_n=" + N32},
      {"host with an upper-case letter", "qorva://Join?code=abcd", std::nullopt},
      {"host in upper case", "qorva://AUTH?n=" + N32, std::nullopt},
      {"other host", "qorva://open?code=abcd", std::nullopt},
      {"no host", "qorva:join?code=abcd", std::nullopt},
      {"https scheme", "https://join/?code=abcd", std::nullopt},
      {"not a URL", "join?code=abcd", std::nullopt},
      {"a host that does not parse", "qorva://jo in?code=abcd", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto harness = start();
    handle_deep_link(harness.app(), c.link);
    if (c.page) {
      EXPECT_EQ(harness.backend().call_texts(), opened(*c.page));
      EXPECT_EQ(harness.backend().webview("main")->url.href(), app_page(*c.page));
      EXPECT_TRUE(harness.backend().window("main")->focused);
    } else {
      EXPECT_THAT(harness.backend().call_texts(), IsEmpty());
    }
    // Only a sign-in link handled in full is remembered.
    const bool full_auth = c.page && c.page->starts_with("?app_n=");
    EXPECT_EQ(stored_auth_link(), full_auth ? std::optional<std::string>(c.link) : std::nullopt);
  }
}

TEST(DeepLinks, BringsAHiddenWindowBack) {
  auto harness = start();
  ASSERT_TRUE(platform::hide_window(harness.app(), platform::Window{"main"}));
  harness.backend().clear_calls();
  handle_deep_link(harness.app(), "qorva://join?code=abcd");
  auto window = harness.backend().window("main");
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
}

TEST(DeepLinks, EveryStepRunsWhenAnEarlierOneFails) {
  auto configuration = config::build_app_configuration({});
  ASSERT_TRUE(configuration);
  auto builder = platform::create_shell_builder();
  platform::add_shell_plugin(builder, platform::deep_link_plugin());
  platform::headless::Options options;
  options.failures["navigate_webview"] = "gone";
  options.failures["unminimize_window"] = "not minimized";
  auto harness = Harness::start(std::move(builder), std::move(*configuration), std::move(options));
  ASSERT_TRUE(harness);
  platform::WebviewWindowSettings settings;
  settings.label = "main";
  ASSERT_TRUE(platform::build_webview_window(harness->app(), std::move(settings)));
  harness->backend().clear_calls();
  handle_deep_link(harness->app(), "qorva://auth?n=" + N32);
  EXPECT_EQ(harness->backend().call_texts(), opened("?app_n=" + N32));
}

// ---- the sign-in repeat window ----------------------------------------------------------------

TEST(DeepLinks, IdenticalSignInLinkWithinThirtySecondsOnlyFocuses) {
  const std::string link = "qorva://auth?n=" + N32 + "#f";
  const std::string invalid = "qorva://auth?n=" + N32.substr(1) + "#f";
  enum Outcome { Full, FocusOnly, Nothing };
  struct Step {
    std::chrono::milliseconds after;  // since the step before
    std::string link;
    Outcome outcome;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"again after 10 s", {{0ms, link, Full}, {10s, link, FocusOnly}}},
      {"at 0, 20 and 40 s", {{0ms, link, Full}, {20s, link, FocusOnly}, {20s, link, Full}}},
      {"at 29.9 s and at 30.0 s", {{0ms, link, Full}, {29900ms, link, FocusOnly}, {100ms, link, Full}}},
      {"an invalid link in between", {{0ms, link, Full}, {5s, invalid, Nothing}, {5s, link, FocusOnly}}},
      {"another fragment is another link", {{0ms, link, Full}, {1s, "qorva://auth?n=" + N32 + "#g", Full}}},
      {"another pair is another link", {{0ms, link, Full}, {1s, "qorva://auth?a=1&n=" + N32 + "#f", Full}}},
      {"two links in turn, each in full", {{0ms, link, Full}, {1s, link + "g", Full}, {1s, link, Full}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto harness = start();
    std::string last_full;
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.link);
      harness.backend().advance(step.after);
      harness.backend().clear_calls();
      handle_deep_link(harness.app(), step.link);
      switch (step.outcome) {
        case Full:
          EXPECT_EQ(harness.backend().call_texts(), opened("?app_n=" + N32 + step.link.substr(step.link.find('#'))));
          last_full = step.link;
          break;
        case FocusOnly:
          EXPECT_EQ(harness.backend().call_texts(), FOCUS_ONLY);
          break;
        case Nothing:
          EXPECT_THAT(harness.backend().call_texts(), IsEmpty());
          break;
      }
      // Only a full handling replaces the remembered link.
      EXPECT_EQ(stored_auth_link(), last_full);
    }
  }
}

TEST(DeepLinks, ARepeatDoesNotShowAHiddenWindow) {
  auto harness = start();
  const std::string link = "qorva://auth?n=" + N32;
  handle_deep_link(harness.app(), link);
  ASSERT_TRUE(platform::hide_window(harness.app(), platform::Window{"main"}));
  handle_deep_link(harness.app(), link);
  EXPECT_FALSE(harness.backend().window("main")->visible);
  EXPECT_TRUE(harness.backend().window("main")->focused);
}

TEST(DeepLinks, JoinLinksNeverTouchTheSignInSlot) {
  auto harness = start();
  for (int i = 0; i < 2; ++i) {
    harness.backend().clear_calls();
    handle_deep_link(harness.app(), "qorva://join?code=abcd");
    EXPECT_EQ(harness.backend().call_texts(), opened("?join=abcd"));
  }
  EXPECT_EQ(stored_auth_link(), std::nullopt);
}

TEST(DeepLinks, ASignInLinkWithoutAWindowStillCountsForTheRepeat) {
  auto harness = start(/*with_main_window=*/false);
  const std::string link = "qorva://auth?n=" + N32;
  handle_deep_link(harness.app(), link);
  EXPECT_THAT(harness.backend().call_texts(), IsEmpty());
  EXPECT_EQ(stored_auth_link(), link);

  platform::WebviewWindowSettings settings;
  settings.label = "main";
  ASSERT_TRUE(platform::build_webview_window(harness.app(), std::move(settings)));
  harness.backend().clear_calls();
  harness.backend().advance(5s);
  handle_deep_link(harness.app(), link);
  EXPECT_EQ(harness.backend().call_texts(), FOCUS_ONLY);
}

// ---- the payload of links opened while the program runs ---------------------------------------

TEST(DeepLinks, PayloadIsHandledWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::string payload;
    std::vector<std::string> pages;  // pages opened, in order
  };
  const Case cases[] = {
      {"empty array", "[]", {}},
      {"several links, each in order, after an ignored one",
       R"( [ "https://example.com/join?code=abcd", "qorva://join?code=first" ,
           "VELMARINS://join?code=second" ] )",
       {"?join=first", "?join=second"}},
      {"one relative URL drops all", R"(["qorva://join?code=abcd", "/join?code=efgh"])", {}},
      {"an element that is not a string", R"(["qorva://join?code=abcd", 7])", {}},
      {"not an array", R"("qorva://join?code=abcd")", {}},
      {"text after the array", R"(["qorva://join?code=abcd"] x)", {}},
      {"not JSON", "qorva://join?code=abcd", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto harness = start();
    on_deep_link_event(harness.app(), c.payload);
    std::vector<std::string> navigations;
    for (const auto& call : harness.backend().calls_named("navigate_webview")) navigations.push_back(call.detail);
    std::vector<std::string> expected;
    for (const auto& page : c.pages) expected.push_back("main " + app_page(page));
    EXPECT_EQ(navigations, expected);
  }
}

}  // namespace
}  // namespace qorva
