// The platform boundary: everything the program's own logic asks of the desktop.
//
// Threading contract:
//  - Window, web-view, tray and workspace operations run on the main thread. A program thread
//    reaches them only through run_on_main_thread. Called from another thread, both backends
//    refuse them with an error (the workspace query answers no name), in every build.
//  - Exceptions: add_child_webview and get_webview_url may be called from a program thread; they
//    post the work to the main thread and wait for its answer.
//  - Notifications, the URL opener, the clock, the updater and the async runtime may be used from
//    any thread.
//  - No exception crosses this boundary. Fallible operations return Result<T>; the caller decides
//    what is ignored.
//
// The application handle (AppHandle) is a cheap copyable value with shared ownership of the
// running backend; every handler and thread keeps its own copy.
//
// Two backends implement Backend: src/platform/gtk (the real desktop) and src/platform/headless
// (in memory, for tests). Which one runs is decided at link time by which library provides
// build_application().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_configuration.hpp"
#include "platform/text/semver.hpp"
#include "platform/url/url.hpp"

namespace qorva::platform {

struct Error {
  std::string message;
};
template <class T>
using Result = std::expected<T, Error>;
using VoidResult = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> make_error(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

class Backend;

// ---------------------------------------------------------------------------------------------
// Clock. The platform's monotonic clock; the headless backend runs a fake one that tests advance.
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

// ---------------------------------------------------------------------------------------------
// The application handle.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}
  Backend& backend() const { return *backend_; }
  explicit operator bool() const { return backend_ != nullptr; }

 private:
  std::shared_ptr<Backend> backend_;
};

// ---------------------------------------------------------------------------------------------
// Windows and web views are referred to by label; the backend owns the native objects.
struct Window {
  std::string label;
};
struct Webview {
  std::string label;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
};

// Whose navigation a handler is asked about: the page's own (the view's main frame), which the
// handler judges and may act on, or a frame's inside the page, which it judges without acting on
// anything.
enum class NavigationSource { Page, Frame };
// A navigation handler answers true to let the navigation proceed, false to cancel it.
using NavigationHandler = std::function<bool(const url::Url&, NavigationSource)>;
// A new-window handler is told the requested URL; no window is ever created by the platform on
// its own, so it returns nothing.
using NewWindowHandler = std::function<void(const url::Url&)>;

struct WebviewWindowSettings {
  std::string label;
  url::Url start_url;
  std::string title;
  LogicalSize inner_size;
  LogicalSize min_inner_size;
  bool centered = true;
  NavigationHandler navigation_handler;  // set_navigation_handler
  NewWindowHandler new_window_handler;   // set_new_window_handler
};

struct ChildWebviewSettings {
  std::string label;
  url::Url start_url;
  std::vector<std::string> initialization_scripts;  // add_initialization_script, main frame only
  NavigationHandler navigation_handler;
  NewWindowHandler new_window_handler;
};

enum class WindowEventKind { CloseRequested, Resized, Moved, Destroyed, Focused, ScaleFactorChanged, ThemeChanged, DragDrop };
struct WindowEvent {
  WindowEventKind kind;
  // Set for CloseRequested: calling it refuses the close (prevent_window_close).
  std::function<void()> prevent_close;
};
using WindowEventHandler = std::function<void(const WindowEvent&)>;

struct WindowFrameAndLayout {
  // Points. frame = the window's frame; layout = its content layout rectangle.
  double frame_x = 0, frame_y = 0, frame_width = 0, frame_height = 0;
  double layout_x = 0, layout_y = 0, layout_width = 0, layout_height = 0;
};

// ---------------------------------------------------------------------------------------------
// Run events of the event loop.
enum class RunEventKind { Ready, Reopen, ExitRequested, Exit, Other };
struct RunEvent {
  RunEventKind kind;
  bool has_visible_windows = false;
};
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;

// ---------------------------------------------------------------------------------------------
// Tray (status item) and its menu.
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};
struct Menu {
  std::vector<MenuItem> items;
};
struct MenuEvent {
  std::string id;
};
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };
enum class IconEventKind { Click, DoubleClick, Enter, Move, Leave };
struct IconEvent {
  IconEventKind kind;
  MouseButton button = MouseButton::Left;
  MouseButtonState button_state = MouseButtonState::Up;
};
struct StatusItem {
  std::string id;
  AppHandle app;  // the icon's application handle
};
using MenuEventHandler = std::function<void(const AppHandle&, const MenuEvent&)>;
using IconEventHandler = std::function<void(const StatusItem&, const IconEvent&)>;

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct StatusItemSettings {
  std::string id;
  std::string tooltip;
  std::optional<Icon> icon;
  Menu menu;
  bool menu_on_left_click = false;
  MenuEventHandler on_menu_event;
  IconEventHandler on_icon_event;
};

