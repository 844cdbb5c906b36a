// The mail pane: what each command does to the pane "mail", on the headless backend.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge_fixture.hpp"
#include "config/app_configuration.hpp"
#include "config/build_settings.hpp"
#include "main/mail_command.hpp"
#include "main/mail_pane.hpp"
#include "main/main_window.hpp"
#include "main/url_rules.hpp"
#include "platform/channel.hpp"
#include "platform/headless/headless.hpp"

namespace qorva {
namespace {

using platform::headless::Harness;
using platform::headless::HeadlessBackend;
using platform::headless::Options;
using testing::parse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string GMAIL = "https://mail.google.com/mail/u/0/";
const std::string GMAIL_MESSAGE = "https://mail.google.com/mail/u/0/#inbox/18c2f";
const std::string OUTLOOK = "https://outlook.office.com/mail/";

MailPaneCommand show(const std::string& url, double x, double y, double w, double h) {
  return {MailPaneCommand::Show{parse(url), x, y, w, h}};
}
MailPaneCommand move(double x, double y, double w, double h) { return {MailPaneCommand::Move{x, y, w, h}}; }
MailPaneCommand hide() { return {MailPaneCommand::Hide{}}; }
MailPaneCommand reload() { return {MailPaneCommand::Reload{}}; }
MailPaneCommand browser() { return {MailPaneCommand::Browser{}}; }

std::optional<std::string> stored_mail_url() {
  std::lock_guard lock(current_mail_url.mutex);
  if (!current_mail_url.url) return std::nullopt;
  return std::string(current_mail_url.url->href());
}

// A started application with the main window "main", whose title bar is 28 points high, and a
// way to run commands through the mail-pane loop.
class PaneApp {
 public:
  explicit PaneApp(Options options = {}) : harness_(start(std::move(options))) {
    platform::WebviewWindowSettings settings;
    settings.label = std::string(MAIN_WINDOW_LABEL);
    settings.start_url = parse(std::string(config::SERVER_ORIGIN) + "/app/");
    EXPECT_TRUE(platform::build_webview_window(app(), std::move(settings)));
    platform::WindowFrameAndLayout frame;
    frame.frame_height = 848;
    frame.layout_height = 820;
    backend().set_window_frame_and_layout(frame);
    backend().drain_main_thread();  // the main window's first load
    backend().clear_calls();
  }

  HeadlessBackend& backend() const { return harness_.backend(); }
  const platform::AppHandle& app() const { return harness_.app(); }

  // Sends `commands`, then lets the loop carry them out on a thread of its own while this thread
  // serves as the main thread; the loop ends when the channel's sender is dropped.
  void run(std::vector<MailPaneCommand> commands) {
    auto channel = platform::create_channel<MailPaneCommand>();
    for (auto& c : commands) ASSERT_TRUE(platform::send_on_channel(channel.first, std::move(c)));
    channel.first = MailCommandSender{};
    std::atomic<bool> done{false};
    std::thread loop([&, receiver = std::move(channel.second)]() mutable {
      run_mail_pane_loop(std::move(receiver), app());
      done = true;
    });
    EXPECT_TRUE(backend().run_main_thread_until([&] { return done.load(); }));
    loop.join();
    backend().drain_main_thread();
    EXPECT_THAT(backend().main_thread_violations(), IsEmpty());
  }

  // The recorded calls that change or ask a web view, as texts.
  std::vector<std::string> webview_calls() const {
    std::vector<std::string> texts;
    for (const auto& call : backend().calls()) {
      if (call.op.find("webview") != std::string::npos) {
        texts.push_back(call.text());
      }
    }
    return texts;
  }

