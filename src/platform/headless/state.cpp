#include "platform/headless/state.hpp"

namespace qorva::platform::headless {

NavigationHandler State::navigation_handler_of(std::string_view label) const {
  auto it = webviews.find(label);
  if (it == webviews.end()) return {};
  if (it->second.child_settings) return it->second.child_settings->navigation_handler;
  if (auto w = windows.find(it->second.window); w != windows.end()) return w->second.settings.navigation_handler;
  return {};
}

NewWindowHandler State::new_window_handler_of(std::string_view label) const {
  auto it = webviews.find(label);
  if (it == webviews.end()) return {};
  if (it->second.child_settings) return it->second.child_settings->new_window_handler;
  if (auto w = windows.find(it->second.window); w != windows.end()) return w->second.settings.new_window_handler;
  return {};
}

void State::close_window(std::string_view label) {
  windows.erase(std::string(label));
  window_handlers.erase(std::string(label));
  std::erase_if(webviews, [&](const auto& entry) { return entry.second.window == label; });
}

}  // namespace qorva::platform::headless
