#include "platform/backend_common/updater_settings.hpp"

namespace qorva::platform {

UpdaterBuilder updater_builder_from(const std::vector<PluginState>& plugins,
                                    const config::AppConfiguration& configuration) {
  UpdaterBuilder builder;
  for (const auto& p : plugins) {
    if (p.kind == PluginKind::Updater) {
      builder.endpoints = p.update_endpoints;
      builder.pubkey = p.update_pubkey;
    }
  }
  builder.current_version = configuration.package_description.version;
  return builder;
}

}  // namespace qorva::platform
