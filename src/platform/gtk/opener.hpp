// The URL opener: hands an http, https or mailto URL to the desktop's default handler.
//
// Any thread. The hand-over itself runs on the main thread, without waiting there for the
// handler to start.
#pragma once

#include <string>

#include "platform/gtk/main_thread.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {

// Checks the URL and queues its hand-over on `main_thread`, which launches the default handler
// asynchronously with the display's launch context (so the handler starts on the right screen
// and may take the focus). Returns once the hand-over is queued: a handler that fails to start
// is not reported. Any other scheme, or text that is not a URL, is refused.
[[nodiscard]] VoidResult open_url(MainThread& main_thread, const std::string& text);

}  // namespace qorva::platform::gtk
