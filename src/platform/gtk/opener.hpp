// The URL opener: hands an http, https or mailto URL to the desktop's default handler.
//
// Any thread.
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace qorva::platform::gtk {

// Returns once the handler is started; the handler's own lifetime is not waited for. Any other
// scheme, or text that is not a URL, is refused.
VoidResult open_url(const std::string& text);

}  // namespace qorva::platform::gtk
