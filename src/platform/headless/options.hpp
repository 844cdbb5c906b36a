// What a test chooses about the headless application before it is built.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace qorva::platform::headless {

struct Options {
  // get_user_cache_dir answers this folder; nullopt: an error, as when no home folder is known.
  std::optional<std::filesystem::path> user_cache_dir;
  // get_launch_urls answers this.
  Result<std::optional<std::vector<url::Url>>> launch_urls = std::optional<std::vector<url::Url>>{};
  // Operation name -> error text: every call of that operation fails with it (the operation is
  // still recorded). E.g. {"build_webview_window", "no display"}.
  std::map<std::string, std::string, std::less<>> failures;
  // Plugins that refuse their settings when the application is built, with the reason.
  std::map<PluginKind, std::string> plugin_refusals;
  // Run asynchronous tasks on the real runtime instead of queueing them for run_async_tasks().
  bool async_on_runtime = false;

  // For run_event_loop (entry-point tests, usually inside a death test): after setup and the
  // Ready event, `script` runs on the main thread (then the main-thread queue is drained). The
  // process then exits with the code of the first request_app_exit, or 0. With `echo_calls`,
  // every recorded call is written to stderr as "headless: <op> <detail>" before the exit, so a
  // death test can match what happened.
  std::function<void(const AppHandle&)> script;
  bool echo_calls = false;
};

}  // namespace qorva::platform::headless
