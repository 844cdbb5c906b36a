#include "platform/headless/headless.hpp"

#include <future>
#include <sstream>
#include <system_error>

#include "platform/async_runtime.hpp"

namespace qorva::platform::headless {
namespace {

std::string number_text(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

std::string href(const url::Url& u) { return std::string(u.href()); }

Error missing(std::string_view what, std::string_view label) {
  return Error{std::string(what) + " \"" + std::string(label) + "\" does not exist"};
}

thread_local bool running_queued_async_task = false;
thread_local bool running_runtime_async_task = false;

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

// ---------------------------------------------------------------------------------------------
// The scripted self-updater.

struct HeadlessBackend::UpdaterScript {
  std::mutex mutex;
  std::deque<VoidResult> build_results;
  std::deque<Result<std::optional<Update>>> check_results;
  std::deque<VoidResult> install_results;
  std::vector<UpdaterBuilder> built;
};

class HeadlessBackend::ScriptedUpdater final : public Updater {
 public:
  ScriptedUpdater(std::weak_ptr<HeadlessBackend> backend, std::shared_ptr<UpdaterScript> script)
      : backend_(std::move(backend)), script_(std::move(script)) {}

  Result<std::optional<Update>> check_for_update() override {
    if (auto b = backend_.lock()) b->record("check_for_update");
    std::lock_guard lock(script_->mutex);
    if (script_->check_results.empty()) return std::optional<Update>{};
    auto r = std::move(script_->check_results.front());
    script_->check_results.pop_front();
    return r;
  }

  VoidResult download_and_install_update(const Update& update, ProgressCallback on_progress,
                                         FinishCallback on_finish) override {
    if (auto b = backend_.lock()) b->record("download_and_install_update", update.version);
    VoidResult r;
    {
      std::lock_guard lock(script_->mutex);
      if (!script_->install_results.empty()) {
        r = std::move(script_->install_results.front());
        script_->install_results.pop_front();
      }
    }
    if (r) {
      if (on_progress) on_progress(1, 1);
      if (on_finish) on_finish();
    }
    return r;
  }

 private:
  std::weak_ptr<HeadlessBackend> backend_;
  std::shared_ptr<UpdaterScript> script_;
};

// ---------------------------------------------------------------------------------------------

HeadlessBackend::HeadlessBackend(config::AppConfiguration configuration, std::vector<PluginState> plugins,
                                 SetupHook setup_hook, Options options)
    : configuration_(std::move(configuration)),
      plugins_(std::move(plugins)),
      options_(std::move(options)),
      setup_hook_(std::move(setup_hook)),
      now_(TimePoint(std::chrono::hours(1000))),
      updater_script_(std::make_shared<UpdaterScript>()) {}

HeadlessBackend::~HeadlessBackend() = default;

AppHandle HeadlessBackend::self() { return AppHandle(shared_from_this()); }

void HeadlessBackend::record(std::string op, std::string detail) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{std::move(op), std::move(detail)});
}

std::optional<Error> HeadlessBackend::failure(std::string_view op) const {
  auto it = options_.failures.find(op);
  if (it == options_.failures.end()) return std::nullopt;
  return Error{it->second};
}

bool HeadlessBackend::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return main_thread_ == std::this_thread::get_id();
}

void HeadlessBackend::set_main_thread() {
  std::lock_guard lock(mutex_);
  main_thread_ = std::this_thread::get_id();
}

void HeadlessBackend::note_main_thread(std::string_view op) {
  std::lock_guard lock(mutex_);
  if (main_thread_ && *main_thread_ != std::this_thread::get_id()) {
    violations_.push_back(std::string(op) + " called off the main thread");
  }
}

