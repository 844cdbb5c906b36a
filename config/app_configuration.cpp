/*
 * Builds the program's configuration record from compiled-in constants and a `ConfigInputs`
 * (server origin and update public key). The front-end URL is the origin plus "/", the updater
 * endpoint is the origin plus the update path, and the plugin settings for deep-link and updater
 * are built as JSON. Permission manifests and an empty grant set are resolved into the
 * command-permission table. Only two steps can fail: parsing the front-end URL and parsing the
 * version text. Either failure returns its message instead of a record.
 */
#include "config/app_configuration.hpp"

#include <utility>

#include "config/build_settings.hpp"
#include "config/default_icon.hpp"
#include "platform/text/json.hpp"

namespace qorva::config {
namespace {

constexpr std::string_view ICON_FILES[] = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico",
};

constexpr std::string_view AUTHORS = "";
constexpr std::string_view DESCRIPTION = "QORVA desktop app";
constexpr std::string_view PACKAGE_IDENTIFIER = "qorva-hq";

// Gives each plugin its own JSON object. "deep-link" gets {"desktop": {"schemes": [...]}} and
// "updater" gets {"endpoints": [...], "pubkey": ..., "windows": {"installMode": "passive"}}.
PluginSettings build_plugin_settings(const ConfigInputs& inputs) {
  using qorva::text::build_json_config_values;
  using qorva::text::json_array;
  using qorva::text::json_string;

  PluginSettings settings;
  // Takes the two entries of DEEP_LINK_SCHEMES by index, so the JSON list always has exactly two
  // schemes.
  nlohmann::json schemes = json_array({json_string(DEEP_LINK_SCHEMES[0]), json_string(DEEP_LINK_SCHEMES[1])});
  nlohmann::json desktop = build_json_config_values({{"schemes", std::move(schemes)}});
  qorva::text::insert_plugin_settings(settings, "deep-link",
                                      build_json_config_values({{"desktop", std::move(desktop)}}));

  nlohmann::json endpoints =
      json_array({json_string(inputs.server_origin + std::string(UPDATE_ENDPOINT_PATH))});
  nlohmann::json windows = build_json_config_values({{"installMode", json_string("passive")}});
  qorva::text::insert_plugin_settings(
      settings, "updater",
      build_json_config_values({{"endpoints", std::move(endpoints)},
                                {"pubkey", json_string(inputs.update_pubkey)},
                                {"windows", std::move(windows)}}));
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
    // The version is parsed from its own text, while `version` above keeps the unparsed string for
    // the record.
    const std::string version_copy(VERSION_TEXT);
    auto parsed = qorva::text::parse_or_print_version(version_copy);
    if (!parsed) return std::unexpected("the package version does not parse: " + parsed.error());
    package.version = std::move(*parsed);
  }

  PermissionManifests manifests = build_permission_manifests();
  // With no capabilities the resolved table stays empty, and `is_command_allowed` then refuses
  // every command.
  CapabilityTables capabilities;  // the program grants no page any command
  CommandPermissionTable command_permissions = build_command_permissions(manifests, capabilities);

  // Window size 660 by 400, with the app icon at (180, 170) and the Applications folder at (480,
  // 170).
  bundle.disk_image = DiskImageLayout{660, 400, {180, 170}, {480, 170}};
  package.authors = AUTHORS;
  package.description = DESCRIPTION;
  package.package_identifier = PACKAGE_IDENTIFIER;

  // `default_icon` is always filled here, from the compiled-in square RGBA data.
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

// A plugin name with no entry gets a null JSON value rather than an error.
nlohmann::json plugin_config(const AppConfiguration& config, std::string_view plugin_name) {
  const auto it = config.plugin_settings.find(plugin_name);
  return it == config.plugin_settings.end() ? nlohmann::json() : it->second;
}

}  // namespace qorva::config
