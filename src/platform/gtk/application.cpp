// The application: GApplication's single instance on the session bus (a second start hands its
// URLs to the running copy and ends), the event loop, setup, run events, exit and restart.
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/relaunch.hpp"
#include "platform/gtk/render_setup.hpp"

namespace qorva::platform {
namespace {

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

}  // namespace

namespace gtk {

VoidResult GtkBackend::create_application() {
  if (!g_application_id_is_valid(config_.identifier.c_str())) {
    return make_error("not a valid application identifier: " + config_.identifier);
  }
  app_ = gtk_application_new(config_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(app_, "activate", G_CALLBACK(&GtkBackend::on_activate), this);
  g_signal_connect(app_, "open", G_CALLBACK(&GtkBackend::on_open), this);
  return {};
}

void GtkBackend::run(RunEventHandler handler) {
  main_thread_.bind();
  run_handler_ = std::move(handler);
  std::vector<std::string> args = read_own_command_line();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A logout (SIGTERM) or an interrupt ends the program as a quit does, through the loop.
  for (int sig : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        sig,
        [](gpointer self) -> gboolean {
          static_cast<GtkBackend*>(self)->request_app_exit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  int status = g_application_run(G_APPLICATION(app_), static_cast<int>(args.size()), argv.data());
  // KWin takes the script out while the rest ends; its answer is waited for last.
  frontmost_app_.stop();
  if (restart_requested_.load()) {
    // The loop has ended, so the web content can be closed before the image is replaced:
    // WebKit's processes are children of this process, and the new image would never reap them.
    release_web_content();
    reap_children(RELAUNCH_REAP_LIMIT);
    frontmost_app_.wait_for_stop();
    relaunch(session_bus_.load(), config_.identifier, executable_);
  }
  emit_run_event(RunEvent{RunEventKind::Exit, false});
  frontmost_app_.wait_for_stop();
  int code = exit_requested_.load() ? exit_code_.load() : status;
  // Ends the process without running static destructors: GTK, WebKit and the threads of the
  // program are still alive and must not be torn down under each other.
  exit_process(code);
}

void GtkBackend::request_app_exit(int code) {
  exit_code_ = code;
  exit_requested_ = true;
  quit_loop();
}

void GtkBackend::restart_app() {
  restart_requested_ = true;
  exit_code_ = RESTART_EXIT_CODE;
  exit_requested_ = true;
  if (main_thread_.is_current()) {
    // The loop cannot be left from inside one of its handlers without returning; start anew now.
    // The web views cannot be torn down under the handler that is running either, so WebKit's
    // processes are not waited for on this path (the program relaunches from a worker thread).
    frontmost_app_.stop();
    frontmost_app_.wait_for_stop();
    relaunch(session_bus_.load(), config_.identifier, executable_);
  }
  quit_loop();
  // The main thread ends the loop and starts the program again; this thread waits for that.
  for (;;) pause();
}

void GtkBackend::quit_loop() {
  if (main_thread_.is_current()) {
    g_application_quit(G_APPLICATION(app_));
    return;
  }
  // Posting refuses only an empty task.
  static_cast<void>(main_thread_.post([this] { g_application_quit(G_APPLICATION(app_)); }));
}

// Ends WebKit's web and network processes: ends each web view's web process, destroys every
// window with its web views and drops the network session. Only after the event loop has ended.
// The web processes are ended first and at once: a web process still closing its page when the
// network process goes away complains on the standard error stream.
void GtkBackend::release_web_content() {
  for (WebKitWebView* view : registry_.live_webviews()) webkit_web_view_terminate_web_process(view);
  for (GtkWindow* window : registry_.live_windows()) gtk_window_destroy(window);
  webviews_.release_network_session();
}

void GtkBackend::emit_run_event(const RunEvent& event) {
  if (!run_handler_) return;
  try {
    run_handler_(AppHandle(shared_from_this()), event);
  } catch (...) {
    platform::write_stderr_line("the run-event handler ended with an exception");
  }
}

void GtkBackend::run_setup() {
  setup_done_ = true;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  if (bus != nullptr) {
    session_bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    notifier_.attach(bus);
  }
  frontmost_app_ = FrontmostApp::start(gdk_display_get_default(), bus, config_.identifier);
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
  emit_run_event(RunEvent{RunEventKind::Ready, registry_.has_visible_windows()});
}

void GtkBackend::on_activate(GApplication*, gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  if (!b->setup_done_) {
    b->run_setup();
    return;
  }
  // Started again while running: the running copy is asked to come forward.
  b->emit_run_event(RunEvent{RunEventKind::Reopen, b->registry_.has_visible_windows()});
}

void GtkBackend::on_open(GApplication*, GFile** files, gint n_files, const gchar*, gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  std::vector<std::string> uris;
  for (gint i = 0; i < n_files; ++i) {
    GCharPtr uri(g_file_get_uri(files[i]));
    if (uri) uris.emplace_back(uri.get());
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
  // Each link goes on as the parser's serialization; one that does not parse is left out.
  nlohmann::json payload = nlohmann::json::array();
  for (const auto& u : uris) {
    if (auto p = url::parse_url(u)) payload.push_back(p->href());
  }
  if (payload.empty()) return;
  b->app_events_.emit(DEEP_LINK_EVENT, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                      [](std::string_view line) { platform::write_stderr_line(line); });
}

}  // namespace gtk

// -----------------------------------------------------------------------------------------------
Result<AppHandle> build_application(ShellBuilder builder, config::AppConfiguration configuration) {
  try {
    auto set_up = set_up_plugins(builder.plugins, configuration);
    if (!set_up) return std::unexpected(set_up.error());
    gtk::choose_rendering_before_gtk();
    // The program's name on X11 (its window class) and on the session bus.
    g_set_prgname(configuration.identifier.c_str());
    g_set_application_name(configuration.product_name.c_str());
    auto backend =
        std::make_shared<gtk::GtkBackend>(std::move(configuration), std::move(builder.setup_hook), std::move(*set_up));
    if (auto created = backend->create_application(); !created) return std::unexpected(created.error());
    return AppHandle(std::static_pointer_cast<Backend>(backend));
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

void run_event_loop(const AppHandle& app, RunEventHandler handler) {
  auto* backend = dynamic_cast<gtk::GtkBackend*>(&app.backend());
  if (backend == nullptr) {
    write_stderr_line("the event loop needs the desktop backend");
    exit_process(1);
  }
  backend->run(std::move(handler));
}

}  // namespace qorva::platform
