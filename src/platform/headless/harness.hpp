// The harness: building a headless application and starting it on the test's thread, and the
// boundary's build and run entry points for programs linked with the headless backend.
//
// Harness::start runs on the thread that becomes the main thread; set_options on any thread.
#pragma once

#include "platform/headless/headless_backend.hpp"

namespace qorva::platform::headless {

// What the headless build_application() uses. Set it before the program builds its application.
void set_options(Options options);

// A started application: the backend, its handle and what setup answered.
class Harness {
 public:
  // Builds the application from `builder` and `configuration` as build_application does (plugins
  // set up in order, refusals included) and runs setup on the calling thread, which becomes the
  // main thread. An error when building fails; a setup error is kept in setup_result().
  [[nodiscard]] static Result<Harness> start(ShellBuilder builder, config::AppConfiguration configuration,
                                             Options options = {}, RunEventHandler run_handler = {});

  Harness(Harness&&) noexcept = default;
  Harness& operator=(Harness&& other) noexcept;
  ~Harness();

  HeadlessBackend& backend() const { return *backend_; }
  const AppHandle& app() const { return app_; }
  const VoidResult& setup_result() const { return setup_result_; }

 private:
  Harness(std::shared_ptr<HeadlessBackend> backend, AppHandle app, VoidResult setup_result)
      : backend_(std::move(backend)), app_(std::move(app)), setup_result_(std::move(setup_result)) {}
  std::shared_ptr<HeadlessBackend> backend_;
  AppHandle app_;
  VoidResult setup_result_;
};

// Builds a headless application (what build_application does, with explicit options).
[[nodiscard]] Result<std::shared_ptr<HeadlessBackend>> build_headless_application(
    ShellBuilder builder, config::AppConfiguration configuration, Options options);

}  // namespace qorva::platform::headless
