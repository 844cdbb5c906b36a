// The program's start: the shell's builder with its plugins and setup step, the configuration
// record built on a thread of its own, the application, and the event loop.
//
// Runs on the process's main thread. Every way out before the event loop runs ends the process:
//   - the configuration thread cannot be created: "unable to create thread with 8MiB stack",
//     exit status platform::FATAL_EXIT_STATUS;
//   - the configuration thread ends without a record: one line on standard error
//     (CONFIG_FAILED_MESSAGE, with the reason), exit status CONFIG_FAILED_EXIT_STATUS;
//   - the application cannot be built (a plugin refusing its settings included):
//     "failed to start QORVA: <error>", exit status platform::FATAL_EXIT_STATUS.
#pragma once

#include <string_view>

#include "config/app_configuration.hpp"
#include "platform/platform.hpp"

namespace qorva {

inline constexpr std::string_view CONFIG_THREAD_NAME = "config";
inline constexpr std::string_view CONFIG_THREAD_FAILED = "unable to create thread with 8MiB stack";
inline constexpr std::string_view CONFIG_FAILED_MESSAGE = "the configuration failed while it was being created";
inline constexpr int CONFIG_FAILED_EXIT_STATUS = 101;
inline constexpr std::string_view START_FAILED = "failed to start QORVA";

// The shell's builder: the plugins deep links, URL opener, notifications and self-updater in this
// order, each with its defaults, and setup_app as the setup hook.
platform::ShellBuilder assemble_shell();

// Builds the configuration record on the configuration thread (stack CONFIG_THREAD_STACK_SIZE)
// and waits for it. Ends the process when there is no record (see above).
config::AppConfiguration build_configuration_on_thread(const config::ConfigInputs& inputs);

// The whole start, from the builder to the event loop. Never returns. The program passes the
// build's own inputs; tests pass others.
[[noreturn]] void run_main(const config::ConfigInputs& inputs);

}  // namespace qorva
