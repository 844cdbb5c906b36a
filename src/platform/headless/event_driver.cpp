// The event driver: a test plays the desktop with these, on the main thread (setup, navigations,
// new-window requests, run, window, menu and icon events, app events, the main thread's queue).
#include "platform/headless/headless_backend.hpp"

namespace qorva::platform::headless {
namespace {
std::string href(const url::Url& u) { return std::string(u.href()); }
}  // namespace

// ---- playing the desktop -----------------------------------------------------------------------

VoidResult HeadlessBackend::run_setup() {
  SetupHook hook;
  {
    main_queue_.set_main_thread();
    std::lock_guard lock(mutex_);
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

bool HeadlessBackend::navigate(std::string_view webview_label, const url::Url& url, NavigationSource source) {
  NavigationHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!state_.webviews.contains(webview_label)) return false;
    handler = state_.navigation_handler_of(webview_label);
  }
  const bool page = source == NavigationSource::Page;
  bool allowed = handler ? handler(url, source) : true;
  record(page ? "navigation" : "frame_navigation",
         std::string(webview_label) + " " + href(url) + (allowed ? " allow" : " deny"));
  if (allowed && page) {
    std::lock_guard lock(mutex_);
    if (auto it = state_.webviews.find(webview_label); it != state_.webviews.end()) it->second.url = url;
  }
  return allowed;
}

void HeadlessBackend::request_new_window(std::string_view webview_label, const url::Url& url) {
  NewWindowHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!state_.webviews.contains(webview_label)) return;
    handler = state_.new_window_handler_of(webview_label);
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
    if (auto it = state_.window_handlers.find(window_label); it != state_.window_handlers.end()) handler = it->second;
  }
  bool prevented = false;
  WindowEvent event{kind, {}};
  if (kind == WindowEventKind::CloseRequested) event.prevent_close = [&prevented] { prevented = true; };
  if (handler) handler(event);
  if (kind == WindowEventKind::CloseRequested && !prevented) {
    record("window_closed", std::string(window_label));
    {
      std::lock_guard lock(mutex_);
      state_.close_window(window_label);
    }
    // As on the desktop: the handler hears of the window's end once it is gone.
    if (handler) handler(WindowEvent{WindowEventKind::Destroyed, {}});
  }
  return prevented;
}

void HeadlessBackend::click_menu_item(std::string_view id) {
  MenuEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!state_.status_items.empty()) handler = state_.status_items.front().on_menu_event;
  }
  if (handler) handler(self(), MenuEvent{std::string(id)});
}

void HeadlessBackend::fire_icon_event(IconEvent event) {
  IconEventHandler handler;
  std::string id;
  {
    std::lock_guard lock(mutex_);
    if (state_.status_items.empty()) return;
    handler = state_.status_items.front().on_icon_event;
    id = state_.status_items.front().id;
  }
  if (handler) handler(StatusItem{id, self()}, event);
}

void HeadlessBackend::emit_app_event(std::string_view event, std::string_view payload) {
  app_events_.emit(event, payload, [this](std::string_view line) { write_stderr_line(line); });
}

std::size_t HeadlessBackend::drain_main_thread() { return main_queue_.drain(); }

std::size_t HeadlessBackend::queued_main_thread_tasks() const { return main_queue_.size(); }

bool HeadlessBackend::run_main_thread_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return main_queue_.run_until(done, timeout);
}

void HeadlessBackend::shut_down() {
  // Moved out under the lock and destroyed outside it: destroying a handler may release the last
  // handle of something that calls back into the backend.
  std::deque<std::function<void()>> main_queue = main_queue_.take_all();
  std::deque<std::function<void()>> async_queue = async_->take_all();
  std::map<std::string, WindowState, std::less<>> windows;
  std::map<std::string, WindowEventHandler, std::less<>> window_handlers;
  std::map<std::string, WebviewState, std::less<>> webviews;
  std::vector<StatusItemSettings> status_items;
  SetupHook setup_hook;
  RunEventHandler run_handler;
  {
    std::lock_guard lock(mutex_);
    windows.swap(state_.windows);
    window_handlers.swap(state_.window_handlers);
    webviews.swap(state_.webviews);
    status_items.swap(state_.status_items);
    setup_hook.swap(setup_hook_);
    run_handler.swap(run_handler_);
  }
  app_events_.clear();
}

}  // namespace qorva::platform::headless
