#include "main/setup.hpp"

#include <filesystem>
#include <memory>
#include <utility>

#include "config/build_settings.hpp"
#include "main/deep_links.hpp"
#include "main/focus_coach.hpp"
#include "main/mail_command.hpp"
#include "main/mail_pane.hpp"
#include "main/navigation_policy.hpp"
#include "main/tray.hpp"
#include "platform/channel.hpp"
#include "platform/threads.hpp"
#include "updates/update_checks.hpp"

namespace qorva {
namespace {

// Step 1. The folder is "<user cache>/<identifier>/WebKit/NetworkCache". Nothing is reported:
// no home folder, a missing folder or a failed removal all leave the start unchanged.
void remove_network_cache(const platform::AppHandle& app) {
  auto cache_dir = platform::get_user_cache_dir(app);
  if (!cache_dir) return;
  std::filesystem::path folder = *cache_dir / platform::read_app_config(app).identifier;
  for (std::string_view part : NETWORK_CACHE_SUBPATH) folder /= part;
  static_cast<void>(platform::remove_directory_tree(app, folder));
}

// Step 2. Both handlers get their own copy of the handle and are part of the window's settings,
// so they are in place before the window's first navigation.
[[nodiscard]] platform::Result<platform::Window> create_main_window(const platform::AppHandle& app) {
  std::string start_text = main_window_url_text(config::SERVER_ORIGIN);
  auto start_url = url::parse_url(start_text);
  if (!start_url) {
    platform::fatal_stop("invalid main window address \"" + start_text + "\": " + start_url.error().message);
  }
  platform::WebviewWindowSettings settings;
  settings.label = std::string(MAIN_WINDOW_LABEL);
  settings.start_url = std::move(*start_url);
  settings.title = std::string(MAIN_WINDOW_TITLE);
  settings.inner_size = {MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT};
  settings.min_inner_size = {MAIN_WINDOW_MIN_WIDTH, MAIN_WINDOW_MIN_HEIGHT};
  settings.centered = true;
  settings.navigation_handler = [handle = app](const url::Url& url, platform::NavigationSource source) {
    return on_main_navigation(handle, url, source);
  };
  settings.new_window_handler = [handle = app](const url::Url& url) { on_new_window_request(handle, url); };
  return platform::build_webview_window(app, std::move(settings));
}

}  // namespace

std::string main_window_url_text(std::string_view origin) {
  const std::size_t at = MAIN_WINDOW_URL_FORMAT.find("{}");
  std::string text;
  text.reserve(MAIN_WINDOW_URL_FORMAT.size() + origin.size());
  text.append(MAIN_WINDOW_URL_FORMAT.substr(0, at));
  text.append(origin);
  text.append(MAIN_WINDOW_URL_FORMAT.substr(at + 2));
  return text;
}

void spawn_program_thread(std::string name, std::function<void()> body) {
  if (!platform::spawn_detached_thread(std::move(name), std::move(body))) {
    platform::fatal_stop(SPAWN_THREAD_FAILED);
  }
}

platform::VoidResult setup_app(const platform::AppHandle& app) {
  // 1. Remove the web view's network cache.
  remove_network_cache(app);

  // 2. Create the main window with its navigation and new-window handlers. The window object is
  //    kept until step 12; the window itself is kept by the shell.
  auto main_window = create_main_window(app);
  if (!main_window) return std::unexpected(main_window.error());

  // 3. Create the mail command channel and put its sending end into mail_command_sender (a
  //    second fill would be refused and this sender dropped; setup runs once per process).
  auto [mail_sender, mail_receiver] = platform::create_channel<MailPaneCommand>();
  fill_mail_command_sender(std::move(mail_sender));

  // 4. The mail-pane thread, owning the receiving end and a copy of the handle (commands sent
  //    before it runs wait in the channel).
  spawn_program_thread("qorva-mail-pane",
                       [receiver = std::make_shared<MailCommandReceiver>(std::move(mail_receiver)), handle = app] {
                         run_mail_pane_loop(std::move(*receiver), handle);
                       });

  // 5. The focus-coach thread, with a copy of the handle.
  spawn_program_thread("qorva-focus", [handle = app] { run_focus_nudge_loop(handle); });

  // 6. The start-up update check: spawn_update_check with a copy of the handle and
  //    UpdateTrigger::Startup; it returns at once.
  spawn_update_check(app, UpdateTrigger::Startup);

  // 7. The update-timer thread (spawn_program_thread): run_update_timer_loop with a copy of the
  //    handle.
  spawn_program_thread("qorva-updates", [handle = app] { run_update_timer_loop(handle); });

  // 8. The menu-bar icon: item "open", item "quit", the menu of both, then the icon with its
  //    two handlers; any error ends setup with that error (what is already running stays).
  if (auto tray = build_tray_icon(app); !tray) return tray;

  // 9. The main window's close handler, attached only now that the icon it hides the window to
  //    exists. A failure to register it is ignored: without it a close is not turned into a
  //    hide, which is no reason to end a start that has otherwise worked.
  static_cast<void>(platform::set_window_event_handler(
      app, *main_window,
      [handle = app](const platform::WindowEvent& event) { on_main_window_event(handle, event); }));

  // 10. The deep-link listener for links opened while the program runs. The deep-link plugin is
  //     always added before the shell is built; without its state the program was put together
  //     wrongly. The listener stays for the whole run, so its id is not kept.
  if (!platform::look_up_plugin_state(app, platform::PluginKind::DeepLink)) {
    platform::fatal_stop("deep-link plugin state is missing");
  }
  auto listener = platform::listen_app_event(
      app, DEEP_LINK_EVENT, [handle = app](std::string_view payload) { on_deep_link_event(handle, payload); });
  if (!listener) return std::unexpected(listener.error());

  // 11. The launch links, each in order, now that later links have their listener. No list or an
  //     error: nothing.
  if (auto launch = platform::get_launch_urls(app); launch && *launch) {
    for (const url::Url& link : **launch) handle_deep_link(app, link.href());
  }

  // 12. Drop the main window object (the window stays) and report success.
  return {};
}

}  // namespace qorva