 private:
  static Harness start(Options options) {
    auto configuration = config::build_app_configuration({});
    EXPECT_TRUE(configuration);
    platform::ShellBuilder builder = platform::create_shell_builder();
    platform::add_shell_plugin(builder, platform::opener_plugin());
    auto harness = Harness::start(std::move(builder), std::move(*configuration), std::move(options));
    EXPECT_TRUE(harness);
    return std::move(*harness);
  }
  Harness harness_;
};

std::string entry_of(const std::string& url) { return std::string(mail_entry_url(parse(url)).href()); }

TEST(MailPane, FirstShowCreatesAndFocusesThePaneBelowTheTitleBar) {
  PaneApp p;
  p.run({show(GMAIL, 10, 19999, 300, 400)});
  auto pane = p.backend().webview(MAIL_PANE_LABEL);
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->window, "main");
  // Google web mail starts on the sign-in page.
  EXPECT_TRUE(pane->url.href().starts_with("https://accounts.google.com/")) << pane->url.href();
  EXPECT_EQ(pane->url.href(), entry_of(GMAIL));
  // The 28-point title bar is added to y after the page's values were checked: 19999 + 28.
  EXPECT_EQ(pane->position.x, 10);
  EXPECT_EQ(pane->position.y, 20027);
  EXPECT_EQ(pane->size.width, 300);
  EXPECT_EQ(pane->size.height, 400);
  EXPECT_THAT(p.webview_calls(), ElementsAre("add_child_webview main mail " + entry_of(GMAIL) + " 10 20027 300 400",
                                             "focus_webview mail"));
  EXPECT_TRUE(pane->focused);
  EXPECT_EQ(stored_mail_url(), GMAIL);
  ASSERT_TRUE(pane->child_settings);
  EXPECT_THAT(pane->child_settings->initialization_scripts, ElementsAre(std::string(CAPS_LOCK_HIDE_SCRIPT)));

  // The pane's own handlers: a page outside the mail rules goes to the browser instead.
  EXPECT_FALSE(p.backend().navigate(MAIL_PANE_LABEL, parse("https://example.com/news")));
  EXPECT_THAT(p.backend().opened_urls(), ElementsAre("https://example.com/news"));
  p.backend().request_new_window(MAIL_PANE_LABEL, parse("https://example.com/popup"));
  EXPECT_THAT(p.backend().opened_urls(), ElementsAre("https://example.com/news", "https://example.com/popup"));
  // A frame inside the pane loads as in a browser and hands nothing out.
  EXPECT_TRUE(p.backend().navigate(MAIL_PANE_LABEL, parse("https://example.com/ad"), platform::NavigationSource::Frame));
  EXPECT_FALSE(p.backend().navigate(MAIL_PANE_LABEL, parse("mailto:a@example.com"), platform::NavigationSource::Frame));
  EXPECT_THAT(p.backend().opened_urls(), ElementsAre("https://example.com/news", "https://example.com/popup"));
  EXPECT_EQ(p.backend().webview(MAIL_PANE_LABEL)->url.href(), entry_of(GMAIL));
}

TEST(MailPane, LaterShowsPlaceShowAndFocusAndLoadOnlyAChangedUrl) {
  PaneApp p;
  p.run({show(GMAIL, 10, 20, 300, 400)});
  // The user reads a message inside the pane, then the page hides the pane and shows it again.
  ASSERT_TRUE(p.backend().navigate(MAIL_PANE_LABEL, parse(GMAIL_MESSAGE)));
  p.backend().clear_calls();
  p.run({hide(), show(GMAIL, 20, 30, 500, 600)});
  EXPECT_THAT(p.webview_calls(), ElementsAre("hide_webview mail", "focus_webview main", "set_webview_position mail 20 58",
                                             "set_webview_size mail 500 600", "show_webview mail", "focus_webview mail"));
  auto pane = p.backend().webview(MAIL_PANE_LABEL);
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->url.href(), GMAIL_MESSAGE);  // not reloaded
  EXPECT_TRUE(pane->visible);
  EXPECT_TRUE(pane->focused);

