// The headless backend's boundary: every operation of the platform boundary, recorded and applied
// to the state model, plus what a test reads back and the events it fires.
//
// Window, web-view, tray and workspace operations belong to the main thread (the thread that
// started the application): called from another thread they are refused, with the desktop's
// error, and noted in main_thread_violations(). add_child_webview and get_webview_url called from
// another thread queue their work and wait for its answer. Everything else may be called from
// any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/app_configuration.hpp"
#include "platform/backend_common/app_events.hpp"
#include "platform/headless/async_tasks.hpp"
#include "platform/headless/fake_clock.hpp"
#include "platform/headless/main_thread_queue.hpp"
#include "platform/headless/options.hpp"
#include "platform/headless/recorder.hpp"
#include "platform/headless/scripted_updater.hpp"
#include "platform/headless/state.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::headless {

class HeadlessBackend final : public Backend, public std::enable_shared_from_this<HeadlessBackend> {
 public:
  HeadlessBackend(config::AppConfiguration configuration, std::vector<PluginState> plugins, SetupHook setup_hook,
                  Options options);
  ~HeadlessBackend() override;

  // ---- the boundary -------------------------------------------------------------------------
  const config::AppConfiguration& read_app_config() override;
  bool look_up_plugin_state(PluginKind kind) override;
  std::optional<Window> get_window_by_label(std::string_view label) override;
  std::optional<Webview> get_webview_by_label(std::string_view label) override;
  [[nodiscard]] Result<Window> build_webview_window(WebviewWindowSettings settings) override;
  [[nodiscard]] VoidResult set_window_event_handler(const Window& window, WindowEventHandler handler) override;
  [[nodiscard]] VoidResult hide_window(const Window& window) override;
  [[nodiscard]] VoidResult show_window(const Window& window) override;
  [[nodiscard]] VoidResult unminimize_window(const Window& window) override;
  [[nodiscard]] VoidResult focus_window(const Window& window) override;
  void request_app_exit(int code) override;
  [[noreturn]] void restart_app() override;
  [[nodiscard]] VoidResult run_on_main_thread(std::function<void()> task) override;
  [[nodiscard]] Result<std::uint64_t> listen_app_event(std::string_view event,
                                                       std::function<void(std::string_view payload)> handler) override;
  [[nodiscard]] Result<std::filesystem::path> get_user_cache_dir() override;
  [[nodiscard]] Result<Webview> add_child_webview(const Window& window, ChildWebviewSettings settings,
                                                  LogicalPosition position, LogicalSize size) override;
  [[nodiscard]] VoidResult set_webview_position(const Webview& webview, LogicalPosition position) override;
  [[nodiscard]] VoidResult set_webview_size(const Webview& webview, LogicalSize size) override;
  [[nodiscard]] VoidResult navigate_webview(const Webview& webview, const url::Url& url) override;
  [[nodiscard]] VoidResult show_webview(const Webview& webview) override;
  [[nodiscard]] VoidResult hide_webview(const Webview& webview) override;
  [[nodiscard]] VoidResult focus_webview(const Webview& webview) override;
  [[nodiscard]] Result<url::Url> get_webview_url(const Webview& webview) override;
  [[nodiscard]] Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled) override;
  [[nodiscard]] Result<Menu> create_menu_with_items(std::vector<MenuItem> items) override;
  [[nodiscard]] Result<StatusItem> build_status_item(StatusItemSettings settings) override;
  [[nodiscard]] VoidResult post_system_notification(std::string title, std::string body) override;
  [[nodiscard]] Result<std::optional<std::vector<url::Url>>> get_launch_urls() override;
  [[nodiscard]] VoidResult open_url_with_default_handler(std::string url) override;
  UpdaterBuilder create_updater_builder() override;
  [[nodiscard]] Result<std::unique_ptr<Updater>> build_updater(UpdaterBuilder builder) override;
  void spawn_async_task(std::function<void()> task) override;
  std::optional<std::string> get_workspace_frontmost_app_name() override;
  [[nodiscard]] Result<WindowFrameAndLayout> read_window_frame_and_layout_rect(const Window& window) override;
  TimePoint monotonic_now() override;
  void sleep_for(Duration duration) override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                  const std::function<bool()>& ready) override;
  [[nodiscard]] VoidResult remove_directory_tree(const std::filesystem::path& path) override;
  void write_stderr_line(std::string_view line) override;

  // ---- what happened ------------------------------------------------------------------------
  std::vector<Call> calls() const;
  std::vector<std::string> call_texts() const;           // Call::text() of each call
  std::vector<Call> calls_named(std::string_view op) const;
  void clear_calls();
  std::vector<std::string> main_thread_violations() const;
  const std::vector<PluginState>& plugin_states() const { return plugins_; }
  std::optional<WindowState> window(std::string_view label) const;
  std::optional<WebviewState> webview(std::string_view label) const;
  // The first status item built (menu clicks and icon events go to it).
  std::optional<StatusItemSettings> status_item() const;
  std::vector<std::pair<std::string, std::string>> notifications() const;  // (title, body)
  std::vector<std::string> opened_urls() const;
  std::vector<int> exit_requests() const;
  std::vector<std::string> stderr_lines() const;
  bool restart_requested() const;

  // ---- playing the desktop (on the main thread) ----------------------------------------------
  // Runs the setup hook (once) on the calling thread, which becomes the main thread.
  [[nodiscard]] VoidResult run_setup();
  void set_run_event_handler(RunEventHandler handler);
  // Asks the web view's navigation handler (allowed when it has none); an allowed navigation of
  // the page changes the web view's URL, a frame's does not. Recorded as
  // "navigation <label> <url> allow|deny", or "frame_navigation ..." for a frame's.
  bool navigate(std::string_view webview_label, const url::Url& url,
                NavigationSource source = NavigationSource::Page);
  // Gives the URL to the web view's new-window handler.
  void request_new_window(std::string_view webview_label, const url::Url& url);
  void fire_run_event(RunEvent event);
  // Sends a window event to the window's handler. A close request that the handler does not
  // refuse closes the window (it and its web views are gone) and then sends the handler a
  // Destroyed event. Returns true when it was refused.
  bool fire_window_event(std::string_view window_label, WindowEventKind kind);
  void click_menu_item(std::string_view id);
  void fire_icon_event(IconEvent event);
  // Delivers `payload` to every listener of `event`.
  void emit_app_event(std::string_view event, std::string_view payload);
  // Runs queued main-thread tasks (and those they queue) until none is left. Returns how many ran.
  std::size_t drain_main_thread();
  // Main-thread tasks queued and not yet run (a question that a program thread waits on, say).
  std::size_t queued_main_thread_tasks() const;
  // Runs main-thread tasks as they arrive until `done()` holds or `timeout` of real time passes.
  bool run_main_thread_until(const std::function<bool()>& done,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // ---- asynchronous tasks ---------------------------------------------------------------------
  // Runs the queued tasks (and those they queue) on the calling thread. Returns how many ran.
  std::size_t run_async_tasks();
  std::size_t queued_async_tasks() const;
  // With async_on_runtime: waits (real time) until every spawned task has ended or is blocked in
  // restart_app.
  bool wait_for_async_tasks(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // ---- the fake clock -------------------------------------------------------------------------
  void advance(Duration duration);
  // Threads blocked in sleep_for or wait_until.
  std::size_t blocked_threads() const;
  // Waits (real time) until at least `count` threads are blocked on the fake clock.
  bool wait_for_blocked_threads(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits (real time) until every thread that was blocked on the fake clock at the last advance
  // has looked at the new time: each has then either woken or gone back to sleep.
  bool wait_until_sleepers_saw_advance(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // ---- the self-updater -----------------------------------------------------------------------
  // Results handed out in order; with none queued, building and installing succeed and a check
  // finds no update.
  void push_build_updater_result(VoidResult result);
  void push_check_result(Result<std::optional<Update>> result);
  void push_install_result(VoidResult result);
  std::vector<UpdaterBuilder> built_updaters() const;

  // ---- the workspace ------------------------------------------------------------------------
  void set_frontmost_app_name(std::optional<std::string> name);
  void set_window_frame_and_layout(WindowFrameAndLayout frame);

  // Drops every stored handler, queued task and listener (they hold application handles, which
  // would keep the backend alive for ever). Later operations still work on what is left.
  void shut_down();

  bool is_main_thread() const;
  void set_main_thread();

 private:
  AppHandle self();
  void record(std::string op, std::string detail = {}) { recorder_.record(std::move(op), std::move(detail)); }
  std::optional<Error> failure(std::string_view op) const { return recorder_.failure(op); }
  // Off the main thread (once one is known): notes the violation and answers the refusal, the
  // same error the desktop gives. On it: nothing.
  std::optional<Error> refuse_off_main_thread(std::string_view op, std::string_view refusal);

  config::AppConfiguration configuration_;
  std::vector<PluginState> plugins_;
  Options options_;
  Recorder recorder_;
  MainThreadQueue main_queue_;
  FakeClock clock_;
  std::shared_ptr<AsyncTasks> async_;
  std::shared_ptr<UpdaterScript> updater_script_;
  AppEventListeners app_events_;

  // Guards everything below.
  mutable std::mutex mutex_;
  SetupHook setup_hook_;
  bool setup_ran_ = false;
  RunEventHandler run_handler_;
  std::vector<std::string> violations_;
  State state_;
};

}  // namespace qorva::platform::headless