// ---------------------------------------------------------------------------------------------
// Plugins. The shell holds them in the order added and sets each up, with its entry of the
// configuration's plugin settings (JSON null when it has none), when the application is built.
enum class PluginKind { DeepLink, Opener, Notification, Updater };
struct Plugin {
  PluginKind kind;
  std::string name;  // "deep-link", "opener", "notification", "updater"
};
Plugin deep_link_plugin();
Plugin opener_plugin();
Plugin notification_plugin();
Plugin updater_plugin();

// ---------------------------------------------------------------------------------------------
// Self-updater.
struct Update {
  std::string version;  // the version text as the release manifest gives it
  std::string notes;
  std::string url;
  std::string signature;
};
using ProgressCallback = std::function<void(std::size_t received, std::optional<std::size_t> total)>;
using FinishCallback = std::function<void()>;

class Updater {
 public:
  virtual ~Updater() = default;
  // nullopt: no version newer than the running one is offered.
  [[nodiscard]] virtual Result<std::optional<Update>> check_for_update() = 0;
  // Downloads (fetch_update_archive), verifies and installs the update.
  [[nodiscard]] virtual VoidResult download_and_install_update(const Update& update, ProgressCallback on_progress,
                                                               FinishCallback on_finish) = 0;
};

struct UpdaterBuilder {
  std::vector<std::string> endpoints;
  std::string pubkey;
  text::Version current_version;
  std::optional<Duration> timeout;
};

// ---------------------------------------------------------------------------------------------
// The backend. Every operation the program's logic calls; the free functions below forward here so
// that code reads as the operations are named.
class Backend {
 public:
  virtual ~Backend() = default;

  // shell and windows
  virtual const config::AppConfiguration& read_app_config() = 0;
  virtual bool look_up_plugin_state(PluginKind kind) = 0;
  virtual std::optional<Window> get_window_by_label(std::string_view label) = 0;
  virtual std::optional<Webview> get_webview_by_label(std::string_view label) = 0;
  [[nodiscard]] virtual Result<Window> build_webview_window(WebviewWindowSettings settings) = 0;
  [[nodiscard]] virtual VoidResult set_window_event_handler(const Window& window, WindowEventHandler handler) = 0;
  [[nodiscard]] virtual VoidResult hide_window(const Window& window) = 0;
  [[nodiscard]] virtual VoidResult show_window(const Window& window) = 0;
  [[nodiscard]] virtual VoidResult unminimize_window(const Window& window) = 0;
  [[nodiscard]] virtual VoidResult focus_window(const Window& window) = 0;
  virtual void request_app_exit(int code) = 0;
  [[noreturn]] virtual void restart_app() = 0;
  [[nodiscard]] virtual VoidResult run_on_main_thread(std::function<void()> task) = 0;
  [[nodiscard]] virtual Result<std::uint64_t> listen_app_event(
      std::string_view event, std::function<void(std::string_view payload)> handler) = 0;
  [[nodiscard]] virtual Result<std::filesystem::path> get_user_cache_dir() = 0;

