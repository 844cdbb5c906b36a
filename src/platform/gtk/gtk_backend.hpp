// The desktop backend: the boundary's operations, each handed to the service that owns it.
//
// The application and its single instance live in application.cpp; windows, web views, child web
// views, the opener, notifications, the tray, the workspace, the relaunch and the updater each in
// their own file. Which thread may call an operation is said in the service's header and in
// platform.hpp.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/backend_common/app_events.hpp"
#include "platform/gtk/child_webviews.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/notifier.hpp"
#include "platform/gtk/registry.hpp"
#include "platform/gtk/tray.hpp"
#include "platform/gtk/wayland_toplevels.hpp"
#include "platform/gtk/web_views.hpp"
#include "platform/gtk/windows.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {

class GtkBackend final : public Backend, public std::enable_shared_from_this<GtkBackend> {
 public:
  GtkBackend(config::AppConfiguration configuration, SetupHook setup_hook, std::vector<PluginState> plugins);

  // ---- the application (application.cpp) ----------------------------------------------------
  [[nodiscard]] VoidResult create_application();
  [[noreturn]] void run(RunEventHandler handler);
  void request_app_exit(int code) override;
  [[noreturn]] void restart_app() override;

  // ---- the boundary (gtk_backend.cpp) ----------------------------------------------------------
  const config::AppConfiguration& read_app_config() override { return config_; }
  bool look_up_plugin_state(PluginKind kind) override;
  std::optional<Window> get_window_by_label(std::string_view label) override;
  std::optional<Webview> get_webview_by_label(std::string_view label) override;
  [[nodiscard]] Result<Window> build_webview_window(WebviewWindowSettings settings) override;
  [[nodiscard]] VoidResult set_window_event_handler(const Window& window, WindowEventHandler handler) override;
  [[nodiscard]] VoidResult hide_window(const Window& window) override;
  [[nodiscard]] VoidResult show_window(const Window& window) override;
  [[nodiscard]] VoidResult unminimize_window(const Window& window) override;
  [[nodiscard]] VoidResult focus_window(const Window& window) override;
  [[nodiscard]] VoidResult run_on_main_thread(std::function<void()> task) override;
  [[nodiscard]] Result<std::uint64_t> listen_app_event(std::string_view event,
                                                       std::function<void(std::string_view)> handler) override;
  [[nodiscard]] Result<std::filesystem::path> get_user_cache_dir() override;
  [[nodiscard]] Result<Webview> add_child_webview(const Window& window, ChildWebviewSettings settings,
                                                  LogicalPosition position, LogicalSize size) override;
  [[nodiscard]] VoidResult set_webview_position(const Webview& webview, LogicalPosition position) override;
  [[nodiscard]] VoidResult set_webview_size(const Webview& webview, LogicalSize size) override;
  [[nodiscard]] VoidResult navigate_webview(const Webview& webview, const url::Url& u) override;
  [[nodiscard]] VoidResult show_webview(const Webview& webview) override;
  [[nodiscard]] VoidResult hide_webview(const Webview& webview) override;
  [[nodiscard]] VoidResult focus_webview(const Webview& webview) override;
  [[nodiscard]] Result<url::Url> get_webview_url(const Webview& webview) override;
  [[nodiscard]] Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled) override;
  [[nodiscard]] Result<Menu> create_menu_with_items(std::vector<MenuItem> items) override;
  [[nodiscard]] Result<StatusItem> build_status_item(StatusItemSettings settings) override;
  [[nodiscard]] VoidResult post_system_notification(std::string title, std::string body) override;
  [[nodiscard]] Result<std::optional<std::vector<url::Url>>> get_launch_urls() override;
  [[nodiscard]] VoidResult open_url_with_default_handler(std::string text) override;
  UpdaterBuilder create_updater_builder() override;
  [[nodiscard]] Result<std::unique_ptr<Updater>> build_updater(UpdaterBuilder builder) override;
  void spawn_async_task(std::function<void()> task) override;
  std::optional<std::string> get_workspace_frontmost_app_name() override;
  [[nodiscard]] Result<WindowFrameAndLayout> read_window_frame_and_layout_rect(const Window& window) override;
  TimePoint monotonic_now() override { return Clock::now(); }
  void sleep_for(Duration duration) override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                  const std::function<bool()>& ready) override;
  [[nodiscard]] VoidResult remove_directory_tree(const std::filesystem::path& path) override;
  void write_stderr_line(std::string_view line) override;

 private:
  // application.cpp
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint n_files, const gchar*, gpointer self);
  void run_setup();
  void emit_run_event(const RunEvent& event);
  void quit_loop();
  void release_web_content();

  config::AppConfiguration config_;
  SetupHook setup_hook_;
  std::vector<PluginState> plugins_;
  std::filesystem::path executable_;
  GtkApplication* app_ = nullptr;
  RunEventHandler run_handler_;
  bool setup_done_ = false;

  std::atomic<bool> exit_requested_{false};
  std::atomic<bool> restart_requested_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<GDBusConnection*> session_bus_{nullptr};

  MainThread main_thread_;
  Registry registry_;
  WebViews webviews_;
  Windows windows_;
  ChildWebviews children_;
  Notifier notifier_;
  FrontmostApp frontmost_app_;
  Tray tray_;

  AppEventListeners app_events_;

  std::mutex launch_mutex_;
  std::optional<std::vector<url::Url>> launch_urls_;
};

}  // namespace qorva::platform::gtk
