// The contract on the desktop backend, in a private X server and session bus (run_gtk_contract.sh).
// One application serves every behaviour: the tests run on a thread of their own while the main
// thread runs the event loop, and the process ends with the tests' status.
//
// GApplication reads the command line, so the tests take no arguments; choose tests with
// GTEST_FILTER.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "config/app_configuration.hpp"
#include "contract.hpp"

namespace qorva::platform::contract {
namespace {

class GtkDriver final : public Driver {
 public:
  explicit GtkDriver(AppHandle app) : app_(std::move(app)) {}

  const AppHandle& app() override { return app_; }
  void on_main(const std::function<void()>& f) override {
    std::promise<void> ran;
    auto posted = run_on_main_thread(app_, [&] {
      // Set however f ends (a failed assertion returns from it early).
      struct Done {
        std::promise<void>& ran;
        ~Done() { ran.set_value(); }
      } done{ran};
      f();
    });
    ASSERT_TRUE(posted) << posted.error().message;
    ran.get_future().wait();
  }
  // The tests' thread is not the main thread.
  void off_main(const std::function<void()>& f) override { f(); }
  bool main_until(const std::function<bool()>& done) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      bool held = false;
      on_main([&] { held = done(); });
      if (held) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void close_window(const std::string& label) override {
    on_main([&] {
      GList* windows = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()));
      for (GList* l = windows; l != nullptr; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        if (g_strcmp0(gtk_window_get_title(w), label.c_str()) == 0) {
          gtk_window_close(w);
          return;
        }
      }
      ADD_FAILURE() << "no native window titled " << label;
    });
  }
  void open_link(const std::string& link) override {
    on_main([&] {
      GFile* file = g_file_new_for_uri(link.c_str());
      g_application_open(g_application_get_default(), &file, 1, "");
      g_object_unref(file);
    });
  }

 private:
  AppHandle app_;
};

std::optional<GtkDriver> driver;

}  // namespace

Driver& driver_for_next_behaviour() { return *driver; }

INSTANTIATE_TEST_SUITE_P(Gtk, BackendContract, ::testing::ValuesIn(behaviours()), behaviour_name);

}  // namespace qorva::platform::contract

int main(int argc, char** argv) {
  using namespace qorva;
  ::testing::InitGoogleTest(&argc, argv);
  auto configuration = config::build_app_configuration({});
  if (!configuration) {
    platform::write_stderr_line("no configuration: " + configuration.error());
    return 1;
  }
  platform::ShellBuilder builder = platform::create_shell_builder();
  platform::add_shell_plugin(builder, platform::deep_link_plugin());
  platform::add_shell_plugin(builder, platform::opener_plugin());
  platform::add_shell_plugin(builder, platform::notification_plugin());
  static std::atomic<bool> finished{false};
  platform::set_setup_hook(builder, [](const platform::AppHandle& app) -> platform::VoidResult {
    // Setup makes no window, so the application is held: it would end as soon as setup returns.
    g_application_hold(g_application_get_default());
    platform::contract::driver.emplace(app);
    std::thread([app] {
      const int status = RUN_ALL_TESTS();
      finished = true;
      platform::request_app_exit(app, status);
    }).detach();
    return {};
  });
  auto app = platform::build_application(std::move(builder), std::move(*configuration));
  if (!app) {
    platform::write_stderr_line("the application was not built: " + app.error().message);
    return 1;
  }
  platform::run_event_loop(*app, [](const platform::AppHandle&, const platform::RunEvent& event) {
    if (event.kind == platform::RunEventKind::Exit && !finished) {
      platform::fatal_stop("the event loop ended before the tests did");
    }
  });
}