  struct Case {
    const char* name;
    std::string url;
    std::string loads;
  };
  const Case cases[] = {
      {"only the fragment differs", GMAIL + "#starred", entry_of(GMAIL + "#starred")},
      {"another service", OUTLOOK, OUTLOOK},
      {"the same again", OUTLOOK, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.backend().clear_calls();
    p.run({show(c.url, 1, 2, 3, 4)});
    std::vector<std::string> expected = {"set_webview_position mail 1 30", "set_webview_size mail 3 4"};
    if (!c.loads.empty()) expected.push_back("navigate_webview mail " + c.loads);
    expected.push_back("show_webview mail");
    expected.push_back("focus_webview mail");
    EXPECT_EQ(p.webview_calls(), expected);
    EXPECT_EQ(stored_mail_url(), c.url);
  }
}

TEST(MailPane, MoveLeavesAHiddenPaneHiddenOnItsPage) {
  PaneApp p;
  p.run({show(GMAIL, 10, 20, 300, 400), hide()});
  p.backend().clear_calls();
  p.run({move(5, 6, 7, 8)});
  EXPECT_THAT(p.webview_calls(), ElementsAre("set_webview_position mail 5 34", "set_webview_size mail 7 8"));
  auto pane = p.backend().webview(MAIL_PANE_LABEL);
  ASSERT_TRUE(pane);
  EXPECT_FALSE(pane->visible);
  EXPECT_EQ(pane->url.href(), entry_of(GMAIL));
  EXPECT_EQ(stored_mail_url(), GMAIL);
}

TEST(MailPane, CommandsBeforeAnyShow) {
  struct Case {
    const char* name;
    MailPaneCommand command;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      // Move still asks the main thread for the title bar.
      {"move", move(1, 2, 3, 4), {"read_window_frame_and_layout_rect main"}},
      // Hide gives the keyboard focus back to the page.
      {"hide", hide(), {"focus_webview main"}},
      {"reload", reload(), {}},
      {"browser", browser(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaneApp p;
    p.run({c.command});
    EXPECT_EQ(p.backend().call_texts(), c.calls);
    EXPECT_FALSE(p.backend().webview(MAIL_PANE_LABEL));
    EXPECT_THAT(p.backend().opened_urls(), IsEmpty());
    EXPECT_EQ(stored_mail_url(), std::nullopt);
  }
}

TEST(MailPane, ReloadGoesBackToTheEntryOfTheLastShownUrl) {
  PaneApp p;
  p.run({show(OUTLOOK, 0, 0, 100, 100), show(GMAIL, 0, 0, 100, 100)});
  ASSERT_TRUE(p.backend().navigate(MAIL_PANE_LABEL, parse(GMAIL_MESSAGE)));
  p.backend().clear_calls();
  p.run({reload()});
  EXPECT_THAT(p.webview_calls(), ElementsAre("navigate_webview mail " + entry_of(GMAIL)));
}

TEST(MailPane, BrowserOpensThePanesPageOrElseTheShownUrl) {
  struct Case {
    const char* name;
    std::optional<std::string> page;  // what the pane shows when asked (loaded behind its handler)
    std::map<std::string, std::string, std::less<>> failures;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"a web-mail page", GMAIL_MESSAGE, {}, {GMAIL_MESSAGE}},
      {"a sign-in page", "https://login.live.com/login.srf", {}, {"https://login.live.com/login.srf"}},
      // Passes the pane's rules, but is nothing to open: nothing at all is opened.
      {"about:blank", "about:blank", {}, {}},
      // Outside the pane's rules: the mail URL of the last Show, not its entry URL.
      {"a page outside the rules", "https://example.com/elsewhere", {}, {GMAIL}},
      {"the pane cannot be asked", std::nullopt, {{"get_webview_url", "gone"}}, {GMAIL}},
      {"the pane could not be created", std::nullopt, {{"add_child_webview", "no memory"}}, {GMAIL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.failures = c.failures;
    PaneApp p(std::move(options));
    p.run({show(GMAIL, 0, 0, 100, 100)});
    if (c.page) {
      ASSERT_TRUE(platform::navigate_webview(p.app(), platform::Webview{"mail"}, parse(*c.page)));
    }
    p.run({browser()});
    EXPECT_EQ(p.backend().opened_urls(), c.opened);
  }
}

TEST(MailPane, ABurstOfCommandsLeavesOnePaneAndTheLoopServing) {
  PaneApp p;
  std::vector<MailPaneCommand> burst;
  for (int i = 0; i < 1000; ++i) {
    const double n = i % 97;
    switch (i % 3) {
      case 0: burst.push_back(show(i % 2 ? GMAIL : OUTLOOK, n, n, 100 + n, 100 + n)); break;
      case 1: burst.push_back(move(n, n, 50, 50)); break;
      default: burst.push_back(hide()); break;
    }
  }
  burst.push_back(show(GMAIL, 7, 8, 9, 10));
  p.run(std::move(burst));
  EXPECT_EQ(p.backend().calls_named("add_child_webview").size(), 1u);
  auto pane = p.backend().webview(MAIL_PANE_LABEL);
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->position.x, 7);
  EXPECT_EQ(pane->position.y, 36);
  EXPECT_TRUE(pane->visible);
  EXPECT_TRUE(pane->focused);
}

TEST(MailPane, TitleBarInsetIsNeverNegativeOrNotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double frame_height, layout_height;
    const char* failure;
    double inset;
  };
  const Case cases[] = {
      {"title bar", 848, 820, nullptr, 28},
      {"none", 820, 820, nullptr, 0},
      {"layout taller than the frame", 800, 820, nullptr, 0},
      {"not a number", nan, 820, nullptr, 0},
      {"infinite", inf, 820, nullptr, 0},
      {"no native window", 848, 820, "read_window_frame_and_layout_rect", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    if (c.failure) options.failures[c.failure] = "no native window";
    PaneApp p(std::move(options));
    platform::WindowFrameAndLayout frame;
    frame.frame_height = c.frame_height;
    frame.layout_height = c.layout_height;
    p.backend().set_window_frame_and_layout(frame);
    auto [reply, answer] = platform::create_channel<double>();
    measure_title_bar_inset(p.app(), platform::Window{"main"}, std::move(reply));
    auto inset = platform::receive_with_deadline(p.app(), answer, platform::monotonic_now(p.app()));
    ASSERT_TRUE(inset);
    EXPECT_EQ(*inset, c.inset);
  }
}

TEST(MailPane, TitleBarInsetIsZeroWhenTheMainThreadDoesNotAnswerInTwoSeconds) {
  PaneApp p;
  auto& backend = p.backend();
  std::atomic<bool> done{false};
  double inset = -1;
  std::thread asker([&] {
    inset = query_title_bar_inset(p.app());
    done = true;
  });
  // The question is queued and the asker waits on the fake clock; the main thread stays busy.
  for (int i = 0; i < 10000 && !(backend.queued_main_thread_tasks() == 1 && backend.blocked_threads() == 1); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(backend.blocked_threads(), 1u);
  backend.advance(MAIN_THREAD_QUERY_TIMEOUT - std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done.load());
  backend.advance(std::chrono::milliseconds(1));
  asker.join();
  EXPECT_EQ(inset, 0);
  // The late answer finds nobody waiting and is dropped.
  EXPECT_EQ(backend.drain_main_thread(), 1u);
}

TEST(MailPane, CapsLockScriptIsEightLinesWithoutAFinalLineFeed) {
  EXPECT_EQ(CAPS_LOCK_HIDE_SCRIPT.size(), 504u);
  EXPECT_EQ(std::count(CAPS_LOCK_HIDE_SCRIPT.begin(), CAPS_LOCK_HIDE_SCRIPT.end(), '\n'), 7);
  EXPECT_NE(CAPS_LOCK_HIDE_SCRIPT.back(), '\n');
  EXPECT_NE(CAPS_LOCK_HIDE_SCRIPT.find(
                "\"input::-webkit-caps-lock-indicator{display:none!important;content:none!important}\""),
            std::string_view::npos);
}

TEST(MailPane, CapsLockScriptAddsItsRuleOnceAndLeavesNoNames) {
  if (std::string_view(QORVA_NODE).empty()) GTEST_SKIP() << "Node.js was not found when the tests were built";
  char folder_pattern[] = "/tmp/qorva-caps-lock-XXXXXX";
  ASSERT_NE(mkdtemp(folder_pattern), nullptr);
  const std::filesystem::path folder = folder_pattern;
  const std::filesystem::path script = folder / "script.js";
  std::ofstream(script, std::ios::binary) << CAPS_LOCK_HIDE_SCRIPT;
  const std::string command = std::string(QORVA_NODE) + " " + QORVA_CAPS_LOCK_SCRIPT_CHECK + " " + script.string();
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
  }
  std::filesystem::remove_all(folder);
  const std::string rule = "input::-webkit-caps-lock-indicator{display:none!important;content:none!important}";
  EXPECT_EQ(output,
            // Constructed sheets: one more sheet at the end of the list, nothing in the document.
            R"({"name":"sheets","adopted":["existing",")" + rule + R"("],"placed":[],"left":[]})" "\n"
            // Without them, a style element in the head, or in the document element without a head.
            R"({"name":"no sheets","adopted":["existing"],"placed":[["head","style",")" + rule + R"("]],"left":[]})" "\n"
            R"({"name":"no head","adopted":["existing"],"placed":[["documentElement","style",")" + rule +
                R"("]],"left":[]})" "\n"
            // Before the document element exists, the rule is added once the content has loaded.
            R"({"name":"no document element yet","adopted":["existing",")" + rule +
                R"("],"placed":[["listener","DOMContentLoaded"]],"left":[]})" "\n");
}

}  // namespace
}  // namespace qorva
