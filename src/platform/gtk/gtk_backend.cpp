#include "platform/gtk/gtk_backend.hpp"

#include <thread>

#include "platform/async_runtime.hpp"
#include "platform/backend_common/updater_settings.hpp"
#include "platform/gtk/directory_removal.hpp"
#include "platform/gtk/opener.hpp"
#include "platform/gtk/relaunch.hpp"
#include "platform/gtk/updater_adapter.hpp"
#include "platform/gtk/workspace.hpp"

namespace qorva::platform::gtk {

GtkBackend::GtkBackend(config::AppConfiguration configuration, SetupHook setup_hook,
                       std::vector<PluginState> plugins)
    : config_(std::move(configuration)),
      setup_hook_(std::move(setup_hook)),
      plugins_(std::move(plugins)),
      executable_(read_own_executable()),
      webviews_(main_thread_, registry_, notifier_, config_.identifier),
      windows_(main_thread_, registry_, webviews_),
      children_(main_thread_, registry_, webviews_),
      notifier_(config_.product_name, config_.identifier),
      tray_(main_thread_, config_.identifier, config_.product_name) {}

// ---- shell and windows ------------------------------------------------------------------------
bool GtkBackend::look_up_plugin_state(PluginKind kind) {
  for (const auto& p : plugins_) {
    if (p.kind == kind) return true;
  }
  return false;
}

std::optional<Window> GtkBackend::get_window_by_label(std::string_view label) {
  WindowRecord* w = registry_.find_window(label);
  if (w == nullptr) return std::nullopt;
  return Window{w->label};
}

std::optional<Webview> GtkBackend::get_webview_by_label(std::string_view label) {
  WebviewRecord* v = registry_.find_webview(label);
  if (v == nullptr) return std::nullopt;
  return Webview{v->label};
}

Result<Window> GtkBackend::build_webview_window(WebviewWindowSettings settings) {
  return windows_.build(app_, std::move(settings));
}
VoidResult GtkBackend::set_window_event_handler(const Window& window, WindowEventHandler handler) {
  return windows_.set_event_handler(window, std::move(handler));
}
VoidResult GtkBackend::hide_window(const Window& window) { return windows_.hide(window); }
VoidResult GtkBackend::show_window(const Window& window) { return windows_.show(window); }
VoidResult GtkBackend::unminimize_window(const Window& window) { return windows_.unminimize(window); }
VoidResult GtkBackend::focus_window(const Window& window) { return windows_.focus(window); }

VoidResult GtkBackend::run_on_main_thread(std::function<void()> task) { return main_thread_.post(std::move(task)); }

Result<std::uint64_t> GtkBackend::listen_app_event(std::string_view event,
                                                   std::function<void(std::string_view)> handler) {
  return app_events_.listen(event, std::move(handler));
}

Result<std::filesystem::path> GtkBackend::get_user_cache_dir() {
  const char* dir = g_get_user_cache_dir();
  if (dir == nullptr || *dir == '\0' || *dir != '/') return make_error("the user's cache folder is not known");
  return std::filesystem::path(dir);
}

// ---- web views --------------------------------------------------------------------------------
Result<Webview> GtkBackend::add_child_webview(const Window& window, ChildWebviewSettings settings,
                                              LogicalPosition position, LogicalSize size) {
  return children_.add(window, std::move(settings), position, size);
}
VoidResult GtkBackend::set_webview_position(const Webview& webview, LogicalPosition position) {
  return children_.set_position(webview, position);
}
VoidResult GtkBackend::set_webview_size(const Webview& webview, LogicalSize size) {
  return children_.set_size(webview, size);
}
VoidResult GtkBackend::navigate_webview(const Webview& webview, const url::Url& u) {
  return webviews_.navigate(webview, u);
}
VoidResult GtkBackend::show_webview(const Webview& webview) { return webviews_.show(webview); }
VoidResult GtkBackend::hide_webview(const Webview& webview) { return webviews_.hide(webview); }
VoidResult GtkBackend::focus_webview(const Webview& webview) { return webviews_.focus(webview); }
Result<url::Url> GtkBackend::get_webview_url(const Webview& webview) { return webviews_.get_url(webview); }

// ---- tray -------------------------------------------------------------------------------------
Result<MenuItem> GtkBackend::create_menu_item(std::string id, std::string text, bool enabled) {
  return tray_.create_menu_item(std::move(id), std::move(text), enabled);
}
Result<Menu> GtkBackend::create_menu_with_items(std::vector<MenuItem> items) {
  return tray_.create_menu_with_items(std::move(items));
}
Result<StatusItem> GtkBackend::build_status_item(StatusItemSettings settings) {
  return tray_.build_status_item(std::move(settings), AppHandle(shared_from_this()), session_bus_.load());
}

// ---- notifications, deep links, opener --------------------------------------------------------
VoidResult GtkBackend::post_system_notification(std::string title, std::string body) {
  if (session_bus_.load() == nullptr) return make_error("no session bus");
  return main_thread_.post([this, t = std::move(title), b = std::move(body)]() mutable {
    notifier_.post(std::move(t), std::move(b));
  });
}

Result<std::optional<std::vector<url::Url>>> GtkBackend::get_launch_urls() {
  std::lock_guard lock(launch_mutex_);
  return launch_urls_;
}

VoidResult GtkBackend::open_url_with_default_handler(std::string text) { return open_url(main_thread_, text); }

// ---- self-updater and async runtime -----------------------------------------------------------
UpdaterBuilder GtkBackend::create_updater_builder() {
  return updater_builder_from(plugins_, config_);
}

Result<std::unique_ptr<Updater>> GtkBackend::build_updater(UpdaterBuilder builder) {
  return build_self_updater(std::move(builder), executable_.parent_path());
}

void GtkBackend::spawn_async_task(std::function<void()> task) { spawn_on_async_runtime(std::move(task)); }

// ---- workspace --------------------------------------------------------------------------------
std::optional<std::string> GtkBackend::get_workspace_frontmost_app_name() {
  if (!main_thread_.is_current()) return std::nullopt;
  if (frontmost_app_.source() == toplevels::FrontmostSource::x11_active_window) return frontmost_app_name();
  return frontmost_app_.wayland_frontmost_app_name();
}

Result<WindowFrameAndLayout> GtkBackend::read_window_frame_and_layout_rect(const Window& window) {
  return windows_.read_frame_and_layout(window);
}

// ---- clock ------------------------------------------------------------------------------------
void GtkBackend::sleep_for(Duration duration) { std::this_thread::sleep_for(duration); }
bool GtkBackend::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                            const std::function<bool()>& ready) {
  return cv.wait_until(lock, deadline, ready);
}

// ---- file system and process ------------------------------------------------------------------
VoidResult GtkBackend::remove_directory_tree(const std::filesystem::path& path) {
  std::error_code ec = remove_tree_in_background(path);
  if (ec) return make_error(path.string() + ": " + ec.message());
  return {};
}

void GtkBackend::write_stderr_line(std::string_view line) { platform::write_stderr_line(line); }

}  // namespace qorva::platform::gtk