  // web views
  [[nodiscard]] virtual Result<Webview> add_child_webview(const Window& window, ChildWebviewSettings settings,
                                                          LogicalPosition position, LogicalSize size) = 0;
  [[nodiscard]] virtual VoidResult set_webview_position(const Webview& webview, LogicalPosition position) = 0;
  [[nodiscard]] virtual VoidResult set_webview_size(const Webview& webview, LogicalSize size) = 0;
  [[nodiscard]] virtual VoidResult navigate_webview(const Webview& webview, const url::Url& url) = 0;
  [[nodiscard]] virtual VoidResult show_webview(const Webview& webview) = 0;
  [[nodiscard]] virtual VoidResult hide_webview(const Webview& webview) = 0;
  [[nodiscard]] virtual VoidResult focus_webview(const Webview& webview) = 0;
  [[nodiscard]] virtual Result<url::Url> get_webview_url(const Webview& webview) = 0;

  // tray
  [[nodiscard]] virtual Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled) = 0;
  [[nodiscard]] virtual Result<Menu> create_menu_with_items(std::vector<MenuItem> items) = 0;
  [[nodiscard]] virtual Result<StatusItem> build_status_item(StatusItemSettings settings) = 0;

  // notifications, deep links, opener (any thread)
  [[nodiscard]] virtual VoidResult post_system_notification(std::string title, std::string body) = 0;
  [[nodiscard]] virtual Result<std::optional<std::vector<url::Url>>> get_launch_urls() = 0;
  [[nodiscard]] virtual VoidResult open_url_with_default_handler(std::string url) = 0;

  // self-updater and the asynchronous runtime
  virtual UpdaterBuilder create_updater_builder() = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<Updater>> build_updater(UpdaterBuilder builder) = 0;
  virtual void spawn_async_task(std::function<void()> task) = 0;

  // workspace (main thread only)
  virtual std::optional<std::string> get_workspace_frontmost_app_name() = 0;
  [[nodiscard]] virtual Result<WindowFrameAndLayout> read_window_frame_and_layout_rect(const Window& window) = 0;

  // clock
  virtual TimePoint monotonic_now() = 0;
  virtual void sleep_for(Duration duration) = 0;
  // Waits on `cv` (with `lock` held on entry and exit) until `ready()` or the clock reaches
  // `deadline`. Returns ready().
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                          const std::function<bool()>& ready) = 0;

  // file system and process
  [[nodiscard]] virtual VoidResult remove_directory_tree(const std::filesystem::path& path) = 0;
  virtual void write_stderr_line(std::string_view line) = 0;
};

// ---------------------------------------------------------------------------------------------
// Building and running the application.
using SetupHook = std::function<VoidResult(const AppHandle&)>;

struct ShellBuilder {
  std::vector<Plugin> plugins;
  SetupHook setup_hook;
};

ShellBuilder create_shell_builder();
void add_shell_plugin(ShellBuilder& builder, Plugin plugin);
void set_setup_hook(ShellBuilder& builder, SetupHook hook);

// Sets up every plugin with its settings and builds the application. Provided by the backend
// library that the executable links.
[[nodiscard]] Result<AppHandle> build_application(ShellBuilder builder, config::AppConfiguration configuration);
// Runs the event loop on the main thread; calls the setup hook once when the loop is ready, then
// `handler` for every run event. Never returns: the process ends inside it.
[[noreturn]] void run_event_loop(const AppHandle& app, RunEventHandler handler);

