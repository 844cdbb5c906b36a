// The updater's settings as both backends hand them out: the endpoints and public key of the
// updater plugin's state and the running version.
//
// Any thread.
#pragma once

#include <vector>

#include "platform/platform.hpp"

namespace qorva::platform {

// From the last updater state of `plugins` (none: no endpoint, no key).
UpdaterBuilder updater_builder_from(const std::vector<PluginState>& plugins,
                                    const config::AppConfiguration& configuration);

}  // namespace qorva::platform
