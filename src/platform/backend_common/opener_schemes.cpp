#include "platform/backend_common/opener_schemes.hpp"

#include "platform/url/mailto.hpp"

namespace qorva::platform {

bool is_openable_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool is_openable_url(const url::Url& u) { return is_openable_scheme(url::read_url_parts(u).scheme); }

std::string default_handler_text(const url::Url& u) { return url::restrict_mailto_fields(u.href()); }

}  // namespace qorva::platform