// Plugin set-up shared by both backends: validates a plugin's settings; an error refuses them.
struct PluginState {
  PluginKind kind;
  nlohmann::json settings;
  std::vector<std::string> deep_link_schemes;  // deep-link
  std::vector<std::string> update_endpoints;   // updater
  std::string update_pubkey;                   // updater
};
[[nodiscard]] Result<PluginState> set_up_plugin(const Plugin& plugin, const nlohmann::json& settings);
// Sets up every plugin in order with its entry of the configuration's plugin settings (JSON null
// when it has none); the first refusal is the error.
[[nodiscard]] Result<std::vector<PluginState>> set_up_plugins(const std::vector<Plugin>& plugins,
                                                              const config::AppConfiguration& configuration);

// ---------------------------------------------------------------------------------------------
// Process operations that need no application.
void write_stderr_line(std::string_view line);  // straight to the standard error stream
// Ends the process at once with `status` (buffered output is flushed; no destructor runs).
[[noreturn]] void exit_process(int status);
// The exit status of an abnormal end: a failed start or a fatal error in setup.
inline constexpr int FATAL_EXIT_STATUS = 1;
// Abnormal end: writes `message` as one line to the standard error stream, then
// exit_process(FATAL_EXIT_STATUS). Both backends end a failed setup this way ("Failed to setup
// app: {}"), and the entry point a failed start.
[[noreturn]] void fatal_stop(std::string_view message);

