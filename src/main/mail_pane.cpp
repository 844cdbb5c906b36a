#include "main/mail_pane.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "main/main_window.hpp"
#include "main/navigation_policy.hpp"
#include "main/url_rules.hpp"

namespace qorva {

CurrentMailUrl current_mail_url;

namespace {

// Hands a web-view operation to the main thread without waiting for it. Posted operations run in
// the order posted; neither a failure to post nor the operation's own failure is ours to report.
// The operations below drop their results for that reason: run on the main thread, one fails only
// when its web view has gone meanwhile, and then there is nothing left to place, show or focus.
void post(const platform::AppHandle& app, std::function<void()> operation) {
  static_cast<void>(platform::run_on_main_thread(app, std::move(operation)));
}

// A copy of the stored mail URL, if any.
std::optional<url::Url> copy_current_mail_url() {
  std::lock_guard lock(current_mail_url.mutex);
  return current_mail_url.url;
}

// Stores `url` as the last shown mail URL; true when its whole text differs from what was stored
// (or nothing was).
bool store_current_mail_url(const url::Url& url) {
  std::lock_guard lock(current_mail_url.mutex);
  const bool changed = !current_mail_url.url || current_mail_url.url->href() != url.href();
  current_mail_url.url = url;
  return changed;
}

// Creates the pane inside window "main" at the given place, with its script and handlers, and
// gives it the keyboard focus. Waits until the main thread has created it; a failure leaves the
// pane missing for the next Show to try again.
void create_pane(const platform::AppHandle& app, const url::Url& start, platform::LogicalPosition position,
                 platform::LogicalSize size) {
  auto window = platform::get_window_by_label(app, MAIN_WINDOW_LABEL);
  if (!window) return;
  platform::ChildWebviewSettings settings;
  settings.label = std::string(MAIL_PANE_LABEL);
  settings.start_url = start;
  settings.initialization_scripts.emplace_back(CAPS_LOCK_HIDE_SCRIPT);
  settings.navigation_handler = [handle = app](const url::Url& url, platform::NavigationSource source) {
    return on_mail_navigation(handle, url, source);
  };
  settings.new_window_handler = [handle = app](const url::Url& url) { on_new_window_request(handle, url); };
  auto pane = platform::add_child_webview(app, *window, std::move(settings), position, size);
  if (!pane) return;
  post(app, [app, view = *pane] { static_cast<void>(platform::focus_webview(app, view)); });
}

void show(const platform::AppHandle& app, const std::optional<platform::Webview>& pane,
          const MailPaneCommand::Show& command) {
  const double inset = query_title_bar_inset(app);
  const bool changed = store_current_mail_url(command.url);
  // The inset is added here, after the page's values were checked, and only to y.
  const platform::LogicalPosition position{command.x, command.y + inset};
  const platform::LogicalSize size{command.w, command.h};
  if (!pane) {
    // A new pane starts on the entry URL even when the URL is the one stored before (a Show
    // whose pane could not be created). It is focused; it appears as created, without a show.
    create_pane(app, mail_entry_url(command.url), position, size);
    return;
  }
  std::optional<url::Url> load;
  // An unchanged URL leaves the pane on whatever page the user has moved to inside it.
  if (changed) load = mail_entry_url(command.url);
  post(app, [app, view = *pane, position, size, load = std::move(load)] {
    static_cast<void>(platform::set_webview_position(app, view, position));
    static_cast<void>(platform::set_webview_size(app, view, size));
    if (load) static_cast<void>(platform::navigate_webview(app, view, *load));
    static_cast<void>(platform::show_webview(app, view));
    static_cast<void>(platform::focus_webview(app, view));
  });
}

void move(const platform::AppHandle& app, const std::optional<platform::Webview>& pane,
          const MailPaneCommand::Move& command) {
  // Asked even without a pane, so a Move costs the same whether or not the pane exists.
  const double inset = query_title_bar_inset(app);
  if (!pane) return;
  const platform::LogicalPosition position{command.x, command.y + inset};
  const platform::LogicalSize size{command.w, command.h};
  post(app, [app, view = *pane, position, size] {
    static_cast<void>(platform::set_webview_position(app, view, position));
    static_cast<void>(platform::set_webview_size(app, view, size));
  });
}

void hide(const platform::AppHandle& app, const std::optional<platform::Webview>& pane) {
  if (pane) post(app, [app, view = *pane] { static_cast<void>(platform::hide_webview(app, view)); });
  // The keyboard focus goes back to the page, with or without a pane.
  if (auto main = platform::get_webview_by_label(app, MAIN_WINDOW_LABEL)) {
    post(app, [app, view = *main] { static_cast<void>(platform::focus_webview(app, view)); });
  }
}

void reload(const platform::AppHandle& app, const std::optional<platform::Webview>& pane) {
  auto stored = copy_current_mail_url();
  if (!pane || !stored) return;
  // Back to the start of the last shown mail URL, not a reload of the pane's current page.
  post(app, [app, view = *pane, entry = mail_entry_url(*stored)] {
    static_cast<void>(platform::navigate_webview(app, view, entry));
  });
}

void open_in_browser_from_pane(const platform::AppHandle& app, const std::optional<platform::Webview>& pane) {
  if (pane) {
    auto current = platform::get_webview_url(app, *pane);
    if (current && is_mail_pane_url(*current)) {
      // Also the end for "about:blank" or a blob URL, which open_in_browser leaves alone.
      open_in_browser(app, *current);
      return;
    }
  }
  if (auto stored = copy_current_mail_url()) open_in_browser(app, *stored);
}

}  // namespace

void run_mail_pane_loop(MailCommandReceiver receiver, platform::AppHandle app) {
  while (auto command = platform::receive_blocking(receiver)) {
    const auto pane = platform::get_webview_by_label(app, MAIL_PANE_LABEL);
    std::visit(
        [&](const auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, MailPaneCommand::Show>) {
            show(app, pane, c);
          } else if constexpr (std::is_same_v<C, MailPaneCommand::Move>) {
            move(app, pane, c);
          } else if constexpr (std::is_same_v<C, MailPaneCommand::Hide>) {
            hide(app, pane);
          } else if constexpr (std::is_same_v<C, MailPaneCommand::Reload>) {
            reload(app, pane);
          } else {
            open_in_browser_from_pane(app, pane);
          }
        },
        command->value);
  }
}

double query_title_bar_inset(const platform::AppHandle& app) {
  auto window = platform::get_window_by_label(app, MAIN_WINDOW_LABEL);
  if (!window) return 0.0;
  auto [reply, answer] = platform::create_channel<double>();
  auto posted = platform::run_on_main_thread(
      app, [app, window = *window, reply = std::move(reply)]() mutable {
        measure_title_bar_inset(app, window, std::move(reply));
      });
  if (!posted) return 0.0;
  const platform::TimePoint deadline = platform::monotonic_now(app) + MAIN_THREAD_QUERY_TIMEOUT;
  auto inset = platform::receive_with_deadline(app, answer, deadline);
  // A late answer finds this receiving end gone and is dropped.
  return inset ? *inset : 0.0;
}

void measure_title_bar_inset(const platform::AppHandle& app, const platform::Window& window,
                             platform::Sender<double> reply) {
  double inset = 0.0;
  if (auto frame = platform::read_window_frame_and_layout_rect(app, window)) {
    const double difference = frame->frame_height - frame->layout_height;
    // 0 as well for a difference that is not a finite number.
    if (std::isfinite(difference) && difference > 0.0) inset = difference;
  }
  static_cast<void>(platform::send_on_channel(reply, inset));
}

}  // namespace qorva
