#include "main/entry.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "main/main_window.hpp"
#include "main/setup.hpp"
#include "platform/threads.hpp"

namespace qorva {

platform::ShellBuilder assemble_shell() {
  platform::ShellBuilder builder = platform::create_shell_builder();
  platform::add_shell_plugin(builder, platform::deep_link_plugin());
  platform::add_shell_plugin(builder, platform::opener_plugin());
  platform::add_shell_plugin(builder, platform::notification_plugin());
  // Made from a default updater builder: key, endpoints and install mode all come from the
  // "updater" entry of the configuration's plugin settings.
  platform::add_shell_plugin(builder, platform::updater_plugin());
  platform::set_setup_hook(builder, setup_app);
  return builder;
}

config::AppConfiguration build_configuration_on_thread(const config::ConfigInputs& inputs) {
  // The result slot that the configuration thread shares with this one. The thread fills it with
  // the record, or with the reason why there is none; nothing escapes the thread as an exception.
  struct Slot {
    std::optional<config::AppConfiguration> record;
    std::string failure;
  };
  auto slot = std::make_shared<Slot>();
  config::FrontendFiles files;
  auto joined = platform::spawn_thread_and_join(
      std::string(CONFIG_THREAD_NAME), config::CONFIG_THREAD_STACK_SIZE,
      [slot, files = std::move(files), &inputs]() mutable {
        try {
          auto record = config::build_app_configuration(std::move(files), inputs);
          if (record) {
            slot->record = std::move(*record);
          } else {
            slot->failure = std::move(record.error());
          }
        } catch (const std::exception& e) {
          slot->failure = e.what();
        } catch (...) {
          slot->failure = "unknown error";
        }
      });
  if (!joined) platform::fatal_stop(CONFIG_THREAD_FAILED);
  if (!slot->record) {
    std::string line(CONFIG_FAILED_MESSAGE);
    if (!slot->failure.empty()) line += ": " + slot->failure;
    platform::write_stderr_line(line);
    platform::exit_process(CONFIG_FAILED_EXIT_STATUS);
  }
  return std::move(*slot->record);
}

void run_main(const config::ConfigInputs& inputs) {
  platform::ShellBuilder builder = assemble_shell();
  config::AppConfiguration configuration = build_configuration_on_thread(inputs);
  auto app = platform::build_application(std::move(builder), std::move(configuration));
  if (!app) platform::fatal_stop(std::string(START_FAILED) + ": " + app.error().message);
  platform::run_event_loop(*app, on_application_event);
}

}  // namespace qorva
