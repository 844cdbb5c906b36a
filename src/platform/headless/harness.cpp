#include "platform/headless/harness.hpp"

#include <mutex>

namespace qorva::platform::headless {
namespace {

std::mutex& options_mutex() {
  static std::mutex m;
  return m;
}
Options& global_options() {
  static Options o;
  return o;
}

}  // namespace

void set_options(Options options) {
  std::lock_guard lock(options_mutex());
  global_options() = std::move(options);
}

Result<std::shared_ptr<HeadlessBackend>> build_headless_application(ShellBuilder builder,
                                                                    config::AppConfiguration configuration,
                                                                    Options options) {
  auto plugins = set_up_plugins(builder.plugins, configuration);
  if (!plugins) return std::unexpected(plugins.error());
  for (const auto& plugin : builder.plugins) {
    if (auto it = options.plugin_refusals.find(plugin.kind); it != options.plugin_refusals.end()) {
      return make_error("plugin \"" + plugin.name + "\" refused its settings: " + it->second);
    }
  }
  return std::make_shared<HeadlessBackend>(std::move(configuration), std::move(*plugins),
                                           std::move(builder.setup_hook), std::move(options));
}

Result<Harness> Harness::start(ShellBuilder builder, config::AppConfiguration configuration, Options options,
                               RunEventHandler run_handler) {
  auto backend = build_headless_application(std::move(builder), std::move(configuration), std::move(options));
  if (!backend) return std::unexpected(backend.error());
  std::shared_ptr<HeadlessBackend> b = std::move(*backend);
  AppHandle app(b);
  b->set_main_thread();
  b->set_run_event_handler(std::move(run_handler));
  auto setup = b->run_setup();
  if (setup) b->fire_run_event(RunEvent{RunEventKind::Ready, false});
  return Harness(std::move(b), std::move(app), std::move(setup));
}

Harness& Harness::operator=(Harness&& other) noexcept {
  if (this != &other) {
    if (backend_) backend_->shut_down();
    backend_ = std::move(other.backend_);
    app_ = std::move(other.app_);
    setup_result_ = std::move(other.setup_result_);
  }
  return *this;
}

Harness::~Harness() {
  if (backend_) backend_->shut_down();
}

}  // namespace qorva::platform::headless

// ---------------------------------------------------------------------------------------------
// The boundary's build and run entry points, for programs linked with the headless backend.

namespace qorva::platform {

Result<AppHandle> build_application(ShellBuilder builder, config::AppConfiguration configuration) {
  headless::Options options;
  {
    std::lock_guard lock(headless::options_mutex());
    options = headless::global_options();
  }
  auto backend = headless::build_headless_application(std::move(builder), std::move(configuration),
                                                      std::move(options));
  if (!backend) return std::unexpected(backend.error());
  return AppHandle(std::move(*backend));
}

void run_event_loop(const AppHandle& app, RunEventHandler handler) {
  auto& backend = dynamic_cast<headless::HeadlessBackend&>(app.backend());
  backend.set_main_thread();
  backend.set_run_event_handler(handler);
  if (auto setup = backend.run_setup(); !setup) {
    fatal_stop("Failed to setup app: " + setup.error().message);
  }
  backend.fire_run_event(RunEvent{RunEventKind::Ready, false});
  backend.drain_main_thread();
  headless::Options options;
  {
    std::lock_guard lock(headless::options_mutex());
    options = headless::global_options();
  }
  if (options.script) {
    options.script(app);
    backend.drain_main_thread();
  }
  auto exits = backend.exit_requests();
  int status = exits.empty() ? 0 : exits.front();
  backend.fire_run_event(RunEvent{RunEventKind::Exit, false});
  if (options.echo_calls) {
    for (const auto& call : backend.calls()) write_stderr_line("headless: " + call.text());
  }
  exit_process(status);
}

}  // namespace qorva::platform

