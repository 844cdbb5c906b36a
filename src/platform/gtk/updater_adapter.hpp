// The self-updater behind the boundary's Updater interface.
//
// Any thread; one updater is used by one thread at a time.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/platform.hpp"

namespace qorva::platform::gtk {

// Builds the self-updater for the first endpoint of `builder`, installing into `bundle_dir`.
[[nodiscard]] Result<std::unique_ptr<Updater>> build_self_updater(UpdaterBuilder builder,
                                                                  const std::filesystem::path& bundle_dir);

}  // namespace qorva::platform::gtk
