// The contract on the desktop backend, in a private X server and session bus (run_gtk_contract.sh).
// One application serves every behaviour: the tests run on a thread of their own while the main
// thread runs the event loop, and the process ends with the tests' status.
//
// GApplication reads the command line, so the tests take no arguments; choose tests with
// GTEST_FILTER.
#include <gtk/gtk.h>

#include <array>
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

// Only the desktop can show where a child web view lands: at its position, with its size, in
// the window's content, and where the later calls move it.
TEST(GtkChildWebview, PlacedAndMovedInTheWindowsContent) {
  Driver& d = *driver;
  const std::string label = "placement";
  d.on_main([&] {
    WebviewWindowSettings settings;
    settings.label = label;
    settings.title = label;
    settings.start_url = url::parse_url("about:blank").value();
    settings.inner_size = {600, 400};
    ASSERT_TRUE(build_webview_window(d.app(), std::move(settings)));
  });
  ChildWebviewSettings child;
  child.label = label + "-child";
  child.start_url = url::parse_url("about:blank").value();
  ASSERT_TRUE(add_child_webview(d.app(), Window{label}, child, {10, 20}, {200, 100}));

  // The child's rectangle in the window's content, as GTK laid it out.
  auto bounds = [&]() -> std::optional<std::array<float, 4>> {
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()));
    for (GList* l = windows; l != nullptr; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      if (g_strcmp0(gtk_window_get_title(w), label.c_str()) != 0) continue;
      GtkWidget* content = gtk_window_get_child(w);
      GtkWidget* main_view = GTK_IS_OVERLAY(content) ? gtk_overlay_get_child(GTK_OVERLAY(content)) : nullptr;
      for (GtkWidget* c = gtk_widget_get_first_child(content); c != nullptr; c = gtk_widget_get_next_sibling(c)) {
        graphene_rect_t r;
        if (c == main_view || !gtk_widget_get_visible(c) || !gtk_widget_compute_bounds(c, content, &r)) continue;
        return std::array<float, 4>{r.origin.x, r.origin.y, r.size.width, r.size.height};
      }
    }
    return std::nullopt;
  };
  std::optional<std::array<float, 4>> seen;
  ASSERT_TRUE(d.main_until([&] {
    seen = bounds();
    return seen == std::array<float, 4>{10, 20, 200, 100};
  })) << (seen ? ::testing::PrintToString(*seen) : "no child web view");

  d.on_main([&] {
    EXPECT_TRUE(set_webview_position(d.app(), Webview{child.label}, {30, 40}));
    EXPECT_TRUE(set_webview_size(d.app(), Webview{child.label}, {150, 80}));
  });
  ASSERT_TRUE(d.main_until([&] {
    seen = bounds();
    return seen == std::array<float, 4>{30, 40, 150, 80};
  })) << (seen ? ::testing::PrintToString(*seen) : "no child web view");
}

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
