// Desktop notifications: the one way the program posts a notification (a title and a body).
//
// Any thread may call show_notification, several at once. It keeps no state, takes no lock of
// its own and returns without waiting for the notification to appear. A notification that the
// system does not show is dropped without a trace.
#pragma once

#include <string_view>

#include "platform/platform.hpp"

namespace qorva {

// Posts a notification with the notifications plugin's default settings, the given title and
// body (both copied). Stops the program when the notifications plugin is missing.
void show_notification(const platform::AppHandle& app, std::string_view title, std::string_view body);

}  // namespace qorva
