// The schemes the URL opener hands to the system: http, https and mailto. Nothing else leaves the
// program through the opener, and a mailto URL leaves with its message fields only.
//
// Any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace qorva::platform {

// `scheme` as url::read_url_parts gives it (lower case).
bool is_openable_scheme(std::string_view scheme);
bool is_openable_url(const url::Url& u);

// The text handed to the default handler for an openable URL: its serialization, where a mailto
// URL keeps only the header fields to, cc, bcc, subject, body and in-reply-to
// (url::restrict_mailto_fields), so that no field can name a local file for the mail client to
// attach.
std::string default_handler_text(const url::Url& u);

}  // namespace qorva::platform
