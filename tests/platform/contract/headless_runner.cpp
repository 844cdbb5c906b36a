// The contract on the headless backend: a fresh application per behaviour, whose main thread is
// the test's own thread.
#include <atomic>
#include <memory>
#include <thread>

#include "config/app_configuration.hpp"
#include "contract.hpp"
#include "platform/backend_common/app_events.hpp"
#include "platform/headless/headless.hpp"

namespace qorva::platform::contract {
namespace {

class HeadlessDriver final : public Driver {
 public:
  explicit HeadlessDriver(headless::Harness harness) : harness_(std::move(harness)) {}

  const AppHandle& app() override { return harness_.app(); }
  void on_main(const std::function<void()>& f) override { f(); }
  void off_main(const std::function<void()>& f) override {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      f();
      done = true;
    });
    EXPECT_TRUE(backend().run_main_thread_until([&] { return done.load(); }));
    worker.join();
  }
  bool main_until(const std::function<bool()>& done) override { return backend().run_main_thread_until(done); }
  void close_window(const std::string& label) override { backend().fire_window_event(label, WindowEventKind::CloseRequested); }
  void open_link(const std::string& link) override { backend().emit_app_event(DEEP_LINK_EVENT, "[\"" + link + "\"]"); }

 private:
  headless::HeadlessBackend& backend() { return harness_.backend(); }
  headless::Harness harness_;
};

std::unique_ptr<HeadlessDriver> current;

}  // namespace

Driver& driver_for_next_behaviour() {
  current.reset();
  auto configuration = config::build_app_configuration({});
  EXPECT_TRUE(configuration);
  ShellBuilder builder = create_shell_builder();
  add_shell_plugin(builder, deep_link_plugin());
  add_shell_plugin(builder, opener_plugin());
  add_shell_plugin(builder, notification_plugin());
  auto harness = headless::Harness::start(std::move(builder), std::move(*configuration));
  EXPECT_TRUE(harness) << (harness ? "" : harness.error().message);
  current = std::make_unique<HeadlessDriver>(std::move(*harness));
  return *current;
}

INSTANTIATE_TEST_SUITE_P(Headless, BackendContract, ::testing::ValuesIn(behaviours()), behaviour_name);

}  // namespace qorva::platform::contract
