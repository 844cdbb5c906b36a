#include "platform/gtk/workspace.hpp"

namespace qorva::platform::gtk {

std::optional<std::string> frontmost_app_name() { return std::nullopt; }

}  // namespace qorva::platform::gtk
