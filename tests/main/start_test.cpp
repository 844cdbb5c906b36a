// The program's start: the shell it assembles, how a failed start ends, and the setup step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/app_configuration.hpp"
#include "config/build_settings.hpp"
#include "main/deep_links.hpp"
#include "main/entry.hpp"
#include "main/mail_command.hpp"
#include "main/process_slots.hpp"
#include "main/main_window.hpp"
#include "main/setup.hpp"
#include "platform/channel.hpp"
#include "platform/headless/headless.hpp"

namespace qorva {
namespace {

namespace fs = std::filesystem;
using platform::headless::Harness;
using platform::headless::Options;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

config::AppConfiguration configuration() {
  auto record = config::build_app_configuration({});
  EXPECT_TRUE(record) << (record ? "" : record.error());
  return std::move(*record);
}

Harness start(Options options = {}) {
  auto harness = Harness::start(assemble_shell(), configuration(), std::move(options), on_application_event);
  EXPECT_TRUE(harness) << (harness ? "" : harness.error().message);
  return std::move(*harness);
}

// A fresh folder under the system's temporary folder, removed with the fixture.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qorva-start-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// The recorded calls as texts, without the sleeps of the long-lived threads that setup starts
// (they record them whenever they get to run).
std::vector<std::string> calls_without_sleeps(const platform::headless::HeadlessBackend& backend) {
  std::vector<std::string> texts;
  for (const auto& call : backend.calls()) {
    if (call.op != "sleep_for") texts.push_back(call.text());
  }
  return texts;
}

std::string start_page() { return std::string(config::SERVER_ORIGIN) + "/app/?desktop=7"; }

// ---- the shell ------------------------------------------------------------------------------

TEST(Start, PluginsInOrderWithTheirEntriesOrNull) {
  auto builder = assemble_shell();
  std::vector<std::string> names;
  for (const auto& p : builder.plugins) names.push_back(p.name);
  EXPECT_THAT(names, ElementsAre("deep-link", "opener", "notification", "updater"));
  EXPECT_TRUE(builder.setup_hook);

  auto record = configuration();
  auto harness = start();
  const auto& states = harness.backend().plugin_states();
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0].kind, platform::PluginKind::DeepLink);
  EXPECT_EQ(states[0].settings, record.plugin_settings.at("deep-link"));
  EXPECT_EQ(states[1].kind, platform::PluginKind::Opener);
  EXPECT_TRUE(states[1].settings.is_null());
  EXPECT_EQ(states[2].kind, platform::PluginKind::Notification);
  EXPECT_TRUE(states[2].settings.is_null());
  EXPECT_EQ(states[3].kind, platform::PluginKind::Updater);
  EXPECT_EQ(states[3].settings, record.plugin_settings.at("updater"));
  EXPECT_THAT(states[0].deep_link_schemes, ElementsAre("qorva", "velmarins"));
  for (auto kind : {platform::PluginKind::DeepLink, platform::PluginKind::Opener, platform::PluginKind::Notification,
                    platform::PluginKind::Updater}) {
    EXPECT_TRUE(platform::look_up_plugin_state(harness.app(), kind));
  }
}

// ---- how the start ends ---------------------------------------------------------------------

struct ExitCase {
  const char* name;
  config::ConfigInputs inputs;
  Options options;
  int status;
  const char* stderr_pattern;  // the whole standard error output
};

