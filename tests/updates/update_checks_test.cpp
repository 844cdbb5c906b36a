#include "updates/update_checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/app_configuration.hpp"
#include "platform/headless/headless.hpp"

namespace qorva {
namespace {

using platform::headless::Harness;
using platform::headless::HeadlessBackend;
using platform::headless::Options;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr const char* NEWER = "0.8.0";

const std::string CHECK_FAILED =
    "post_system_notification Couldn't check for updates | Check your internet connection and try again.";
const std::string UP_TO_DATE = "post_system_notification QORVA is up to date | You have the latest version (0.7.0).";
const std::string UPDATING =
    "post_system_notification Updating QORVA | Downloading version 0.8.0. It restarts by itself in a moment.";
const std::string INSTALL_FAILED =
    "post_system_notification The update didn't install | Try again later, or download it from the QORVA website.";
const std::string UPDATED =
    "post_system_notification QORVA updated | Version 0.8.0 is ready. It switches over the next time you open QORVA.";
const std::string DOWNLOAD = "download_and_install_update 0.8.0";
const std::string CHECK = "check_for_update";
const std::string RESTART = "restart_app";

Harness start(Options options = {}, std::function<void(config::AppConfiguration&)> adjust = {}) {
  auto configuration = config::build_app_configuration(config::FrontendFiles{});
  if (!configuration) ADD_FAILURE() << configuration.error();
  if (adjust) adjust(*configuration);
  platform::ShellBuilder builder = platform::create_shell_builder();
  platform::add_shell_plugin(builder, platform::notification_plugin());
  platform::add_shell_plugin(builder, platform::updater_plugin());
  platform::set_setup_hook(builder, [](const platform::AppHandle&) { return platform::VoidResult{}; });
  auto harness = Harness::start(std::move(builder), std::move(*configuration), std::move(options));
  if (!harness) ADD_FAILURE() << harness.error().message;
  return std::move(*harness);
}

// What a check did that the user or the system can see, in order: the updater's two network
// steps, the standard-error lines, the notifications and the relaunch.
std::vector<std::string> visible_steps(const HeadlessBackend& backend) {
  static const std::set<std::string, std::less<>> kept = {"check_for_update", "download_and_install_update",
                                                          "write_stderr_line", "post_system_notification",
                                                          "restart_app"};
  std::vector<std::string> out;
  for (const auto& call : backend.calls()) {
    if (kept.contains(call.op)) out.push_back(call.text());
  }
  return out;
}

// Polls (real time, short) until `done` holds; the fake clock's sleepers wake on other threads.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

enum class Outcome { BuildFails, CheckFails, NoUpdate, InstallFails, Installed };

void script(HeadlessBackend& backend, Outcome outcome) {
  platform::Update update;
  update.version = NEWER;
  update.url = "https://localhost/download/qorva-0.8.0.tar.gz";
  switch (outcome) {
    case Outcome::BuildFails:
      backend.push_build_updater_result(platform::make_error("invalid public key"));
      break;
    case Outcome::CheckFails:
      backend.push_check_result(platform::make_error("request timed out"));
      break;
    case Outcome::NoUpdate:
      backend.push_check_result(std::optional<platform::Update>{});
      break;
    case Outcome::InstallFails:
      backend.push_check_result(std::optional<platform::Update>{update});
      backend.push_install_result(platform::make_error("signature does not verify"));
      break;
    case Outcome::Installed:
      backend.push_check_result(std::optional<platform::Update>{update});
      backend.push_install_result({});
      break;
  }
}

struct Case {
  Outcome outcome;
  UpdateTrigger trigger;
  std::vector<std::string> steps;
};

std::string name_of(UpdateTrigger t) {
  switch (t) {
    case UpdateTrigger::Startup: return "Startup";
    case UpdateTrigger::Periodic: return "Periodic";
    case UpdateTrigger::UserRequest: return "UserRequest";
  }
  return "?";
}

TEST(UpdateCheck, EveryOutcomeForEveryTrigger) {
  const std::string updater_line = "write_stderr_line updater: invalid public key";
  const std::string check_line = "write_stderr_line update check failed: request timed out";
  const std::string install_line = "write_stderr_line update install failed: signature does not verify";
  using enum Outcome;
  const UpdateTrigger S = UpdateTrigger::Startup, P = UpdateTrigger::Periodic, U = UpdateTrigger::UserRequest;
  const std::vector<Case> cases = {
      // The updater cannot be built: one line, nothing else, whatever the trigger.
      {BuildFails, S, {updater_line}},
      {BuildFails, P, {updater_line}},
      {BuildFails, U, {updater_line}},
      // The check fails: the line, then (on request only) the notification.
      {CheckFails, S, {CHECK, check_line}},
      {CheckFails, P, {CHECK, check_line}},
      {CheckFails, U, {CHECK, check_line, CHECK_FAILED}},
      // Nothing newer: silent unless requested; no line in any case.
      {NoUpdate, S, {CHECK}},
      {NoUpdate, P, {CHECK}},
      {NoUpdate, U, {CHECK, UP_TO_DATE}},
      // The installation fails: "Updating QORVA" comes before the download, the line before the
      // failure notification; the program keeps running.
      {InstallFails, S, {CHECK, DOWNLOAD, install_line}},
      {InstallFails, P, {CHECK, DOWNLOAD, install_line}},
      {InstallFails, U, {CHECK, UPDATING, DOWNLOAD, install_line, INSTALL_FAILED}},
      // Installed: relaunch at once (no notification after the install), except periodic checks,
      // which announce it and do not relaunch.
      {Installed, S, {CHECK, DOWNLOAD, RESTART}},
      {Installed, P, {CHECK, DOWNLOAD, UPDATED}},
      {Installed, U, {CHECK, UPDATING, DOWNLOAD, RESTART}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name_of(c.trigger) + " / outcome " + std::to_string(static_cast<int>(c.outcome)));
    Harness h = start();
    HeadlessBackend& backend = h.backend();
    script(backend, c.outcome);

    spawn_update_check(h.app(), c.trigger);
    // spawn_update_check only queues the check.
    EXPECT_THAT(visible_steps(backend), ::testing::IsEmpty());
    EXPECT_EQ(backend.queued_async_tasks(), 1u);
    EXPECT_EQ(backend.run_async_tasks(), 1u);

    EXPECT_THAT(visible_steps(backend), ElementsAreArray(c.steps));
    EXPECT_EQ(backend.restart_requested(), c.steps.back() == RESTART);
  }
}

TEST(UpdateCheck, BuildsAFreshUpdaterWithTheTimeoutAndTheConfiguredSettings) {
  Harness h = start();
  HeadlessBackend& backend = h.backend();
  spawn_update_check(h.app(), UpdateTrigger::Periodic);
  spawn_update_check(h.app(), UpdateTrigger::Periodic);
  backend.run_async_tasks();

  auto built = backend.built_updaters();
  ASSERT_EQ(built.size(), 2u);
  for (const auto& builder : built) {
    EXPECT_EQ(builder.timeout, std::chrono::seconds(60));
    EXPECT_THAT(builder.endpoints, ElementsAre(::testing::EndsWith("/download/latest.json")));
    EXPECT_FALSE(builder.pubkey.empty());
    EXPECT_EQ(text::to_string(builder.current_version), "0.7.0");
  }
}

TEST(UpdateCheck, UpToDateNamesTheRunningVersionAndUpdatesNameTheOfferedOne) {
  // The running version is printed as a semantic version, pre-release and build included.
  Harness h = start({}, [](config::AppConfiguration& c) {
    c.package_description.version = *text::parse_or_print_version("2.1.0-rc.1+b7");
  });
  HeadlessBackend& backend = h.backend();
  backend.push_check_result(std::optional<platform::Update>{});
  platform::Update update;
  update.version = "3.0.0-beta.2";
  backend.push_check_result(std::optional<platform::Update>{update});
  spawn_update_check(h.app(), UpdateTrigger::UserRequest);
  spawn_update_check(h.app(), UpdateTrigger::UserRequest);
  backend.push_install_result(platform::make_error("disk full"));
  backend.run_async_tasks();

  EXPECT_THAT(backend.notifications(),
              ElementsAre(std::pair<std::string, std::string>{"QORVA is up to date",
                                                              "You have the latest version (2.1.0-rc.1+b7)."},
                          std::pair<std::string, std::string>{
                              "Updating QORVA", "Downloading version 3.0.0-beta.2. It restarts by itself in a moment."},
                          ::testing::Pair("The update didn't install", ::testing::_)));
}

TEST(UpdateCheck, AFailedNotificationDoesNotStopTheCheck) {
  Options options;
  options.failures["post_system_notification"] = "notifications are switched off";
  Harness h = start(std::move(options));
  HeadlessBackend& backend = h.backend();
  script(backend, Outcome::Installed);
  spawn_update_check(h.app(), UpdateTrigger::UserRequest);
  backend.run_async_tasks();
  EXPECT_THAT(visible_steps(backend), ElementsAre(CHECK, UPDATING, DOWNLOAD, RESTART));
}

TEST(UpdateCheck, TwoRequestsInQuickSuccessionAreTwoIndependentChecks) {
  // On the real asynchronous runtime: both checks run on worker threads, each with its own
  // updater, each announces the update and downloads it; both then ask for the relaunch.
  Options options;
  options.async_on_runtime = true;
  Harness h = start(std::move(options));
  HeadlessBackend& backend = h.backend();
  script(backend, Outcome::Installed);
  script(backend, Outcome::Installed);

  spawn_update_check(h.app(), UpdateTrigger::UserRequest);
  spawn_update_check(h.app(), UpdateTrigger::UserRequest);
  ASSERT_TRUE(backend.wait_for_async_tasks());

  EXPECT_EQ(backend.built_updaters().size(), 2u);
  EXPECT_EQ(backend.calls_named("download_and_install_update").size(), 2u);
  EXPECT_EQ(backend.calls_named("restart_app").size(), 2u);
  EXPECT_THAT(backend.notifications(), ElementsAre(::testing::Pair("Updating QORVA", ::testing::_),
                                                   ::testing::Pair("Updating QORVA", ::testing::_)));
  EXPECT_TRUE(backend.main_thread_violations().empty());
}

TEST(UpdateTimer, FirstCheckSixHoursAfterStartThenEverySixHoursWithoutWaitingForChecks) {
  Harness h = start();
  HeadlessBackend& backend = h.backend();
  // A periodic installation every time: the same update is found, installed and announced again.
  for (int i = 0; i < 3; ++i) script(backend, Outcome::Installed);

  std::thread([app = h.app()] { run_update_timer_loop(app); }).detach();
  auto spawned = [&] { return backend.calls_named("spawn_async_task").size(); };
  auto sleeps = [&] { return backend.calls_named("sleep_for").size(); };

  // The thread sleeps first: nothing is checked at start.
  ASSERT_TRUE(eventually([&] { return backend.blocked_threads() == 1; }));
  EXPECT_EQ(spawned(), 0u);
  backend.advance(std::chrono::hours(6) - std::chrono::milliseconds(1));
  // The thread has looked at the clock and is asleep: had it woken, it would have spawned a check
  // before sleeping again.
  ASSERT_TRUE(backend.wait_until_sleepers_saw_advance());
  ASSERT_TRUE(backend.wait_for_blocked_threads(1));
  EXPECT_EQ(spawned(), 0u);
  EXPECT_EQ(sleeps(), 1u);

  // At 6 h the first periodic check is spawned and the next sleep begins at once. The checks stay
  // queued (none has even started), yet the timer goes on: 12 h, 18 h.
  for (std::size_t n = 1; n <= 3; ++n) {
    backend.advance(n == 1 ? std::chrono::milliseconds(1) : std::chrono::hours(6));
    ASSERT_TRUE(eventually([&] { return sleeps() == n + 1 && backend.blocked_threads() == 1; }));
    EXPECT_EQ(spawned(), n);
    EXPECT_EQ(backend.queued_async_tasks(), n);
  }
  for (const auto& call : backend.calls_named("sleep_for")) EXPECT_EQ(call.detail, "21600000ms");

  // Each of them is a periodic check.
  EXPECT_EQ(backend.run_async_tasks(), 3u);
  EXPECT_EQ(backend.notifications().size(), 3u);
  for (const auto& [title, body] : backend.notifications()) EXPECT_EQ(title, "QORVA updated");
  EXPECT_FALSE(backend.restart_requested());
}

}  // namespace
}  // namespace qorva
