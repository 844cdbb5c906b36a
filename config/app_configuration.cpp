#include "config/app_configuration.hpp"

#include <utility>

#include "config/build_settings.hpp"
#include "config/default_icon.hpp"

namespace qorva::config {
namespace {

constexpr std::string_view ICON_FILES[] = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico",
};

constexpr std::string_view AUTHORS = "";
constexpr std::string_view DESCRIPTION = "QORVA desktop app";
constexpr std::string_view PACKAGE_IDENTIFIER = "qorva-hq";

PluginSettings build_plugin_settings(const ConfigInputs& inputs) {
  PluginSettings settings;

  nlohmann::json schemes = nlohmann::json::array();
  for (std::string_view scheme : DEEP_LINK_SCHEMES) schemes.push_back(std::string(scheme));
  nlohmann::json desktop = nlohmann::json::object();
  desktop["schemes"] = std::move(schemes);
  nlohmann::json deep_link = nlohmann::json::object();
  deep_link["desktop"] = std::move(desktop);
  settings.insert_or_assign("deep-link", std::move(deep_link));

  nlohmann::json endpoints = nlohmann::json::array();
  endpoints.push_back(inputs.server_origin + std::string(UPDATE_ENDPOINT_PATH));
  nlohmann::json updater = nlohmann::json::object();
  updater["endpoints"] = std::move(endpoints);
  updater["pubkey"] = inputs.update_pubkey;
  nlohmann::json windows = nlohmann::json::object();
  windows["installMode"] = "passive";
  updater["windows"] = std::move(windows);
  settings.insert_or_assign("updater", std::move(updater));

  return settings;
}

}  // namespace

ConfigInputs ConfigInputs::from_build() {
  return ConfigInputs{std::string(SERVER_ORIGIN), std::string(UPDATE_PUBKEY)};
}

std::expected<AppConfiguration, std::string> build_app_configuration(FrontendFiles files,
                                                                     const ConfigInputs& inputs) {
  std::string product_name(PRODUCT_NAME);
  std::string version(VERSION_TEXT);
  std::string identifier(IDENTIFIER);

  const std::string frontend_text = inputs.server_origin + "/";
  auto frontend_url = qorva::url::parse_url(frontend_text);
  if (!frontend_url) return std::unexpected("the front-end address does not parse as a URL: " + frontend_text);

  BundleSettings bundle;
  bundle.icon_files.assign(std::begin(ICON_FILES), std::end(ICON_FILES));
  bundle.release = "1";
  bundle.macos_minimum_system_version = "10.13";
  bundle.mobile_minimum_system_version = "15.0";

  PluginSettings plugin_settings = build_plugin_settings(inputs);

  PackageDescription package;
  package.name = std::string(PRODUCT_NAME);
  {
    const std::string version_copy(VERSION_TEXT);
    auto parsed = qorva::text::parse_or_print_version(version_copy);
    if (!parsed) return std::unexpected("the package version does not parse: " + parsed.error());
    package.version = std::move(*parsed);
  }

  PermissionManifests manifests = build_permission_manifests();
  CapabilityTables capabilities;  // the program grants no page any command
  CommandPermissionTable command_permissions = build_command_permissions(manifests, capabilities);

  bundle.disk_image = DiskImageLayout{660, 400, {180, 170}, {480, 170}};
  package.authors = AUTHORS;
  package.description = DESCRIPTION;
  package.package_identifier = PACKAGE_IDENTIFIER;

  return AppConfiguration{
      .product_name = std::move(product_name),
      .version = std::move(version),
      .identifier = std::move(identifier),
      .frontend_url = std::move(*frontend_url),
      .bundle_settings = std::move(bundle),
      .plugin_settings = std::move(plugin_settings),
      .frontend_files = std::move(files),
      .package_description = std::move(package),
      .permission_manifests = std::move(manifests),
      .capability_tables = std::move(capabilities),
      .default_icon = Icon{DEFAULT_ICON_SIZE, DEFAULT_ICON_SIZE, DEFAULT_ICON_RGBA},
      .command_permissions = std::move(command_permissions),
  };
}

nlohmann::json plugin_config(const AppConfiguration& config, std::string_view plugin_name) {
  const auto it = config.plugin_settings.find(plugin_name);
  return it == config.plugin_settings.end() ? nlohmann::json() : it->second;
}

}  // namespace qorva::config