// ---------------------------------------------------------------------------------------------
// Forwarding helpers, named as the program's logic names the operations.
inline const config::AppConfiguration& read_app_config(const AppHandle& app) { return app.backend().read_app_config(); }
inline bool look_up_plugin_state(const AppHandle& app, PluginKind kind) { return app.backend().look_up_plugin_state(kind); }
inline std::optional<Window> get_window_by_label(const AppHandle& app, std::string_view label) {
  return app.backend().get_window_by_label(label);
}
inline std::optional<Webview> get_webview_by_label(const AppHandle& app, std::string_view label) {
  return app.backend().get_webview_by_label(label);
}
[[nodiscard]] inline Result<Window> build_webview_window(const AppHandle& app, WebviewWindowSettings settings) {
  return app.backend().build_webview_window(std::move(settings));
}
[[nodiscard]] inline VoidResult set_window_event_handler(const AppHandle& app, const Window& w, WindowEventHandler h) {
  return app.backend().set_window_event_handler(w, std::move(h));
}
[[nodiscard]] inline VoidResult hide_window(const AppHandle& app, const Window& w) {
  return app.backend().hide_window(w);
}
[[nodiscard]] inline VoidResult show_window(const AppHandle& app, const Window& w) {
  return app.backend().show_window(w);
}
[[nodiscard]] inline VoidResult unminimize_window(const AppHandle& app, const Window& w) {
  return app.backend().unminimize_window(w);
}
[[nodiscard]] inline VoidResult focus_window(const AppHandle& app, const Window& w) {
  return app.backend().focus_window(w);
}
inline void prevent_window_close(const WindowEvent& event) {
  if (event.prevent_close) event.prevent_close();
}
inline void request_app_exit(const AppHandle& app, int code) { app.backend().request_app_exit(code); }
[[noreturn]] inline void restart_app(const AppHandle& app) {
  app.backend().restart_app();
  std::abort();  // not reached: the backend's restart_app does not return
}
[[nodiscard]] inline VoidResult run_on_main_thread(const AppHandle& app, std::function<void()> task) {
  return app.backend().run_on_main_thread(std::move(task));
}
[[nodiscard]] inline Result<std::uint64_t> listen_app_event(const AppHandle& app, std::string_view event,
                                                            std::function<void(std::string_view)> handler) {
  return app.backend().listen_app_event(event, std::move(handler));
}
[[nodiscard]] inline Result<std::filesystem::path> get_user_cache_dir(const AppHandle& app) {
  return app.backend().get_user_cache_dir();
}
[[nodiscard]] inline Result<Webview> add_child_webview(const AppHandle& app, const Window& w, ChildWebviewSettings s,
                                                       LogicalPosition p, LogicalSize z) {
  return app.backend().add_child_webview(w, std::move(s), p, z);
}
[[nodiscard]] inline VoidResult set_webview_position(const AppHandle& app, const Webview& v, LogicalPosition p) {
  return app.backend().set_webview_position(v, p);
}
[[nodiscard]] inline VoidResult set_webview_size(const AppHandle& app, const Webview& v, LogicalSize s) {
  return app.backend().set_webview_size(v, s);
}
[[nodiscard]] inline VoidResult navigate_webview(const AppHandle& app, const Webview& v, const url::Url& u) {
  return app.backend().navigate_webview(v, u);
}
[[nodiscard]] inline VoidResult show_webview(const AppHandle& app, const Webview& v) {
  return app.backend().show_webview(v);
}
[[nodiscard]] inline VoidResult hide_webview(const AppHandle& app, const Webview& v) {
  return app.backend().hide_webview(v);
}
[[nodiscard]] inline VoidResult focus_webview(const AppHandle& app, const Webview& v) {
  return app.backend().focus_webview(v);
}
[[nodiscard]] inline Result<url::Url> get_webview_url(const AppHandle& app, const Webview& v) {
  return app.backend().get_webview_url(v);
}
[[nodiscard]] inline Result<MenuItem> create_menu_item(const AppHandle& app, std::string id, std::string text,
                                                       bool enabled) {
  return app.backend().create_menu_item(std::move(id), std::move(text), enabled);
}
[[nodiscard]] inline Result<Menu> create_menu_with_items(const AppHandle& app, std::vector<MenuItem> items) {
  return app.backend().create_menu_with_items(std::move(items));
}
[[nodiscard]] inline Result<StatusItem> build_status_item(const AppHandle& app, StatusItemSettings s) {
  return app.backend().build_status_item(std::move(s));
}
[[nodiscard]] inline VoidResult post_system_notification(const AppHandle& app, std::string title, std::string body) {
  return app.backend().post_system_notification(std::move(title), std::move(body));
}
[[nodiscard]] inline Result<std::optional<std::vector<url::Url>>> get_launch_urls(const AppHandle& app) {
  return app.backend().get_launch_urls();
}
[[nodiscard]] inline VoidResult open_url_with_default_handler(const AppHandle& app, std::string url) {
  return app.backend().open_url_with_default_handler(std::move(url));
}
inline UpdaterBuilder create_updater_builder(const AppHandle& app) { return app.backend().create_updater_builder(); }
[[nodiscard]] inline Result<std::unique_ptr<Updater>> build_updater(const AppHandle& app, UpdaterBuilder b) {
  return app.backend().build_updater(std::move(b));
}
inline void spawn_async_task(const AppHandle& app, std::function<void()> task) { app.backend().spawn_async_task(std::move(task)); }
inline std::optional<std::string> get_workspace_frontmost_app_name(const AppHandle& app) {
  return app.backend().get_workspace_frontmost_app_name();
}
[[nodiscard]] inline Result<WindowFrameAndLayout> read_window_frame_and_layout_rect(const AppHandle& app,
                                                                                    const Window& w) {
  return app.backend().read_window_frame_and_layout_rect(w);
}
inline TimePoint monotonic_now(const AppHandle& app) { return app.backend().monotonic_now(); }
// The current time point and, for a stored one, the time elapsed since it (never negative).
inline Duration monotonic_elapsed(const AppHandle& app, TimePoint since) {
  auto now = app.backend().monotonic_now();
  return now > since ? now - since : Duration::zero();
}
inline void sleep_for(const AppHandle& app, Duration d) { app.backend().sleep_for(d); }
[[nodiscard]] inline VoidResult remove_directory_tree(const AppHandle& app, const std::filesystem::path& p) {
  return app.backend().remove_directory_tree(p);
}
inline void write_stderr_line(const AppHandle& app, std::string_view line) { app.backend().write_stderr_line(line); }

}  // namespace qorva::platform
