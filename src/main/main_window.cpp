#include "main/main_window.hpp"

#include "platform/notifications.hpp"

namespace qorva {

std::optional<MainWindow> find_main_window(const platform::AppHandle& app) {
  auto webview = platform::get_webview_by_label(app, MAIN_WINDOW_LABEL);
  auto window = platform::get_window_by_label(app, MAIN_WINDOW_LABEL);
  if (!webview || !window) return std::nullopt;
  return MainWindow{std::move(*window), std::move(*webview)};
}

void show_main_window(const platform::AppHandle& app) {
  auto main = find_main_window(app);
  if (!main) return;
  // Each step runs even when the one before it failed. A step fails only when the window has gone
  // meanwhile: nothing is left to show and no one to tell.
  static_cast<void>(platform::unminimize_window(app, main->window));
  static_cast<void>(platform::show_window(app, main->window));
  static_cast<void>(platform::focus_window(app, main->window));
}

void on_application_event(const platform::AppHandle& app, const platform::RunEvent& event) {
  if (event.kind == platform::RunEventKind::Reopen) show_main_window(app);
}

std::atomic<bool> close_notice_shown{false};

std::string close_notice_body() {
  const std::size_t at = CLOSE_NOTICE_BODY_FORMAT.find("{}");
  std::string body(CLOSE_NOTICE_BODY_FORMAT.substr(0, at));
  body.append(TRAY_AREA_NAME);
  body.append(CLOSE_NOTICE_BODY_FORMAT.substr(at + 2));
  return body;
}

void on_main_window_event(const platform::AppHandle& app, const platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  // The program lives on in the menu bar: the window is kept and only hidden.
  platform::prevent_window_close(event);
  // A window that has gone meanwhile needs no hiding.
  if (auto main = find_main_window(app)) static_cast<void>(platform::hide_window(app, main->window));
  // The flag is set before the notice goes out, so a notice that fails to show is not retried.
  if (!close_notice_shown.exchange(true)) show_notification(app, CLOSE_NOTICE_TITLE, close_notice_body());
}

}  // namespace qorva
