#include "platform/notifications.hpp"

#include <cstdlib>
#include <string>

namespace qorva {

void show_notification(const platform::AppHandle& app, std::string_view title, std::string_view body) {
  // The notifications plugin is added before the shell is built, so its state always exists;
  // finding it missing means the program was put together wrongly.
  if (!platform::look_up_plugin_state(app, platform::PluginKind::Notification)) {
    platform::write_stderr_line("notification plugin state is missing");
    std::abort();
  }
  // No icon, sound, action or identifier of our own: just the title and the body. A failure
  // (notifications off, permission refused, no notification server) is dropped on purpose.
  auto posted = platform::post_system_notification(app, std::string(title), std::string(body));
  static_cast<void>(posted);
}

}  // namespace qorva
