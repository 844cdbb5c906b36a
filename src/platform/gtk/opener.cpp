#include "platform/gtk/opener.hpp"

#include <gio/gio.h>

#include "platform/backend_common/opener_schemes.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace qorva::platform::gtk {

VoidResult open_url(const std::string& text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return make_error("not a URL: " + parsed.error().message);
  if (!is_openable_url(*parsed)) {
    return make_error("refusing to open a URL of scheme \"" + std::string(url::read_url_parts(*parsed).scheme) + "\"");
  }
  ErrorSlot error;
  if (!g_app_info_launch_default_for_uri(default_handler_text(*parsed).c_str(), nullptr, error.out())) {
    return make_error(error ? error->message : "the URL could not be opened");
  }
  return {};
}

}  // namespace qorva::platform::gtk
