// The compiled-in configuration record of the program and its builder.
//
// `build_app_configuration` runs once, at start, on the configuration thread; the record is
// read-only afterwards and is handed to the shell. Building it reads no file, argument or
// environment variable: every value is a constant of the program or a build setting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/command_permissions.hpp"
#include "config/permission_manifests.hpp"
#include "platform/text/json.hpp"
#include "platform/text/semver.hpp"
#include "platform/url/url.hpp"

namespace qorva::config {

// Stack size of the thread that builds the record.
inline constexpr std::size_t CONFIG_THREAD_STACK_SIZE = 8 * 1024 * 1024;

inline constexpr std::string_view PRODUCT_NAME = "QORVA";
inline constexpr std::string_view IDENTIFIER = "com.qorva.hq";
inline constexpr std::array<std::string_view, 2> DEEP_LINK_SCHEMES = {"qorva", "velmarins"};
// Appended to the server origin to form the update endpoint.
inline constexpr std::string_view UPDATE_ENDPOINT_PATH = "/download/latest.json";

// Packaging data; nothing reads it at run time.
struct DiskImagePosition {
  int x = 0;
  int y = 0;
};

struct DiskImageLayout {
  int window_width = 0;
  int window_height = 0;
  DiskImagePosition app_position;
  DiskImagePosition applications_folder_position;
};

struct BundleSettings {
  std::vector<std::string> icon_files;
  // Extra files to put into each kind of package: destination path to source path.
  std::map<std::string, std::string> deb_files;
  std::map<std::string, std::string> rpm_files;
  std::map<std::string, std::string> appimage_files;
  std::map<std::string, std::string> macos_files;
  std::string release;
  std::string macos_minimum_system_version;
  std::string mobile_minimum_system_version;
  DiskImageLayout disk_image;
};

// Front-end files built into the program, with their content hashes. Always empty: the web
// application is served by the product's server.
struct FrontendFiles {
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
  std::map<std::string, std::string, std::less<>> content_hashes;
};

struct PackageDescription {
  std::string name;
  qorva::text::Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_identifier;
};

// An RGBA image (4 bytes a pixel, rows top to bottom) whose pixels are constant data.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// Plugin name to its settings. A plugin without an entry gets the JSON null (`plugin_config`).
using PluginSettings = qorva::text::PluginSettings;

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  qorva::url::Url frontend_url;
  BundleSettings bundle_settings;
  PluginSettings plugin_settings;
  FrontendFiles frontend_files;
  PackageDescription package_description;
  PermissionManifests permission_manifests;
  CapabilityTables capability_tables;
  std::optional<Icon> default_icon;
  // The shell's command-permission table, resolved from the two fields above; with no grants it
  // allows no command at all.
  CommandPermissionTable command_permissions;
};

// What the builder takes from the build settings; tests substitute their own.
struct ConfigInputs {
  std::string server_origin;  // https origin without a trailing slash
  std::string update_pubkey;  // base64 of the minisign public-key file

  static ConfigInputs from_build();
};

// Builds the record. An error (an origin that does not parse as a URL, a version text that does
// not parse) means the program cannot start; the caller turns it into the fatal stop.
[[nodiscard]] std::expected<AppConfiguration, std::string> build_app_configuration(
    FrontendFiles files, const ConfigInputs& inputs = ConfigInputs::from_build());

// The settings a plugin receives: its entry of `plugin_settings`, or the JSON null.
nlohmann::json plugin_config(const AppConfiguration& config, std::string_view plugin_name);

}  // namespace qorva::config
