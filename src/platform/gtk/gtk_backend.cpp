// The desktop backend: GTK 4 windows with WebKitGTK web views, GIO for the session bus, the URL
// opener and the application's single instance, Xlib for placing the window on X11.
#include <gdk/x11/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "config/build_settings.hpp"
#include "platform/async_runtime.hpp"
#include "platform/gtk/directory_removal.hpp"
#include "platform/gtk/notifier.hpp"
#include "platform/platform.hpp"
#include "platform/updater/updater.hpp"

namespace qorva::platform {
namespace {

namespace fs = std::filesystem;
using gtk::Notifier;

constexpr const char* kDeepLinkEvent = "deep-link://new-url";
constexpr int kRestartExitCode = 2147483647;
// How long a relaunch waits for the web content's processes to end before it goes ahead anyway.
constexpr std::chrono::milliseconds kRelaunchReapLimit{2000};

std::string url_text(const url::Url& u) { return std::string(u.href()); }

// Reads the whole command line of this process, as the kernel holds it, for GApplication (which
// turns trailing URL arguments into its "open" signal). The entry point receives no arguments.
std::vector<std::string> read_own_command_line() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  if (args.empty()) args.emplace_back("qorva");
  return args;
}

fs::path read_own_executable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path{} : p;
}

void write_line_to_stderr(std::string_view line) { platform::write_stderr_line(line); }

// Ends the process without running static destructors: GTK, WebKit and the threads of the program
// are still alive and must not be torn down under each other.
[[noreturn]] void end_process(int status) { exit_process(status); }

// ---------------------------------------------------------------------------------------------
// Records of the native objects, by label. Records are never freed while the process runs, so the
// signal handlers that point at them stay valid even after a window is gone.
struct WebviewRecord {
  std::string label;
  std::string window_label;
  WebKitWebView* view = nullptr;
  bool is_child = false;
  LogicalPosition position;
  LogicalSize size;
  NavigationHandler navigation_handler;
  NewWindowHandler new_window_handler;
  bool alive = true;
};

struct WindowRecord {
  std::string label;
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
  WebviewRecord* main_view = nullptr;
  bool centered = false;
  bool placed = false;
  WindowEventHandler event_handler;
  bool alive = true;
};

struct Listener {
  std::uint64_t id;
  std::string event;
  std::function<void(std::string_view)> handler;
};

class UpdaterAdapter final : public Updater {
 public:
  explicit UpdaterAdapter(updater::SelfUpdater inner) : inner_(std::move(inner)) {}

  Result<std::optional<Update>> check_for_update() override {
    auto r = inner_.check_for_update();
    if (!r) return make_error(r.error().message);
    if (!*r) return std::optional<Update>{};
    const auto& u = **r;
    return std::optional<Update>(Update{u.version, u.notes, u.url, u.signature});
  }

  VoidResult download_and_install_update(const Update& update, ProgressCallback on_progress,
                                         FinishCallback on_finish) override {
    updater::Update u;
    u.version = update.version;
    u.notes = update.notes;
    u.url = update.url;
    u.signature = update.signature;
    auto r = inner_.download_and_install_update(
        u,
        [cb = std::move(on_progress)](std::size_t received, std::optional<std::size_t> total) {
          if (cb) cb(received, total);
        },
        [cb = std::move(on_finish)] {
          if (cb) cb();
        });
    if (!r) return make_error(r.error().message);
    return {};
  }

 private:
  updater::SelfUpdater inner_;
};

// ---------------------------------------------------------------------------------------------
class GtkBackend final : public Backend, public std::enable_shared_from_this<GtkBackend> {
 public:
  GtkBackend(config::AppConfiguration configuration, SetupHook setup_hook, std::map<PluginKind, PluginState> plugins)
      : config_(std::move(configuration)),
        setup_hook_(std::move(setup_hook)),
        plugins_(std::move(plugins)),
        executable_(read_own_executable()),
        notifier_(config_.product_name, config_.identifier) {}

  VoidResult create_application() {
    if (!g_application_id_is_valid(config_.identifier.c_str())) {
      return make_error("not a valid application identifier: " + config_.identifier);
    }
    app_ = gtk_application_new(config_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app_, "activate", G_CALLBACK(&GtkBackend::on_activate), this);
    g_signal_connect(app_, "open", G_CALLBACK(&GtkBackend::on_open), this);
    return {};
  }