TEST(StartDeathTest, EndsWithTheRightStatusAndMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto good = config::ConfigInputs::from_build();
  Options refused;
  refused.plugin_refusals[platform::PluginKind::DeepLink] = "no scheme handler";
  Options no_display;
  no_display.failures["build_webview_window"] = "no display";
  Options quit_from_menu;
  quit_from_menu.script = [](const platform::AppHandle& app) { platform::request_app_exit(app, 0); };
  Options no_tray;
  no_tray.failures["build_status_item"] = "no tray";
  Options quit_qorva;
  quit_qorva.script = [](const platform::AppHandle& app) {
    dynamic_cast<platform::headless::HeadlessBackend&>(app.backend()).click_menu_item("quit");
  };

  const ExitCase cases[] = {
      {"origin that is not a URL", {"not an origin", good.update_pubkey}, {}, CONFIG_FAILED_EXIT_STATUS,
       "^the configuration failed while it was being created[^\n]*\n$"},
      {"update key that does not decode", {good.server_origin, "bm90IGEga2V5"}, {}, platform::FATAL_EXIT_STATUS,
       "^failed to start QORVA: plugin \"updater\" refused its settings: [^\n]*\n$"},
      {"plugin that refuses", good, refused, platform::FATAL_EXIT_STATUS,
       "^failed to start QORVA: plugin \"deep-link\" refused its settings: no scheme handler\n$"},
      {"window that cannot be built", good, no_display, platform::FATAL_EXIT_STATUS,
       "^Failed to setup app: no display\n$"},
      {"normal run", good, quit_from_menu, 0, "headless: build_webview_window main\n"},
      {"menu-bar icon that cannot be built", good, no_tray, platform::FATAL_EXIT_STATUS,
       "^Failed to setup app: no tray\n$"},
      {"Quit QORVA", good, quit_qorva, 0, "headless: request_app_exit 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = c.options;
    options.echo_calls = true;
    options.user_cache_dir = fs::temp_directory_path() / "qorva-start-no-such-folder";
    EXPECT_EXIT(
        {
          platform::headless::set_options(options);
          run_main(c.inputs);
        },
        ::testing::ExitedWithCode(c.status), c.stderr_pattern);
  }
}

TEST(StartDeathTest, ConfigurationThreadThatCannotBeCreated) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own address-space reservations do not fit under a limit";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Leave too little address space for the configuration thread's 8 MiB stack.
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
        rlimit rl;
        rl.rlim_cur = rl.rlim_max = limit;
        setrlimit(RLIMIT_AS, &rl);
        run_main(config::ConfigInputs::from_build());
      },
      ::testing::ExitedWithCode(platform::FATAL_EXIT_STATUS), "^unable to create thread with 8MiB stack\n$");
#endif
}

// ---- setup ------------------------------------------------------------------------------------

TEST(Setup, RunsItsStepsInOrderAndLoadsTheStartPageThroughThePolicy) {
  TempFolder cache;
  Options options;
  options.user_cache_dir = cache.path();
  auto harness = start(std::move(options));
  auto& backend = harness.backend();
  ASSERT_TRUE(harness.setup_result());
  const fs::path network_cache = cache.path() / "com.qorva.hq" / "WebKit" / "NetworkCache";
  EXPECT_THAT(calls_without_sleeps(backend),
              ElementsAre("get_user_cache_dir", "remove_directory_tree " + network_cache.string(),
                          "build_webview_window main", "spawn_async_task", "create_menu_item open Open QORVA",
                          "create_menu_item quit Quit QORVA", "create_menu_with_items open quit",
                          "build_status_item main", "set_window_event_handler main",
                          "listen_app_event deep-link://new-url", "get_launch_urls"));
  // The start page loads afterwards, through the navigation handler that was already in place.
  backend.clear_calls();
  backend.drain_main_thread();
  EXPECT_THAT(backend.calls_named("navigation"), ElementsAre(platform::headless::Call{
                                                     "navigation", "main " + start_page() + " allow"}));
  EXPECT_THAT(backend.main_thread_violations(), IsEmpty());
}

TEST(Setup, MainWindowSettings) {
  auto harness = start();
  auto window = harness.backend().window(MAIN_WINDOW_LABEL);
  ASSERT_TRUE(window);
  const auto& s = window->settings;
  EXPECT_EQ(s.label, "main");
  EXPECT_EQ(s.start_url.href(), start_page());
  EXPECT_EQ(s.title, "QORVA");
  EXPECT_EQ(s.inner_size.width, 1280.0);
  EXPECT_EQ(s.inner_size.height, 820.0);
  EXPECT_EQ(s.min_inner_size.width, 420.0);
  EXPECT_EQ(s.min_inner_size.height, 560.0);
  EXPECT_TRUE(s.centered);
  EXPECT_TRUE(s.navigation_handler);
  EXPECT_TRUE(s.new_window_handler);
  EXPECT_TRUE(window->visible);
  // The handler is told whose navigation it judges: a frame's request acts on nothing.
  const std::string update = "https://" + std::string(config::SERVER_HOST) + "/__app/update";
  harness.backend().clear_calls();
  EXPECT_FALSE(harness.backend().navigate("main", url::parse_url(update).value(), platform::NavigationSource::Frame));
  EXPECT_THAT(harness.backend().calls_named("spawn_async_task"), IsEmpty());
  // The window and its own web view share the label.
  EXPECT_TRUE(find_main_window(harness.app()));
}