template <class T>
Result<T> HeadlessBackend::call_on_main_thread(std::function<Result<T>()> work) {
  if (is_main_thread()) return work();
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto answer = promise->get_future();
  {
    std::lock_guard lock(mutex_);
    main_queue_.push_back([promise, work = std::move(work)] { promise->set_value(work()); });
  }
  main_cv_.notify_all();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return make_error("the main thread has gone");
  }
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
  if (windows_.contains(label)) return Window{std::string(label)};
  return std::nullopt;
}

std::optional<Webview> HeadlessBackend::get_webview_by_label(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (webviews_.contains(label)) return Webview{std::string(label)};
  return std::nullopt;
}

Result<Window> HeadlessBackend::build_webview_window(WebviewWindowSettings settings) {
  note_main_thread("build_webview_window");
  record("build_webview_window", settings.label);
  if (auto e = failure("build_webview_window")) return std::unexpected(*e);
  std::string label = settings.label;
  url::Url start = settings.start_url;
  {
    std::lock_guard lock(mutex_);
    if (windows_.contains(label) || webviews_.contains(label)) {
      return make_error("a window or web view labelled \"" + label + "\" already exists");
    }
    WebviewState view;
    view.label = label;
    view.window = label;
    view.size = settings.inner_size;
    windows_.emplace(label, WindowState{std::move(settings), true, false, false, false});
    webviews_.emplace(label, std::move(view));
    // The start page loads once the main loop runs again, through the navigation handler.
    std::weak_ptr<HeadlessBackend> weak = weak_from_this();
    main_queue_.push_back([weak, label, start] {
      if (auto b = weak.lock()) b->navigate(label, start);
    });
  }
  main_cv_.notify_all();
  return Window{label};
}

VoidResult HeadlessBackend::set_window_event_handler(const Window& window, WindowEventHandler handler) {
  note_main_thread("set_window_event_handler");
  record("set_window_event_handler", window.label);
  if (auto e = failure("set_window_event_handler")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window.label);
  if (it == windows_.end()) return std::unexpected(missing("window", window.label));
  it->second.has_event_handler = true;
  window_handlers_[window.label] = std::move(handler);
  return {};
}