  [[noreturn]] void run(RunEventHandler handler) {
    main_thread_ = std::this_thread::get_id();
    run_handler_ = std::move(handler);
    std::vector<std::string> args = read_own_command_line();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = g_application_run(G_APPLICATION(app_), static_cast<int>(args.size()), argv.data());
    if (restart_requested_.load()) {
      // The loop has ended, so the web content can be closed before the image is replaced:
      // WebKit's processes are children of this process, and the new image would never reap them.
      release_web_content();
      reap_children(kRelaunchReapLimit);
      relaunch();
    }
    emit_run_event(RunEvent{RunEventKind::Exit, false});
    int code = exit_requested_.load() ? exit_code_.load() : status;
    end_process(code);
  }

  // ---- shell and windows ----------------------------------------------------------------------
  const config::AppConfiguration& read_app_config() override { return config_; }

  bool look_up_plugin_state(PluginKind kind) override { return plugins_.contains(kind); }

  std::optional<Window> get_window_by_label(std::string_view label) override {
    std::lock_guard lock(records_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return Window{it->second->label};
  }

  std::optional<Webview> get_webview_by_label(std::string_view label) override {
    std::lock_guard lock(records_mutex_);
    auto it = webviews_.find(label);
    if (it == webviews_.end()) return std::nullopt;
    return Webview{it->second->label};
  }

  Result<Window> build_webview_window(WebviewWindowSettings settings) override {
    if (!on_main_thread()) return make_error("windows are built on the main thread");
    {
      std::lock_guard lock(records_mutex_);
      if (windows_.contains(settings.label) || webviews_.contains(settings.label)) {
        return make_error("a window labelled \"" + settings.label + "\" exists already");
      }
    }
    WebKitNetworkSession* session = network_session();

    auto window_record = std::make_unique<WindowRecord>();
    auto view_record = std::make_unique<WebviewRecord>();
    WindowRecord* w = window_record.get();
    WebviewRecord* v = view_record.get();
    w->label = settings.label;
    w->centered = settings.centered;
    w->main_view = v;
    v->label = settings.label;
    v->window_label = settings.label;
    v->navigation_handler = std::move(settings.navigation_handler);
    v->new_window_handler = std::move(settings.new_window_handler);

    w->window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(w->window, settings.title.c_str());
    gtk_window_set_default_size(w->window, static_cast<int>(std::lround(settings.inner_size.width)),
                                static_cast<int>(std::lround(settings.inner_size.height)));
    w->overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_widget_set_size_request(GTK_WIDGET(w->overlay), static_cast<int>(std::lround(settings.min_inner_size.width)),
                                static_cast<int>(std::lround(settings.min_inner_size.height)));
    v->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
    gtk_overlay_set_child(w->overlay, GTK_WIDGET(v->view));
    gtk_window_set_child(w->window, GTK_WIDGET(w->overlay));

    connect_view_signals(v);
    g_signal_connect(w->overlay, "get-child-position", G_CALLBACK(&GtkBackend::on_child_position), this);
    g_signal_connect(w->window, "close-request", G_CALLBACK(&GtkBackend::on_close_request), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkBackend::on_window_destroy), this);
    g_object_set_data(G_OBJECT(w->window), "qorva-window", w);
    if (w->centered) g_signal_connect(w->window, "realize", G_CALLBACK(&GtkBackend::on_window_realize), w);

    {
      std::lock_guard lock(records_mutex_);
      windows_.emplace(w->label, w);
      webviews_.emplace(v->label, v);
      window_storage_.push_back(std::move(window_record));
      webview_storage_.push_back(std::move(view_record));
    }

    gtk_application_add_window(app_, w->window);
    // The handlers are connected, so the start page passes through the navigation policy too.
    webkit_web_view_load_uri(v->view, url_text(settings.start_url).c_str());
    gtk_window_present(w->window);
    return Window{w->label};
  }

  VoidResult set_window_event_handler(const Window& window, WindowEventHandler handler) override {
    if (!on_main_thread()) return make_error("window operations run on the main thread");
    WindowRecord* w = find_window(window.label);
    if (w == nullptr) return make_error("no window labelled \"" + window.label + "\"");
    w->event_handler = std::move(handler);
    return {};
  }

