#include "main/main_window.hpp"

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
  // Each step runs even when the one before it failed.
  static_cast<void>(platform::unminimize_window(app, main->window));
  static_cast<void>(platform::show_window(app, main->window));
  static_cast<void>(platform::focus_window(app, main->window));
}

void on_application_event(const platform::AppHandle& app, const platform::RunEvent& event) {
  if (event.kind == platform::RunEventKind::Reopen) show_main_window(app);
}

}  // namespace qorva