#define QORVA_WINDOW_OP(name, change)                                              \
  VoidResult HeadlessBackend::name(const Window& window) {                         \
    note_main_thread(#name);                                                       \
    record(#name, window.label);                                                   \
    if (auto e = failure(#name)) return std::unexpected(*e);                       \
    std::lock_guard lock(mutex_);                                                  \
    auto it = windows_.find(window.label);                                         \
    if (it == windows_.end()) return std::unexpected(missing("window", window.label)); \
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
  exit_requests_.push_back(code);
}

void HeadlessBackend::restart_app() {
  record("restart_app");
  {
    std::lock_guard lock(mutex_);
    restart_requested_ = true;
    // A task on the runtime that relaunches never ends: it no longer counts as running.
    if (running_runtime_async_task && async_running_ > 0) --async_running_;
  }
  async_cv_.notify_all();
  if (running_queued_async_task) throw RestartRequested{};
  // As on the desktop, the caller never comes back: the process ends (here: with the test).
  std::mutex park;
  std::unique_lock lock(park);
  std::condition_variable never;
  for (;;) never.wait(lock);
}

VoidResult HeadlessBackend::run_on_main_thread(std::function<void()> task) {
  if (auto e = failure("run_on_main_thread")) return std::unexpected(*e);
  {
    std::lock_guard lock(mutex_);
    main_queue_.push_back(std::move(task));
  }
  main_cv_.notify_all();
  return {};
}

Result<std::uint64_t> HeadlessBackend::listen_app_event(std::string_view event,
                                                        std::function<void(std::string_view)> handler) {
  record("listen_app_event", std::string(event));
  if (auto e = failure("listen_app_event")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_listener_id_++;
  listeners_.push_back(Listener{id, std::string(event), std::move(handler)});
  return id;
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
    if (!windows_.contains(window.label)) return std::unexpected(missing("window", window.label));
    if (webviews_.contains(settings.label)) {
      return make_error("a web view labelled \"" + settings.label + "\" already exists");
    }
    WebviewState view;
    view.label = settings.label;
    view.window = window.label;
    view.url = settings.start_url;
    view.position = position;
    view.size = size;
    std::string label = settings.label;
    view.child_settings = std::move(settings);
    webviews_.emplace(label, std::move(view));
    return Webview{label};
  };
  return call_on_main_thread<Webview>(std::move(work));
}

#define QORVA_WEBVIEW_OP(name, detail, change)                                          \
  {                                                                                     \
    note_main_thread(#name);                                                            \
    record(#name, detail);                                                              \
    if (auto e = failure(#name)) return std::unexpected(*e);                            \
    std::lock_guard lock(mutex_);                                                       \
    auto it = webviews_.find(webview.label);                                            \
    if (it == webviews_.end()) return std::unexpected(missing("web view", webview.label)); \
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
    auto it = webviews_.find(webview.label);
    if (it == webviews_.end()) return std::unexpected(missing("web view", webview.label));
    return it->second.url;
  };
  return call_on_main_thread<url::Url>(std::move(work));
}

// ---- menu-bar icon -----------------------------------------------------------------------------

Result<MenuItem> HeadlessBackend::create_menu_item(std::string id, std::string text, bool enabled) {
  note_main_thread("create_menu_item");
  record("create_menu_item", id + " " + text);
  if (auto e = failure("create_menu_item")) return std::unexpected(*e);
  return MenuItem{std::move(id), std::move(text), enabled};
}

Result<Menu> HeadlessBackend::create_menu_with_items(std::vector<MenuItem> items) {
  note_main_thread("create_menu_with_items");
  std::string ids;
  for (const auto& item : items) ids += (ids.empty() ? "" : " ") + item.id;
  record("create_menu_with_items", ids);
  if (auto e = failure("create_menu_with_items")) return std::unexpected(*e);
  return Menu{std::move(items)};
}

Result<StatusItem> HeadlessBackend::build_status_item(StatusItemSettings settings) {
  note_main_thread("build_status_item");
  record("build_status_item", settings.id);
  if (auto e = failure("build_status_item")) return std::unexpected(*e);
  std::string id = settings.id;
  {
    std::lock_guard lock(mutex_);
    if (status_item_) return make_error("a menu-bar icon already exists");
    status_item_ = std::move(settings);
  }
  return StatusItem{id, self()};
}

// ---- notifications, deep links, opener ---------------------------------------------------------

VoidResult HeadlessBackend::post_system_notification(std::string title, std::string body) {
  record("post_system_notification", title + " | " + body);
  if (auto e = failure("post_system_notification")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  notifications_.emplace_back(std::move(title), std::move(body));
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
  std::lock_guard lock(mutex_);
  opened_urls_.push_back(std::move(url));
  return {};
}

// ---- self-updater and the asynchronous runtime -------------------------------------------------

UpdaterBuilder HeadlessBackend::create_updater_builder() {
  record("create_updater_builder");
  UpdaterBuilder builder;
  for (const auto& p : plugins_) {
    if (p.kind == PluginKind::Updater) {
      builder.endpoints = p.update_endpoints;
      builder.pubkey = p.update_pubkey;
    }
  }
  builder.current_version = configuration_.package_description.version;
  return builder;
}

Result<std::unique_ptr<Updater>> HeadlessBackend::build_updater(UpdaterBuilder builder) {
  record("build_updater");
  if (auto e = failure("build_updater")) return std::unexpected(*e);
  VoidResult r;
  {
    std::lock_guard lock(updater_script_->mutex);
    updater_script_->built.push_back(builder);
    if (!updater_script_->build_results.empty()) {
      r = std::move(updater_script_->build_results.front());
      updater_script_->build_results.pop_front();
    }
  }
  if (!r) return std::unexpected(r.error());
  return std::unique_ptr<Updater>(std::make_unique<ScriptedUpdater>(weak_from_this(), updater_script_));
}

void HeadlessBackend::spawn_async_task(std::function<void()> task) {
  record("spawn_async_task");
  if (!options_.async_on_runtime) {
    std::lock_guard lock(mutex_);
    async_queue_.push_back(std::move(task));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ++async_running_;
  }
  std::weak_ptr<HeadlessBackend> weak = weak_from_this();
  bool started = spawn_on_async_runtime([weak, task = std::move(task)] {
    running_runtime_async_task = true;
    try {
      task();
    } catch (...) {
      // dropped, as the runtime drops it
    }
    running_runtime_async_task = false;
    if (auto b = weak.lock()) {
      {
        std::lock_guard lock(b->mutex_);
        --b->async_running_;
      }
      b->async_cv_.notify_all();
    }
  });
  if (!started) {
    std::lock_guard lock(mutex_);
    --async_running_;
  }
}

std::size_t HeadlessBackend::run_async_tasks() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (async_queue_.empty()) return ran;
      task = std::move(async_queue_.front());
      async_queue_.pop_front();
    }
    running_queued_async_task = true;
    try {
      task();
    } catch (const RestartRequested&) {
    }
    running_queued_async_task = false;
    ++ran;
  }
}

std::size_t HeadlessBackend::queued_async_tasks() const {
  std::lock_guard lock(mutex_);
  return async_queue_.size();
}

bool HeadlessBackend::wait_for_async_tasks(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return async_cv_.wait_for(lock, timeout, [&] { return async_running_ == 0; });
}

// ---- workspace -----------------------------------------------------------------------------------

std::optional<std::string> HeadlessBackend::get_workspace_frontmost_app_name() {
  note_main_thread("get_workspace_frontmost_app_name");
  record("get_workspace_frontmost_app_name");
  std::lock_guard lock(mutex_);
  return frontmost_app_name_;
}

Result<WindowFrameAndLayout> HeadlessBackend::read_window_frame_and_layout_rect(const Window& window) {
  note_main_thread("read_window_frame_and_layout_rect");
  record("read_window_frame_and_layout_rect", window.label);
  if (auto e = failure("read_window_frame_and_layout_rect")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  if (!windows_.contains(window.label)) return std::unexpected(missing("window", window.label));
  return frame_;
}

void HeadlessBackend::set_frontmost_app_name(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  frontmost_app_name_ = std::move(name);
}

void HeadlessBackend::set_window_frame_and_layout(WindowFrameAndLayout frame) {
  std::lock_guard lock(mutex_);
  frame_ = frame;
}

// ---- the fake clock ----------------------------------------------------------------------------

TimePoint HeadlessBackend::monotonic_now() {
  std::lock_guard lock(clock_mutex_);
  return now_;
}

void HeadlessBackend::sleep_for(Duration duration) {
  record("sleep_for", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) + "ms");
  std::unique_lock lock(clock_mutex_);
  TimePoint deadline = now_ + duration;
  ++blocked_;
  clock_cv_.notify_all();
  clock_cv_.wait(lock, [&] { return now_ >= deadline; });
  --blocked_;
}

bool HeadlessBackend::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                 TimePoint deadline, const std::function<bool()>& ready) {
  // The waiter's own condition variable wakes it when its state changes; the fake clock is
  // looked at every millisecond of real time, since advance() cannot reach that variable.
  bool counted = false;
  bool result;
  for (;;) {
    if (ready()) {
      result = true;
      break;
    }
    {
      std::lock_guard clock(clock_mutex_);
      if (now_ >= deadline) {
        result = false;
        break;
      }
      if (!counted) {
        ++blocked_;
        counted = true;
        clock_cv_.notify_all();
      }
    }
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  if (counted) {
    std::lock_guard clock(clock_mutex_);
    --blocked_;
  }
  return result;
}

void HeadlessBackend::advance(Duration duration) {
  {
    std::lock_guard lock(clock_mutex_);
    now_ += duration;
  }
  clock_cv_.notify_all();
}

std::size_t HeadlessBackend::blocked_threads() const {
  std::lock_guard lock(clock_mutex_);
  return blocked_;
}

bool HeadlessBackend::wait_for_blocked_threads(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(clock_mutex_);
  return clock_cv_.wait_for(lock, timeout, [&] { return blocked_ >= count; });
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
  stderr_lines_.emplace_back(line);
}

// ---- what happened -------------------------------------------------------------------------------

std::vector<Call> HeadlessBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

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

void HeadlessBackend::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::vector<std::string> HeadlessBackend::main_thread_violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

std::optional<WindowState> HeadlessBackend::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<WebviewState> HeadlessBackend::webview(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = webviews_.find(label);
  if (it == webviews_.end()) return std::nullopt;
  return it->second;
}

std::optional<StatusItemSettings> HeadlessBackend::status_item() const {
  std::lock_guard lock(mutex_);
  return status_item_;
}

std::vector<std::pair<std::string, std::string>> HeadlessBackend::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

std::vector<std::string> HeadlessBackend::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

std::vector<int> HeadlessBackend::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exit_requests_;
}

std::vector<std::string> HeadlessBackend::stderr_lines() const {
  std::lock_guard lock(mutex_);
  return stderr_lines_;
}

bool HeadlessBackend::restart_requested() const {
  std::lock_guard lock(mutex_);
  return restart_requested_;
}

std::vector<UpdaterBuilder> HeadlessBackend::built_updaters() const {
  std::lock_guard lock(updater_script_->mutex);
  return updater_script_->built;
}

void HeadlessBackend::push_build_updater_result(VoidResult result) {
  std::lock_guard lock(updater_script_->mutex);
  updater_script_->build_results.push_back(std::move(result));
}

void HeadlessBackend::push_check_result(Result<std::optional<Update>> result) {
  std::lock_guard lock(updater_script_->mutex);
  updater_script_->check_results.push_back(std::move(result));
}

void HeadlessBackend::push_install_result(VoidResult result) {
  std::lock_guard lock(updater_script_->mutex);
  updater_script_->install_results.push_back(std::move(result));
}

// ---- playing the desktop -----------------------------------------------------------------------

VoidResult HeadlessBackend::run_setup() {
  SetupHook hook;
  {
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
    if (setup_ran_) return make_error("setup already ran");
    setup_ran_ = true;
    hook = setup_hook_;
  }
  if (!hook) return {};
  return hook(self());
}

void HeadlessBackend::set_run_event_handler(RunEventHandler handler) {
  std::lock_guard lock(mutex_);
  run_handler_ = std::move(handler);
}

bool HeadlessBackend::navigate(std::string_view webview_label, const url::Url& url) {
  NavigationHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = webviews_.find(webview_label);
    if (it == webviews_.end()) return false;
    if (it->second.child_settings) {
      handler = it->second.child_settings->navigation_handler;
    } else if (auto w = windows_.find(it->second.window); w != windows_.end()) {
      handler = w->second.settings.navigation_handler;
    }
  }
  bool allowed = handler ? handler(url) : true;
  record("navigation", std::string(webview_label) + " " + href(url) + (allowed ? " allow" : " deny"));
  if (allowed) {
    std::lock_guard lock(mutex_);
    if (auto it = webviews_.find(webview_label); it != webviews_.end()) it->second.url = url;
  }
  return allowed;
}

void HeadlessBackend::request_new_window(std::string_view webview_label, const url::Url& url) {
  NewWindowHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = webviews_.find(webview_label);
    if (it == webviews_.end()) return;
    if (it->second.child_settings) {
      handler = it->second.child_settings->new_window_handler;
    } else if (auto w = windows_.find(it->second.window); w != windows_.end()) {
      handler = w->second.settings.new_window_handler;
    }
  }
  record("new_window_request", std::string(webview_label) + " " + href(url));
  if (handler) handler(url);
}

void HeadlessBackend::fire_run_event(RunEvent event) {
  RunEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = run_handler_;
  }
  if (handler) handler(self(), event);
}

bool HeadlessBackend::fire_window_event(std::string_view window_label, WindowEventKind kind) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (auto it = window_handlers_.find(window_label); it != window_handlers_.end()) handler = it->second;
  }
  bool prevented = false;
  WindowEvent event{kind, {}};
  if (kind == WindowEventKind::CloseRequested) event.prevent_close = [&prevented] { prevented = true; };
  if (handler) handler(event);
  if (kind == WindowEventKind::CloseRequested && !prevented) {
    record("window_closed", std::string(window_label));
    std::lock_guard lock(mutex_);
    windows_.erase(std::string(window_label));
    window_handlers_.erase(std::string(window_label));
    std::erase_if(webviews_, [&](const auto& entry) { return entry.second.window == window_label; });
  }
  return prevented;
}