  VoidResult hide_window(const Window& window) override {
    return with_window(window, [](WindowRecord& w) { gtk_widget_set_visible(GTK_WIDGET(w.window), FALSE); });
  }
  VoidResult show_window(const Window& window) override {
    return with_window(window, [](WindowRecord& w) { gtk_widget_set_visible(GTK_WIDGET(w.window), TRUE); });
  }
  VoidResult unminimize_window(const Window& window) override {
    return with_window(window, [](WindowRecord& w) { gtk_window_unminimize(w.window); });
  }
  VoidResult focus_window(const Window& window) override {
    return with_window(window, [](WindowRecord& w) { gtk_window_present(w.window); });
  }

  void request_app_exit(int code) override {
    exit_code_ = code;
    exit_requested_ = true;
    quit_loop();
  }

  [[noreturn]] void restart_app() override {
    restart_requested_ = true;
    exit_code_ = kRestartExitCode;
    exit_requested_ = true;
    if (on_main_thread()) {
      // The loop cannot be left from inside one of its handlers without returning; start anew now.
      // The web views cannot be torn down under the handler that is running either, so WebKit's
      // processes are not waited for on this path (the program relaunches from a worker thread).
      relaunch();
    }
    quit_loop();
    // The main thread ends the loop and starts the program again; this thread waits for that.
    for (;;) pause();
  }

  VoidResult run_on_main_thread(std::function<void()> task) override {
    if (!task) return make_error("no task");
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* fn = static_cast<std::function<void()>*>(data);
          try {
            (*fn)();
          } catch (...) {
            write_line_to_stderr("a main-thread task ended with an exception");
          }
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return {};
  }

  Result<std::uint64_t> listen_app_event(std::string_view event,
                                         std::function<void(std::string_view)> handler) override {
    std::lock_guard lock(listeners_mutex_);
    std::uint64_t id = ++last_listener_id_;
    listeners_.push_back(Listener{id, std::string(event), std::move(handler)});
    return id;
  }

  Result<fs::path> get_user_cache_dir() override {
    const char* dir = g_get_user_cache_dir();
    if (dir == nullptr || *dir == '\0' || *dir != '/') return make_error("the user's cache folder is not known");
    return fs::path(dir);
  }

