#include "platform/headless/headless_backend.hpp"

#include <sstream>

#include "platform/backend_common/opener_schemes.hpp"
#include "platform/backend_common/updater_settings.hpp"
#include <system_error>

namespace qorva::platform::headless {
namespace {

std::string number_text(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

std::string href(const url::Url& u) { return std::string(u.href()); }

Error missing(std::string_view what, std::string_view label) {
  return Error{"no " + std::string(what) + " labelled \"" + std::string(label) + "\""};
}

}  // namespace

HeadlessBackend::HeadlessBackend(config::AppConfiguration configuration, std::vector<PluginState> plugins,
                                 SetupHook setup_hook, Options options)
    : configuration_(std::move(configuration)),
      plugins_(std::move(plugins)),
      options_(std::move(options)),
      recorder_(options_.failures),
      async_(std::make_shared<AsyncTasks>(options_.async_on_runtime)),
      updater_script_(std::make_shared<UpdaterScript>()),
      setup_hook_(std::move(setup_hook)) {}

HeadlessBackend::~HeadlessBackend() = default;

AppHandle HeadlessBackend::self() { return AppHandle(shared_from_this()); }

bool HeadlessBackend::is_main_thread() const { return main_queue_.is_main_thread(); }
void HeadlessBackend::set_main_thread() { main_queue_.set_main_thread(); }

std::optional<Error> HeadlessBackend::refuse_off_main_thread(std::string_view op, std::string_view refusal) {
  if (!main_queue_.off_main_thread()) return std::nullopt;
  std::lock_guard lock(mutex_);
  violations_.push_back(std::string(op) + " called off the main thread");
  return Error{std::string(refusal)};
}

// ---- shell and windows -----------------------------------------------------------------------

const config::AppConfiguration& HeadlessBackend::read_app_config() { return configuration_; }

bool HeadlessBackend::look_up_plugin_state(PluginKind kind) {
  for (const auto& p : plugins_) {
    if (p.kind == kind) return true;
  }
  return false;
}

std::optional<Window> HeadlessBackend::get_window_by_label(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (state_.windows.contains(label)) return Window{std::string(label)};
  return std::nullopt;
}

std::optional<Webview> HeadlessBackend::get_webview_by_label(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (state_.webviews.contains(label)) return Webview{std::string(label)};
  return std::nullopt;
}

Result<Window> HeadlessBackend::build_webview_window(WebviewWindowSettings settings) {
  record("build_webview_window", settings.label);
  if (auto e = refuse_off_main_thread("build_webview_window", "windows are built on the main thread")) return std::unexpected(*e);
  if (auto e = failure("build_webview_window")) return std::unexpected(*e);
  std::string label = settings.label;
  url::Url start = settings.start_url;
  {
    std::lock_guard lock(mutex_);
    if (state_.windows.contains(label) || state_.webviews.contains(label)) {
      return make_error("a window labelled \"" + label + "\" exists already");
    }
    WebviewState view;
    view.label = label;
    view.window = label;
    view.size = settings.inner_size;
    state_.windows.emplace(label, WindowState{std::move(settings), true, false, false, false});
    state_.webviews.emplace(label, std::move(view));
    // The start page loads once the main loop runs again, through the navigation handler.
  }
  std::weak_ptr<HeadlessBackend> weak = weak_from_this();
  main_queue_.push([weak, label, start] {
    if (auto b = weak.lock()) b->navigate(label, start);
  });
  return Window{label};
}

VoidResult HeadlessBackend::set_window_event_handler(const Window& window, WindowEventHandler handler) {
  record("set_window_event_handler", window.label);
  if (auto e = refuse_off_main_thread("set_window_event_handler", "window operations run on the main thread")) return std::unexpected(*e);
  if (auto e = failure("set_window_event_handler")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  auto it = state_.windows.find(window.label);
  if (it == state_.windows.end()) return std::unexpected(missing("window", window.label));
  it->second.has_event_handler = true;
  state_.window_handlers[window.label] = std::move(handler);
  return {};
}

#define QORVA_WINDOW_OP(name, change)                                              \
  VoidResult HeadlessBackend::name(const Window& window) {                         \
    record(#name, window.label);                                                   \
    if (auto e = refuse_off_main_thread(#name, "window operations run on the main thread")) return std::unexpected(*e);    \
    if (auto e = failure(#name)) return std::unexpected(*e);                       \
    std::lock_guard lock(mutex_);                                                  \
    auto it = state_.windows.find(window.label);                                         \
    if (it == state_.windows.end()) return std::unexpected(missing("window", window.label)); \
    WindowState& w = it->second;                                                   \
    change;                                                                        \
    return {};                                                                     \
  }
QORVA_WINDOW_OP(hide_window, w.visible = false; w.focused = false)
QORVA_WINDOW_OP(show_window, w.visible = true)
QORVA_WINDOW_OP(unminimize_window, w.minimized = false)
QORVA_WINDOW_OP(focus_window, w.focused = true)
#undef QORVA_WINDOW_OP

void HeadlessBackend::request_app_exit(int code) {
  record("request_app_exit", std::to_string(code));
  std::lock_guard lock(mutex_);
  state_.exit_requests.push_back(code);
}

void HeadlessBackend::restart_app() {
  record("restart_app");
  {
    std::lock_guard lock(mutex_);
    state_.restart_requested = true;
  }
  if (async_->note_restart()) throw RestartRequested{};
  // As on the desktop, the caller never comes back: the process ends (here: with the test).
  std::mutex park;
  std::unique_lock lock(park);
  std::condition_variable never;
  for (;;) never.wait(lock);
}

VoidResult HeadlessBackend::run_on_main_thread(std::function<void()> task) {
  if (auto e = failure("run_on_main_thread")) return std::unexpected(*e);
  main_queue_.push(std::move(task));
  return {};
}

Result<std::uint64_t> HeadlessBackend::listen_app_event(std::string_view event,
                                                        std::function<void(std::string_view)> handler) {
  record("listen_app_event", std::string(event));
  if (auto e = failure("listen_app_event")) return std::unexpected(*e);
  return app_events_.listen(event, std::move(handler));
}

Result<std::filesystem::path> HeadlessBackend::get_user_cache_dir() {
  record("get_user_cache_dir");
  if (auto e = failure("get_user_cache_dir")) return std::unexpected(*e);
  if (!options_.user_cache_dir) return make_error("no home folder is known");
  return *options_.user_cache_dir;
}

// ---- web views -------------------------------------------------------------------------------

Result<Webview> HeadlessBackend::add_child_webview(const Window& window, ChildWebviewSettings settings,
                                                   LogicalPosition position, LogicalSize size) {
  std::function<Result<Webview>()> work = [this, window, settings = std::move(settings), position,
                                           size]() mutable -> Result<Webview> {
    record("add_child_webview", window.label + " " + settings.label + " " + href(settings.start_url) + " " +
                                    number_text(position.x) + " " + number_text(position.y) + " " +
                                    number_text(size.width) + " " + number_text(size.height));
    if (auto e = failure("add_child_webview")) return std::unexpected(*e);
    std::lock_guard lock(mutex_);
    if (!state_.windows.contains(window.label)) return std::unexpected(missing("window", window.label));
    if (state_.webviews.contains(settings.label)) {
      return make_error("a web view labelled \"" + settings.label + "\" exists already");
    }
    WebviewState view;
    view.label = settings.label;
    view.window = window.label;
    view.url = settings.start_url;
    view.position = position;
    view.size = size;
    std::string label = settings.label;
    view.child_settings = std::move(settings);
    state_.webviews.emplace(label, std::move(view));
    return Webview{label};
  };
  return main_queue_.call_on_main_thread<Webview>(std::move(work));
}

#define QORVA_WEBVIEW_OP(name, detail, change)                                          \
  {                                                                                     \
    record(#name, detail);                                                              \
    if (auto e = refuse_off_main_thread(#name, "web-view operations run on the main thread")) return std::unexpected(*e);         \
    if (auto e = failure(#name)) return std::unexpected(*e);                            \
    std::lock_guard lock(mutex_);                                                       \
    auto it = state_.webviews.find(webview.label);                                            \
    if (it == state_.webviews.end()) return std::unexpected(missing("web view", webview.label)); \
    WebviewState& v = it->second;                                                       \
    change;                                                                             \
    return {};                                                                          \
  }

VoidResult HeadlessBackend::set_webview_position(const Webview& webview, LogicalPosition position)
    QORVA_WEBVIEW_OP(set_webview_position,
                     webview.label + " " + number_text(position.x) + " " + number_text(position.y),
                     v.position = position)
VoidResult HeadlessBackend::set_webview_size(const Webview& webview, LogicalSize size)
    QORVA_WEBVIEW_OP(set_webview_size,
                     webview.label + " " + number_text(size.width) + " " + number_text(size.height),
                     v.size = size)
VoidResult HeadlessBackend::navigate_webview(const Webview& webview, const url::Url& url)
    QORVA_WEBVIEW_OP(navigate_webview, webview.label + " " + href(url), v.url = url)
VoidResult HeadlessBackend::show_webview(const Webview& webview)
    QORVA_WEBVIEW_OP(show_webview, webview.label, v.visible = true)
VoidResult HeadlessBackend::hide_webview(const Webview& webview)
    QORVA_WEBVIEW_OP(hide_webview, webview.label, v.visible = false; v.focused = false)
VoidResult HeadlessBackend::focus_webview(const Webview& webview)
    QORVA_WEBVIEW_OP(focus_webview, webview.label, v.focused = true)
#undef QORVA_WEBVIEW_OP

Result<url::Url> HeadlessBackend::get_webview_url(const Webview& webview) {
  std::function<Result<url::Url>()> work = [this, webview]() -> Result<url::Url> {
    record("get_webview_url", webview.label);
    if (auto e = failure("get_webview_url")) return std::unexpected(*e);
    std::lock_guard lock(mutex_);
    auto it = state_.webviews.find(webview.label);
    if (it == state_.webviews.end()) return std::unexpected(missing("web view", webview.label));
    return it->second.url;
  };
  return main_queue_.call_on_main_thread<url::Url>(std::move(work));
}

// ---- menu-bar icon -----------------------------------------------------------------------------

Result<MenuItem> HeadlessBackend::create_menu_item(std::string id, std::string text, bool enabled) {
  record("create_menu_item", id + " " + text);
  if (auto e = refuse_off_main_thread("create_menu_item", "tray operations run on the main thread")) return std::unexpected(*e);
  if (auto e = failure("create_menu_item")) return std::unexpected(*e);
  return MenuItem{std::move(id), std::move(text), enabled};
}

Result<Menu> HeadlessBackend::create_menu_with_items(std::vector<MenuItem> items) {
  std::string ids;
  for (const auto& item : items) ids += (ids.empty() ? "" : " ") + item.id;
  record("create_menu_with_items", ids);
  if (auto e = refuse_off_main_thread("create_menu_with_items", "tray operations run on the main thread")) return std::unexpected(*e);
  if (auto e = failure("create_menu_with_items")) return std::unexpected(*e);
  return Menu{std::move(items)};
}

Result<StatusItem> HeadlessBackend::build_status_item(StatusItemSettings settings) {
  record("build_status_item", settings.id);
  if (auto e = refuse_off_main_thread("build_status_item", "tray operations run on the main thread")) return std::unexpected(*e);
  if (auto e = failure("build_status_item")) return std::unexpected(*e);
  std::string id = settings.id;
  {
    std::lock_guard lock(mutex_);
    for (const auto& item : state_.status_items) {
      if (item.id == id) return make_error("a status item with the id \"" + id + "\" exists already");
    }
    state_.status_items.push_back(std::move(settings));
  }
  return StatusItem{id, self()};
}

// ---- notifications, deep links, opener ---------------------------------------------------------

VoidResult HeadlessBackend::post_system_notification(std::string title, std::string body) {
  record("post_system_notification", title + " | " + body);
  if (auto e = failure("post_system_notification")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  state_.notifications.emplace_back(std::move(title), std::move(body));
  return {};
}

Result<std::optional<std::vector<url::Url>>> HeadlessBackend::get_launch_urls() {
  record("get_launch_urls");
  if (auto e = failure("get_launch_urls")) return std::unexpected(*e);
  return options_.launch_urls;
}

VoidResult HeadlessBackend::open_url_with_default_handler(std::string url) {
  record("open_url_with_default_handler", url);
  if (auto e = failure("open_url_with_default_handler")) return std::unexpected(*e);
  // The same refusal as the desktop's: only http, https and mailto URLs leave the program.
  auto parsed = url::parse_url(url);
  if (!parsed) return make_error("not a URL: " + parsed.error().message);
  if (!is_openable_url(*parsed)) {
    return make_error("refusing to open a URL of scheme \"" + std::string(url::read_url_parts(*parsed).scheme) + "\"");
  }
  std::lock_guard lock(mutex_);
  state_.opened_urls.push_back(default_handler_text(*parsed));
  return {};
}

// ---- self-updater and the asynchronous runtime -------------------------------------------------

UpdaterBuilder HeadlessBackend::create_updater_builder() {
  record("create_updater_builder");
  return updater_builder_from(plugins_, configuration_);
}

Result<std::unique_ptr<Updater>> HeadlessBackend::build_updater(UpdaterBuilder builder) {
  record("build_updater");
  if (auto e = failure("build_updater")) return std::unexpected(*e);
  std::weak_ptr<HeadlessBackend> weak = weak_from_this();
  return UpdaterScript::build(updater_script_, std::move(builder), [weak](std::string op, std::string detail) {
    if (auto b = weak.lock()) b->record(std::move(op), std::move(detail));
  });
}

void HeadlessBackend::spawn_async_task(std::function<void()> task) {
  record("spawn_async_task");
  async_->spawn(std::move(task));
}

std::size_t HeadlessBackend::run_async_tasks() { return async_->run_queued(); }
std::size_t HeadlessBackend::queued_async_tasks() const { return async_->queued(); }
bool HeadlessBackend::wait_for_async_tasks(std::chrono::milliseconds timeout) { return async_->wait_for_all(timeout); }

// ---- workspace -----------------------------------------------------------------------------------

std::optional<std::string> HeadlessBackend::get_workspace_frontmost_app_name() {
  record("get_workspace_frontmost_app_name");
  if (refuse_off_main_thread("get_workspace_frontmost_app_name", {})) return std::nullopt;
  std::lock_guard lock(mutex_);
  return state_.frontmost_app_name;
}

Result<WindowFrameAndLayout> HeadlessBackend::read_window_frame_and_layout_rect(const Window& window) {
  record("read_window_frame_and_layout_rect", window.label);
  if (auto e = refuse_off_main_thread("read_window_frame_and_layout_rect", "window operations run on the main thread")) return std::unexpected(*e);
  if (auto e = failure("read_window_frame_and_layout_rect")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  if (!state_.windows.contains(window.label)) return std::unexpected(missing("window", window.label));
  return state_.frame;
}

void HeadlessBackend::set_frontmost_app_name(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  state_.frontmost_app_name = std::move(name);
}

void HeadlessBackend::set_window_frame_and_layout(WindowFrameAndLayout frame) {
  std::lock_guard lock(mutex_);
  state_.frame = frame;
}

// ---- the fake clock ----------------------------------------------------------------------------

TimePoint HeadlessBackend::monotonic_now() { return clock_.now(); }

void HeadlessBackend::sleep_for(Duration duration) {
  record("sleep_for", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) + "ms");
  clock_.sleep_for(duration);
}

bool HeadlessBackend::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                 TimePoint deadline, const std::function<bool()>& ready) {
  return clock_.wait_until(lock, cv, deadline, ready);
}

void HeadlessBackend::advance(Duration duration) { clock_.advance(duration); }
std::size_t HeadlessBackend::blocked_threads() const { return clock_.blocked_threads(); }
bool HeadlessBackend::wait_for_blocked_threads(std::size_t count, std::chrono::milliseconds timeout) {
  return clock_.wait_for_blocked_threads(count, timeout);
}
bool HeadlessBackend::wait_until_sleepers_saw_advance(std::chrono::milliseconds timeout) {
  return clock_.wait_until_sleepers_saw_advance(timeout);
}

// ---- file system and process -------------------------------------------------------------------

VoidResult HeadlessBackend::remove_directory_tree(const std::filesystem::path& path) {
  record("remove_directory_tree", path.string());
  if (auto e = failure("remove_directory_tree")) return std::unexpected(*e);
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) {
    return make_error("no such folder: " + path.string());
  }
  std::filesystem::remove_all(path, ec);
  if (ec) return make_error(ec.message());
  return {};
}

void HeadlessBackend::write_stderr_line(std::string_view line) {
  record("write_stderr_line", std::string(line));
  std::lock_guard lock(mutex_);
  state_.stderr_lines.emplace_back(line);
}

// ---- what happened -------------------------------------------------------------------------------

std::vector<Call> HeadlessBackend::calls() const { return recorder_.calls(); }

std::vector<std::string> HeadlessBackend::call_texts() const {
  std::vector<std::string> texts;
  for (const auto& c : calls()) texts.push_back(c.text());
  return texts;
}

std::vector<Call> HeadlessBackend::calls_named(std::string_view op) const {
  std::vector<Call> out;
  for (auto& c : calls()) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

void HeadlessBackend::clear_calls() { recorder_.clear(); }

std::vector<std::string> HeadlessBackend::main_thread_violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

std::optional<WindowState> HeadlessBackend::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = state_.windows.find(label);
  if (it == state_.windows.end()) return std::nullopt;
  return it->second;
}

std::optional<WebviewState> HeadlessBackend::webview(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = state_.webviews.find(label);
  if (it == state_.webviews.end()) return std::nullopt;
  return it->second;
}

std::optional<StatusItemSettings> HeadlessBackend::status_item() const {
  std::lock_guard lock(mutex_);
  if (state_.status_items.empty()) return std::nullopt;
  return state_.status_items.front();
}

std::vector<std::pair<std::string, std::string>> HeadlessBackend::notifications() const {
  std::lock_guard lock(mutex_);
  return state_.notifications;
}

std::vector<std::string> HeadlessBackend::opened_urls() const {
  std::lock_guard lock(mutex_);
  return state_.opened_urls;
}

std::vector<int> HeadlessBackend::exit_requests() const {
  std::lock_guard lock(mutex_);
  return state_.exit_requests;
}

std::vector<std::string> HeadlessBackend::stderr_lines() const {
  std::lock_guard lock(mutex_);
  return state_.stderr_lines;
}

bool HeadlessBackend::restart_requested() const {
  std::lock_guard lock(mutex_);
  return state_.restart_requested;
}

std::vector<UpdaterBuilder> HeadlessBackend::built_updaters() const { return updater_script_->built(); }
void HeadlessBackend::push_build_updater_result(VoidResult result) { updater_script_->push_build_result(std::move(result)); }
void HeadlessBackend::push_check_result(Result<std::optional<Update>> result) {
  updater_script_->push_check_result(std::move(result));
}
void HeadlessBackend::push_install_result(VoidResult result) { updater_script_->push_install_result(std::move(result)); }
}  // namespace qorva::platform::headless