void HeadlessBackend::click_menu_item(std::string_view id) {
  MenuEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (status_item_) handler = status_item_->on_menu_event;
  }
  if (handler) handler(self(), MenuEvent{std::string(id)});
}

void HeadlessBackend::fire_icon_event(IconEvent event) {
  IconEventHandler handler;
  std::string id;
  {
    std::lock_guard lock(mutex_);
    if (!status_item_) return;
    handler = status_item_->on_icon_event;
    id = status_item_->id;
  }
  if (handler) handler(StatusItem{id, self()}, event);
}

void HeadlessBackend::emit_app_event(std::string_view event, std::string_view payload) {
  std::vector<std::function<void(std::string_view)>> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) {
      if (l.event == event) handlers.push_back(l.handler);
    }
  }
  for (auto& h : handlers) h(payload);
}

std::size_t HeadlessBackend::drain_main_thread() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (main_queue_.empty()) return ran;
      task = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t HeadlessBackend::queued_main_thread_tasks() const {
  std::lock_guard lock(mutex_);
  return main_queue_.size();
}

bool HeadlessBackend::run_main_thread_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain_main_thread();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (!main_cv_.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)),
                             [&] { return !main_queue_.empty(); }) &&
        std::chrono::steady_clock::now() >= end) {
      lock.unlock();
      drain_main_thread();
      return done();
    }
  }
}