  // ---- web views ------------------------------------------------------------------------------
  Result<Webview> add_child_webview(const Window& window, ChildWebviewSettings settings, LogicalPosition position,
                                    LogicalSize size) override {
    if (!on_main_thread()) {
      return call_on_main_thread<Result<Webview>>(
          [this, window, s = std::move(settings), position, size]() mutable {
            return add_child_webview(window, std::move(s), position, size);
          });
    }
    WindowRecord* w = find_window(window.label);
    if (w == nullptr) return make_error("no window labelled \"" + window.label + "\"");
    {
      std::lock_guard lock(records_mutex_);
      if (webviews_.contains(settings.label)) {
        return make_error("a web view labelled \"" + settings.label + "\" exists already");
      }
    }
    auto record = std::make_unique<WebviewRecord>();
    WebviewRecord* v = record.get();
    v->label = settings.label;
    v->window_label = w->label;
    v->is_child = true;
    v->position = position;
    v->size = size;
    v->navigation_handler = std::move(settings.navigation_handler);
    v->new_window_handler = std::move(settings.new_window_handler);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const auto& source : settings.initialization_scripts) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    v->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", network_session(),
                                           "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_set_data(G_OBJECT(v->view), "qorva-webview", v);
    connect_view_signals(v);
    {
      std::lock_guard lock(records_mutex_);
      webviews_.emplace(v->label, v);
      webview_storage_.push_back(std::move(record));
    }
    gtk_overlay_add_overlay(w->overlay, GTK_WIDGET(v->view));
    webkit_web_view_load_uri(v->view, url_text(settings.start_url).c_str());
    return Webview{v->label};
  }

  VoidResult set_webview_position(const Webview& webview, LogicalPosition position) override {
    return with_child(webview, [position](WebviewRecord& v) {
      v.position = position;
      gtk_widget_queue_allocate(gtk_widget_get_parent(GTK_WIDGET(v.view)));
    });
  }
  VoidResult set_webview_size(const Webview& webview, LogicalSize size) override {
    return with_child(webview, [size](WebviewRecord& v) {
      v.size = size;
      gtk_widget_queue_allocate(gtk_widget_get_parent(GTK_WIDGET(v.view)));
    });
  }
  VoidResult navigate_webview(const Webview& webview, const url::Url& u) override {
    return with_webview(webview, [&u](WebviewRecord& v) { webkit_web_view_load_uri(v.view, url_text(u).c_str()); });
  }
  VoidResult show_webview(const Webview& webview) override {
    return with_webview(webview, [](WebviewRecord& v) { gtk_widget_set_visible(GTK_WIDGET(v.view), TRUE); });
  }
  VoidResult hide_webview(const Webview& webview) override {
    return with_webview(webview, [](WebviewRecord& v) { gtk_widget_set_visible(GTK_WIDGET(v.view), FALSE); });
  }
  VoidResult focus_webview(const Webview& webview) override {
    return with_webview(webview, [](WebviewRecord& v) { gtk_widget_grab_focus(GTK_WIDGET(v.view)); });
  }

  Result<url::Url> get_webview_url(const Webview& webview) override {
    if (!on_main_thread()) {
      return call_on_main_thread<Result<url::Url>>([this, webview] { return get_webview_url(webview); });
    }
    WebviewRecord* v = find_webview(webview.label);
    if (v == nullptr) return make_error("no web view labelled \"" + webview.label + "\"");
    const char* uri = webkit_web_view_get_uri(v->view);
    if (uri == nullptr) return make_error("the web view has no URL");
    auto parsed = url::parse_url(uri);
    if (!parsed) return make_error("the web view's URL does not parse: " + parsed.error().message);
    return std::move(*parsed);
  }

  // ---- tray -----------------------------------------------------------------------------------
  // The status item (StatusNotifierItem with a D-Bus menu) comes with the menu-bar work; until then
  // the requests are recorded and nothing is shown.
  Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled) override {
    return MenuItem{std::move(id), std::move(text), enabled};
  }
  Result<Menu> create_menu_with_items(std::vector<MenuItem> items) override { return Menu{std::move(items)}; }
  Result<StatusItem> build_status_item(StatusItemSettings settings) override {
    std::lock_guard lock(records_mutex_);
    status_items_.push_back(settings);
    return StatusItem{settings.id, AppHandle(shared_from_this())};
  }

  // ---- notifications, deep links, opener -------------------------------------------------------
  VoidResult post_system_notification(std::string title, std::string body) override {
    if (session_bus_.load() == nullptr) return make_error("no session bus");
    return run_on_main_thread([this, t = std::move(title), b = std::move(body)]() mutable {
      notifier_.post(std::move(t), std::move(b));
    });
  }

  Result<std::optional<std::vector<url::Url>>> get_launch_urls() override {
    std::lock_guard lock(launch_mutex_);
    return launch_urls_;
  }

  VoidResult open_url_with_default_handler(std::string text) override {
    auto parsed = url::parse_url(text);
    if (!parsed) return make_error("not a URL: " + parsed.error().message);
    auto scheme = url::read_url_parts(*parsed).scheme;
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
      return make_error("refusing to open a URL of scheme \"" + std::string(scheme) + "\"");
    }
    GError* error = nullptr;
    // Hands the URL to the default handler and returns once it is started; the handler's own
    // lifetime is not waited for.
    if (!g_app_info_launch_default_for_uri(url_text(*parsed).c_str(), nullptr, &error)) {
      std::string message = error != nullptr ? error->message : "the URL could not be opened";
      if (error != nullptr) g_error_free(error);
      return make_error(message);
    }
    return {};
  }

  // ---- self-updater and async runtime ----------------------------------------------------------
  UpdaterBuilder create_updater_builder() override {
    UpdaterBuilder b;
    if (auto it = plugins_.find(PluginKind::Updater); it != plugins_.end()) {
      b.endpoints = it->second.update_endpoints;
      b.pubkey = it->second.update_pubkey;
    }
    b.current_version = config_.package_description.version;
    return b;
  }

  Result<std::unique_ptr<Updater>> build_updater(UpdaterBuilder builder) override {
    if (builder.endpoints.empty()) return make_error("no update endpoint is configured");
    updater::UpdaterSettings settings;
    settings.endpoint = builder.endpoints.front();
    settings.pubkey = builder.pubkey;
    settings.current_version = builder.current_version;
    if (builder.timeout) {
      settings.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(*builder.timeout);
    }
    settings.extra_trusted_cert_pem_path = std::string(config::TEST_TRUSTED_CERT);
    settings.bundle_dir = executable_.parent_path();
    auto built = updater::SelfUpdater::build(std::move(settings));
    if (!built) return make_error(built.error().message);
    return std::unique_ptr<Updater>(std::make_unique<UpdaterAdapter>(std::move(*built)));
  }

  void spawn_async_task(std::function<void()> task) override { spawn_on_async_runtime(std::move(task)); }

  // ---- workspace ------------------------------------------------------------------------------
  // The frontmost application's name (from the active X11 window's class and its desktop entry)
  // comes with the focus-coach work; until then no name is known.
  std::optional<std::string> get_workspace_frontmost_app_name() override { return std::nullopt; }

  Result<WindowFrameAndLayout> read_window_frame_and_layout_rect(const Window& window) override {
    if (!on_main_thread()) return make_error("window operations run on the main thread");
    WindowRecord* w = find_window(window.label);
    if (w == nullptr) return make_error("no window labelled \"" + window.label + "\"");
    // The frame is the overlay that holds the content; the layout rectangle is the main web view
    // inside it. Title bars (client- or server-side) lie outside the overlay, so the page's
    // coordinates and the overlay's coincide.
    WindowFrameAndLayout r;
    r.frame_width = gtk_widget_get_width(GTK_WIDGET(w->overlay));
    r.frame_height = gtk_widget_get_height(GTK_WIDGET(w->overlay));
    graphene_rect_t bounds;
    if (gtk_widget_compute_bounds(GTK_WIDGET(w->main_view->view), GTK_WIDGET(w->overlay), &bounds)) {
      r.layout_x = bounds.origin.x;
      r.layout_y = bounds.origin.y;
      r.layout_width = bounds.size.width;
      r.layout_height = bounds.size.height;
    } else {
      r.layout_width = r.frame_width;
      r.layout_height = r.frame_height;
    }
    return r;
  }

  // ---- clock ----------------------------------------------------------------------------------
  TimePoint monotonic_now() override { return Clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                  const std::function<bool()>& ready) override {
    return cv.wait_until(lock, deadline, ready);
  }

  // ---- file system and process ----------------------------------------------------------------
  VoidResult remove_directory_tree(const fs::path& path) override {
    std::error_code ec = gtk::remove_tree_in_background(path);
    if (ec) return make_error(path.string() + ": " + ec.message());
    return {};
  }

  void write_stderr_line(std::string_view line) override { write_line_to_stderr(line); }

 private:
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Runs `fn` on the main thread and waits for its answer (T is a Result).
  template <class T, class F>
  T call_on_main_thread(F fn) {
    try {
      auto promise = std::make_shared<std::promise<T>>();
      auto future = promise->get_future();
      auto posted = run_on_main_thread([promise, f = std::move(fn)]() mutable {
        try {
          promise->set_value(f());
        } catch (const std::exception& e) {
          promise->set_value(make_error(e.what()));
        }
      });
      if (!posted) return std::unexpected(posted.error());
      return future.get();
    } catch (const std::exception& e) {
      return make_error(e.what());
    }
  }

  void quit_loop() {
    if (on_main_thread()) {
      g_application_quit(G_APPLICATION(app_));
      return;
    }
    run_on_main_thread([this] { g_application_quit(G_APPLICATION(app_)); });
  }

  // Ends WebKit's web and network processes: ends each web view's web process, destroys every
  // window with its web views and drops the network session. Only after the event loop has ended.
  // The web processes are ended first and at once: a web process still closing its page when the
  // network process goes away complains on the standard error stream.
  void release_web_content() {
    std::vector<GtkWindow*> windows;
    {
      std::lock_guard lock(records_mutex_);
      for (const auto& [label, v] : webviews_) webkit_web_view_terminate_web_process(v->view);
      for (const auto& [label, w] : windows_) windows.push_back(w->window);
    }
    for (GtkWindow* window : windows) gtk_window_destroy(window);
    if (session_ != nullptr) {
      g_object_unref(session_);
      session_ = nullptr;
    }
  }

  // Reaps this process's children until none is left or `limit` has passed, running the main
  // context meanwhile so that WebKit can finish closing its processes. Never waits longer: a
  // child that outlives the limit (a default handler still running, say) is left as it is.
  void reap_children(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (std::chrono::steady_clock::now() < deadline && g_main_context_iteration(nullptr, FALSE)) {
      }
      pid_t pid;
      do {
        pid = waitpid(-1, nullptr, WNOHANG);
      } while (pid > 0 || (pid < 0 && errno == EINTR));
      if (pid < 0) return;  // no child left
      if (std::chrono::steady_clock::now() >= deadline) return;
      g_usleep(10'000);
    }
  }

  // Starts the program again from the executable it was started from (an update may have put a
  // new one there). Gives up the application's name on the bus first, so that the new process
  // becomes the running copy instead of handing itself over to this one.
  [[noreturn]] void relaunch() {
    if (GDBusConnection* bus = session_bus_.load(); bus != nullptr) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", config_.identifier.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply != nullptr) g_variant_unref(reply);
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (!executable_.empty()) {
      std::string exe = executable_.string();
      char* argv[] = {exe.data(), nullptr};
      execv(exe.c_str(), argv);
      write_line_to_stderr("cannot start " + exe + " again: " + std::strerror(errno));
    } else {
      write_line_to_stderr("cannot start the program again: its executable is not known");
    }
    end_process(kRestartExitCode);
  }

  WebKitNetworkSession* network_session() {
    if (session_ != nullptr) return session_;
    std::string cache = (fs::path(g_get_user_cache_dir()) / config_.identifier / "WebKit" / "NetworkCache").string();
    std::string data = (fs::path(g_get_user_data_dir()) / config_.identifier / "WebKit").string();
    session_ = webkit_network_session_new(data.c_str(), cache.c_str());
    if (!config::TEST_TRUSTED_CERT.empty()) {
      // Test builds only: the fixture server's self-signed certificate, for the server's host.
      GError* error = nullptr;
      std::string path(config::TEST_TRUSTED_CERT);
      GTlsCertificate* cert = g_tls_certificate_new_from_file(path.c_str(), &error);
      if (cert != nullptr) {
        webkit_network_session_allow_tls_certificate_for_host(session_, cert, std::string(config::SERVER_HOST).c_str());
        g_object_unref(cert);
      } else {
        write_line_to_stderr("cannot read the test certificate " + path + ": " + error->message);
        g_error_free(error);
      }
    }
    return session_;
  }

  void connect_view_signals(WebviewRecord* v) {
    g_signal_connect(v->view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), v);
    g_signal_connect(v->view, "create", G_CALLBACK(&GtkBackend::on_create), v);
  }

  WindowRecord* find_window(std::string_view label) {
    std::lock_guard lock(records_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  WebviewRecord* find_webview(std::string_view label) {
    std::lock_guard lock(records_mutex_);
    auto it = webviews_.find(label);
    return it == webviews_.end() ? nullptr : it->second;
  }

  template <class F>
  VoidResult with_window(const Window& window, F fn) {
    if (!on_main_thread()) return make_error("window operations run on the main thread");
    WindowRecord* w = find_window(window.label);
    if (w == nullptr) return make_error("no window labelled \"" + window.label + "\"");
    fn(*w);
    return {};
  }
  template <class F>
  VoidResult with_webview(const Webview& webview, F fn) {
    if (!on_main_thread()) return make_error("web-view operations run on the main thread");
    WebviewRecord* v = find_webview(webview.label);
    if (v == nullptr) return make_error("no web view labelled \"" + webview.label + "\"");
    fn(*v);
    return {};
  }
  template <class F>
  VoidResult with_child(const Webview& webview, F fn) {
    if (!on_main_thread()) return make_error("web-view operations run on the main thread");
    WebviewRecord* v = find_webview(webview.label);
    if (v == nullptr) return make_error("no web view labelled \"" + webview.label + "\"");
    if (!v->is_child) return make_error("the web view \"" + webview.label + "\" fills its window");
    fn(*v);
    return {};
  }

  void emit_run_event(const RunEvent& event) {
    if (!run_handler_) return;
    try {
      run_handler_(AppHandle(shared_from_this()), event);
    } catch (...) {
      write_line_to_stderr("the run-event handler ended with an exception");
    }
  }

  void emit_app_event(std::string_view event, std::string_view payload) {
    std::vector<std::function<void(std::string_view)>> handlers;
    {
      std::lock_guard lock(listeners_mutex_);
      for (const auto& l : listeners_) {
        if (l.event == event) handlers.push_back(l.handler);
      }
    }
    for (auto& h : handlers) {
      try {
        h(payload);
      } catch (...) {
        write_line_to_stderr("an app-event handler ended with an exception");
      }
    }
  }

  void run_setup() {
    setup_done_ = true;
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_)); bus != nullptr) {
      session_bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
      notifier_.attach(bus);
    }
    VoidResult result = make_error("no setup step");
    try {
      result = setup_hook_ ? setup_hook_(AppHandle(shared_from_this())) : VoidResult{};
    } catch (const std::exception& e) {
      result = make_error(e.what());
    } catch (...) {
      result = make_error("unknown exception");
    }
    if (!result) fatal_stop("Failed to setup app: " + result.error().message);
    // Asking the notification service about itself waits until the page has had its turn.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer self) -> gboolean {
          auto* b = static_cast<GtkBackend*>(self);
          b->notifier_.watch();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    emit_run_event(RunEvent{RunEventKind::Ready, has_visible_windows()});
  }

  bool has_visible_windows() {
    std::lock_guard lock(records_mutex_);
    for (const auto& [label, w] : windows_) {
      if (w->alive && gtk_widget_get_visible(GTK_WIDGET(w->window))) return true;
    }
    return false;
  }

  // ---- signal handlers --------------------------------------------------------------------------
  static void on_activate(GApplication*, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    if (!b->setup_done_) {
      b->run_setup();
      return;
    }
    // Started again while running: the running copy is asked to come forward.
    b->emit_run_event(RunEvent{RunEventKind::Reopen, b->has_visible_windows()});
  }

  static void on_open(GApplication*, GFile** files, gint n_files, const gchar*, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    std::vector<std::string> uris;
    for (gint i = 0; i < n_files; ++i) {
      gchar* uri = g_file_get_uri(files[i]);
      if (uri != nullptr) uris.emplace_back(uri);
      g_free(uri);
    }
    if (!b->setup_done_) {
      std::vector<url::Url> parsed;
      for (const auto& u : uris) {
        if (auto p = url::parse_url(u)) parsed.push_back(std::move(*p));
      }
      {
        std::lock_guard lock(b->launch_mutex_);
        b->launch_urls_ = std::move(parsed);
      }
      b->run_setup();
      return;
    }
    nlohmann::json payload = nlohmann::json::array();
    for (const auto& u : uris) payload.push_back(u);
    b->emit_app_event(kDeepLinkEvent, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* v = static_cast<WebviewRecord*>(data);
    if (!v->navigation_handler) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    bool allow = false;
    if (uri != nullptr) {
      if (auto parsed = url::parse_url(uri)) {
        try {
          allow = v->navigation_handler(*parsed);
        } catch (...) {
          allow = false;
        }
      }
    }
    if (allow) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* v = static_cast<WebviewRecord*>(data);
    if (!v->new_window_handler) return nullptr;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr) return nullptr;
    if (auto parsed = url::parse_url(uri)) {
      try {
        v->new_window_handler(*parsed);
      } catch (...) {
      }
    }
    return nullptr;  // no window is made for the page
  }

  static gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
    auto* v = static_cast<WebviewRecord*>(g_object_get_data(G_OBJECT(widget), "qorva-webview"));
    if (v == nullptr) return FALSE;
    allocation->x = static_cast<int>(std::lround(v->position.x));
    allocation->y = static_cast<int>(std::lround(v->position.y));
    allocation->width = std::max(0, static_cast<int>(std::lround(v->size.width)));
    allocation->height = std::max(0, static_cast<int>(std::lround(v->size.height)));
    return TRUE;
  }

  static gboolean on_close_request(GtkWindow*, gpointer data) {
    auto* w = static_cast<WindowRecord*>(data);
    if (!w->event_handler) return FALSE;
    bool prevented = false;
    WindowEvent event{WindowEventKind::CloseRequested, [&prevented] { prevented = true; }};
    try {
      w->event_handler(event);
    } catch (...) {
    }
    return prevented ? TRUE : FALSE;
  }

  static void on_window_destroy(GtkWidget* widget, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    auto* w = static_cast<WindowRecord*>(g_object_get_data(G_OBJECT(widget), "qorva-window"));
    if (w == nullptr || !w->alive) return;
    w->alive = false;
    {
      std::lock_guard lock(b->records_mutex_);
      b->windows_.erase(w->label);
      for (auto it = b->webviews_.begin(); it != b->webviews_.end();) {
        if (it->second->window_label == w->label) {
          it->second->alive = false;
          it = b->webviews_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (w->event_handler) {
      try {
        w->event_handler(WindowEvent{WindowEventKind::Destroyed, {}});
      } catch (...) {
      }
    }
  }

  // GTK 4 leaves a new toplevel where the window manager puts it; on X11 the window is centred on
  // its monitor once its surface has its first size.
  static void on_window_realize(GtkWidget* widget, gpointer data) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    if (surface != nullptr && GDK_IS_X11_SURFACE(surface)) {
      g_signal_connect(surface, "layout", G_CALLBACK(&GtkBackend::on_surface_layout), data);
    }
  }

  static void on_surface_layout(GdkSurface* surface, int width, int height, gpointer data) {
    auto* w = static_cast<WindowRecord*>(data);
    if (w->placed || width <= 1 || height <= 1) return;
    w->placed = true;
    GdkDisplay* display = gdk_surface_get_display(surface);
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_surface_get_scale_factor(surface);
    int x = area.x + std::max(0, (area.width - width) / 2);
    int y = area.y + std::max(0, (area.height - height) / 2);
    XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale, y * scale);
  }

  // ---- state ----------------------------------------------------------------------------------
  config::AppConfiguration config_;
  SetupHook setup_hook_;
  std::map<PluginKind, PluginState> plugins_;
  fs::path executable_;
  GtkApplication* app_ = nullptr;
  RunEventHandler run_handler_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  bool setup_done_ = false;

  std::atomic<bool> exit_requested_{false};
  std::atomic<bool> restart_requested_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<GDBusConnection*> session_bus_{nullptr};

  WebKitNetworkSession* session_ = nullptr;
  Notifier notifier_;

  std::mutex records_mutex_;
  std::map<std::string, WindowRecord*, std::less<>> windows_;
  std::map<std::string, WebviewRecord*, std::less<>> webviews_;
  std::vector<std::unique_ptr<WindowRecord>> window_storage_;
  std::vector<std::unique_ptr<WebviewRecord>> webview_storage_;
  std::vector<StatusItemSettings> status_items_;

  std::mutex listeners_mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t last_listener_id_ = 0;

  std::mutex launch_mutex_;
  std::optional<std::vector<url::Url>> launch_urls_;
};

}  // namespace

// -----------------------------------------------------------------------------------------------
Result<AppHandle> build_application(ShellBuilder builder, config::AppConfiguration configuration) {
  try {
    auto set_up = set_up_plugins(builder.plugins, configuration);
    if (!set_up) return std::unexpected(set_up.error());
    std::map<PluginKind, PluginState> states;
    for (auto& state : *set_up) states.insert_or_assign(state.kind, std::move(state));
    // The program's name on X11 (its window class) and on the session bus.
    g_set_prgname(configuration.identifier.c_str());
    g_set_application_name(configuration.product_name.c_str());
    auto backend = std::make_shared<GtkBackend>(std::move(configuration), std::move(builder.setup_hook), std::move(states));
    if (auto created = backend->create_application(); !created) return std::unexpected(created.error());
    return AppHandle(std::static_pointer_cast<Backend>(backend));
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

void run_event_loop(const AppHandle& app, RunEventHandler handler) {
  auto* backend = dynamic_cast<GtkBackend*>(&app.backend());
  if (backend == nullptr) {
    write_line_to_stderr("the event loop needs the desktop backend");
    end_process(1);
  }
  backend->run(std::move(handler));
}

}  // namespace qorva::platform
