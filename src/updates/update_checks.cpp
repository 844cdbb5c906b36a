#include "updates/update_checks.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/notifications.hpp"

namespace qorva {
namespace {

constexpr std::string_view CHECK_FAILED_TITLE = "Couldn't check for updates";
constexpr std::string_view CHECK_FAILED_BODY = "Check your internet connection and try again.";
constexpr std::string_view UP_TO_DATE_TITLE = "QORVA is up to date";
constexpr std::string_view UPDATING_TITLE = "Updating QORVA";
constexpr std::string_view INSTALL_FAILED_TITLE = "The update didn't install";
constexpr std::string_view INSTALL_FAILED_BODY = "Try again later, or download it from the QORVA website.";
constexpr std::string_view UPDATED_TITLE = "QORVA updated";

// <format> is not available with the toolchain; the bodies are plain concatenations.
std::string up_to_date_body(std::string_view running_version) {
  return "You have the latest version (" + std::string(running_version) + ").";
}
std::string updating_body(std::string_view version) {
  return "Downloading version " + std::string(version) + ". It restarts by itself in a moment.";
}
std::string updated_body(std::string_view version) {
  return "Version " + std::string(version) + " is ready. It switches over the next time you open QORVA.";
}

void write_failure(const platform::AppHandle& app, std::string_view step, const platform::Error& error) {
  platform::write_stderr_line(app, std::string(step) + ": " + error.message);
}

}  // namespace

void spawn_update_check(platform::AppHandle app, UpdateTrigger trigger) {
  // The task owns the caller's handle; a copy reaches the runtime (the argument cannot be both
  // moved into the task and used to spawn it in the same call). The task handle is not kept: the
  // check is neither awaited nor cancelled.
  const platform::AppHandle runtime = app;
  platform::spawn_async_task(runtime, [app = std::move(app), trigger]() mutable {
    run_update_check(std::move(app), trigger);
  });
}

void run_update_timer_loop(platform::AppHandle app) {
  for (;;) {
    // Sleep first: the start-up check has covered the launch.
    platform::sleep_for(app, UPDATE_CHECK_INTERVAL);
    spawn_update_check(app, UpdateTrigger::Periodic);
  }
}

void run_update_check(platform::AppHandle app, UpdateTrigger trigger) {
  const bool user_request = trigger == UpdateTrigger::UserRequest;

  platform::UpdaterBuilder builder = platform::create_updater_builder(app);
  builder.timeout = UPDATE_TIMEOUT;
  auto updater = platform::build_updater(app, std::move(builder));
  if (!updater) {
    // No notification whatever the trigger.
    write_failure(app, "updater", updater.error());
    return;
  }

  auto found = (*updater)->check_for_update();
  if (!found) {
    write_failure(app, "update check failed", found.error());
    if (user_request) show_notification(app, CHECK_FAILED_TITLE, CHECK_FAILED_BODY);
    return;
  }
  if (!found->has_value()) {
    if (user_request) {
      const auto& running = platform::read_app_config(app).package_description.version;
      show_notification(app, UP_TO_DATE_TITLE, up_to_date_body(text::to_string(running)));
    }
    return;
  }

  platform::Update update = std::move(**found);
  const std::string version = update.version;

  if (user_request) show_notification(app, UPDATING_TITLE, updating_body(version));

  auto installed = (*updater)->download_and_install_update(
      update, [](std::size_t, std::optional<std::size_t>) {}, [] {});
  if (!installed) {
    write_failure(app, "update install failed", installed.error());
    if (user_request) show_notification(app, INSTALL_FAILED_TITLE, INSTALL_FAILED_BODY);
    return;
  }

  if (trigger != UpdateTrigger::Periodic) platform::restart_app(app);

  // A periodic installation: the program goes on running the version it started with.
  show_notification(app, UPDATED_TITLE, updated_body(version));
}

}  // namespace qorva