void HeadlessBackend::shut_down() {
  // Moved out under the lock and destroyed outside it: destroying a handler may release the last
  // handle of something that calls back into the backend.
  std::deque<std::function<void()>> main_queue, async_queue;
  std::map<std::string, WindowState, std::less<>> windows;
  std::map<std::string, WindowEventHandler, std::less<>> window_handlers;
  std::map<std::string, WebviewState, std::less<>> webviews;
  std::optional<StatusItemSettings> status_item;
  std::vector<Listener> listeners;
  SetupHook setup_hook;
  RunEventHandler run_handler;
  {
    std::lock_guard lock(mutex_);
    main_queue.swap(main_queue_);
    async_queue.swap(async_queue_);
    windows.swap(windows_);
    window_handlers.swap(window_handlers_);
    webviews.swap(webviews_);
    status_item.swap(status_item_);
    listeners.swap(listeners_);
    setup_hook.swap(setup_hook_);
    run_handler.swap(run_handler_);
  }
}

// ---------------------------------------------------------------------------------------------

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
  if (exits.empty()) {
    backend.fire_run_event(RunEvent{RunEventKind::ExitRequested, false});
  }
  backend.fire_run_event(RunEvent{RunEventKind::Exit, false});
  if (options.echo_calls) {
    for (const auto& call : backend.calls()) write_stderr_line("headless: " + call.text());
  }
  exit_process(status);
}

}  // namespace qorva::platform