TEST(Setup, RemovesOnlyTheNetworkCacheAndGoesOnWithoutOne) {
  struct Case {
    const char* name;
    bool home;
    bool tree;
  };
  for (const Case c : {Case{"cache folder with a network cache", true, true},
                       Case{"cache folder without one", true, false}, Case{"no home folder", false, false}}) {
    SCOPED_TRACE(c.name);
    TempFolder cache;
    const fs::path app_folder = cache.path() / "com.qorva.hq";
    const fs::path webkit = app_folder / "WebKit";
    if (c.tree) {
      write_file(webkit / "NetworkCache" / "WebKitCache" / "Version 16" / "Records" / "blob");
      write_file(webkit / "NetworkCache" / "HSTS.db");
      write_file(webkit / "LocalStorage" / "origin.localstorage");
      write_file(app_folder / "settings.txt");
    }
    Options options;
    if (c.home) options.user_cache_dir = cache.path();
    auto harness = start(std::move(options));
    EXPECT_TRUE(harness.setup_result());
    EXPECT_TRUE(harness.backend().window(MAIN_WINDOW_LABEL));
    EXPECT_EQ(harness.backend().calls_named("remove_directory_tree").size(), c.home ? 1u : 0u);
    EXPECT_FALSE(fs::exists(webkit / "NetworkCache"));
    EXPECT_EQ(fs::exists(webkit / "LocalStorage" / "origin.localstorage"), c.tree);
    EXPECT_EQ(fs::exists(app_folder / "settings.txt"), c.tree);
    EXPECT_EQ(fs::exists(app_folder), c.tree);
  }
}

TEST(Setup, FailureToBuildTheWindowEndsSetupWithItsError) {
  Options options;
  options.failures["build_webview_window"] = "no display";
  auto harness = start(std::move(options));
  ASSERT_FALSE(harness.setup_result());
  EXPECT_EQ(harness.setup_result().error().message, "no display");
  EXPECT_EQ(harness.backend().call_texts().back(), "build_webview_window main");
  EXPECT_FALSE(find_main_window(harness.app()));
}

TEST(Setup, FailureToBuildTheMenuBarIconEndsSetupAfterTheWindowAndThreads) {
  for (const char* op : {"create_menu_item", "create_menu_with_items", "build_status_item"}) {
    SCOPED_TRACE(op);
    Options options;
    options.failures[op] = "no tray";
    auto harness = start(std::move(options));
    ASSERT_FALSE(harness.setup_result());
    EXPECT_EQ(harness.setup_result().error().message, "no tray");
    // What ran before stays: the window and the update check; nothing after the icon runs.
    EXPECT_TRUE(find_main_window(harness.app()));
    EXPECT_EQ(harness.backend().calls_named("spawn_async_task").size(), 1u);
    EXPECT_EQ(calls_without_sleeps(harness.backend()).back().rfind(op, 0), 0u);
    EXPECT_FALSE(harness.backend().status_item());
  }
}

TEST(Setup, AFailedCloseHandlerRegistrationIsIgnored) {
  Options options;
  options.failures["set_window_event_handler"] = "refused";
  auto harness = start(std::move(options));
  EXPECT_TRUE(harness.setup_result());
  EXPECT_EQ(harness.backend().calls_named("listen_app_event").size(), 1u);
  EXPECT_FALSE(harness.backend().window("main")->has_event_handler);
}

TEST(Setup, TheDeepLinkListenerMustBeInPlace) {
  // A listener that cannot be registered would leave every later link unhandled: setup ends.
  Options options;
  options.failures["listen_app_event"] = "no event bus";
  auto harness = start(std::move(options));
  ASSERT_FALSE(harness.setup_result());
  EXPECT_EQ(harness.setup_result().error().message, "no event bus");
  EXPECT_THAT(harness.backend().calls_named("get_launch_urls"), IsEmpty());
}

TEST(SetupDeathTest, AMissingDeepLinkPluginIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto builder = platform::create_shell_builder();
        platform::add_shell_plugin(builder, platform::notification_plugin());
        platform::set_setup_hook(builder, setup_app);
        auto harness = Harness::start(std::move(builder), configuration());
      },
      ::testing::ExitedWithCode(platform::FATAL_EXIT_STATUS), "^deep-link plugin state is missing\n$");
}

