#include "platform/backend_common/opener_schemes.hpp"

namespace qorva::platform {

bool is_openable_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool is_openable_url(const url::Url& u) { return is_openable_scheme(url::read_url_parts(u).scheme); }

}  // namespace qorva::platform
