// The schemes the URL opener hands to the system: http, https and mailto. Nothing else leaves the
// program through the opener.
//
// Any thread.
#pragma once

#include <string_view>

#include "platform/url/url.hpp"

namespace qorva::platform {

// `scheme` as url::read_url_parts gives it (lower case).
bool is_openable_scheme(std::string_view scheme);
bool is_openable_url(const url::Url& u);

}  // namespace qorva::platform