TEST(Setup, LaunchLinksAreHandledInOrderAfterTheListener) {
  const std::string n(32, 'a');
  struct Case {
    const char* name;
    platform::Result<std::optional<std::vector<url::Url>>> launch_urls;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"two links",
       std::optional<std::vector<url::Url>>{{url::parse_url("qorva://join?code=first").value(),
                                             url::parse_url("velmarins://auth?n=" + n + "#x").value()}},
       {"?join=first", "?app_n=" + n + "#x"}},
      {"no list", std::optional<std::vector<url::Url>>{}, {}},
      {"an error", platform::make_error("no launch links"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    empty_process_slots();
    Options options;
    options.launch_urls = c.launch_urls;
    auto harness = start(std::move(options));
    ASSERT_TRUE(harness.setup_result());
    std::vector<std::string> after_listener;
    bool listening = false;
    for (const auto& call : harness.backend().calls()) {
      if (call.op == "listen_app_event") listening = true;
      if (call.op == "navigate_webview") after_listener.push_back((listening ? "" : "early ") + call.detail);
    }
    std::vector<std::string> expected;
    for (const auto& page : c.pages) expected.push_back("main " + std::string(config::SERVER_ORIGIN) + "/app/" + page);
    EXPECT_EQ(after_listener, expected);
  }
}

TEST(Setup, LinksOpenedWhileRunningArriveThroughTheListener) {
  auto harness = start();
  harness.backend().clear_calls();
  harness.backend().emit_app_event("deep-link://new-url", R"(["qorva://join?code=abcd"])");
  EXPECT_THAT(harness.backend().calls_named("navigate_webview"),
              ElementsAre(platform::headless::Call{"navigate_webview",
                                                   "main " + std::string(config::SERVER_ORIGIN) + "/app/?join=abcd"}));
}

TEST(Setup, FillsTheMailCommandSlotOnce) {
  ASSERT_EQ(mail_command_sender(), nullptr);
  auto harness = start();
  ASSERT_NE(mail_command_sender(), nullptr);
  // A second fill is refused and its sender dropped: its receiver finds no sender left.
  auto [sender, receiver] = platform::create_channel<MailPaneCommand>();
  EXPECT_FALSE(fill_mail_command_sender(std::move(sender)));
  EXPECT_EQ(platform::receive_blocking(receiver), std::nullopt);
}

TEST(Setup, StartsTheMailPaneAndFocusCoachThreads) {
  auto harness = start();
  auto& backend = harness.backend();
  ASSERT_TRUE(harness.setup_result());
  // The mail-pane thread serves the channel whose sending end setup put into the slot.
  auto gmail = url::parse_url("https://mail.google.com/mail/u/0/");
  ASSERT_TRUE(gmail);
  ASSERT_TRUE(send_mail_command({MailPaneCommand::Show{*gmail, 0, 0, 300, 200}}));
  EXPECT_TRUE(backend.run_main_thread_until([&] {
    auto pane = backend.webview("mail");
    return pane && pane->focused;
  }));
  // The focus-coach thread sleeps five seconds before its first pass.
  EXPECT_TRUE(backend.run_main_thread_until([&] {
    for (const auto& call : backend.calls_named("sleep_for")) {
      if (call.detail == "5000ms") return true;
    }
    return false;
  }));
  EXPECT_THAT(backend.main_thread_violations(), IsEmpty());
}

// ---- the main window --------------------------------------------------------------------------

TEST(MainWindow, ReopenShowsItAndOtherRunEventsDoNothing) {
  auto harness = start();
  auto& backend = harness.backend();
  ASSERT_TRUE(platform::hide_window(harness.app(), platform::Window{"main"}));
  backend.clear_calls();
  for (auto kind : {platform::RunEventKind::Ready, platform::RunEventKind::ExitRequested,
                    platform::RunEventKind::Exit, platform::RunEventKind::Other}) {
    backend.fire_run_event({kind, false});
  }
  EXPECT_THAT(calls_without_sleeps(backend), IsEmpty());
  backend.fire_run_event({platform::RunEventKind::Reopen, false});
  EXPECT_THAT(calls_without_sleeps(backend),
              ElementsAre("unminimize_window main", "show_window main", "focus_window main"));
  EXPECT_TRUE(backend.window("main")->visible);

  // Without a main window a re-open does nothing.
  auto bare = Harness::start(platform::create_shell_builder(), configuration(), {}, on_application_event);
  ASSERT_TRUE(bare);
  bare->backend().fire_run_event({platform::RunEventKind::Reopen, false});
  EXPECT_THAT(bare->backend().calls(), IsEmpty());
}

TEST(MainWindow, ShowingGoesOnAfterAFailedStep) {
  Options options;
  options.failures["unminimize_window"] = "not minimized";
  options.failures["show_window"] = "gone";
  auto harness = start(std::move(options));
  harness.backend().clear_calls();
  show_main_window(harness.app());
  EXPECT_THAT(calls_without_sleeps(harness.backend()),
              ElementsAre("unminimize_window main", "show_window main", "focus_window main"));
}

}  // namespace
}  // namespace qorva
