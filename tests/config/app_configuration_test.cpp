#include "config/app_configuration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "config/build_settings.hpp"
#include "config/default_icon.hpp"

namespace qorva::config {
namespace {

// The record passes from the configuration thread to the shell by moving.
static_assert(std::is_nothrow_move_constructible_v<AppConfiguration>);
static_assert(std::is_nothrow_move_assignable_v<AppConfiguration>);

const ConfigInputs TEST_INPUTS{"https://work.qorva.test", "cHVibGljLWtleQ=="};

AppConfiguration build_for_test() {
  auto config = build_app_configuration(FrontendFiles{}, TEST_INPUTS);
  if (!config) throw std::runtime_error(config.error());
  return std::move(*config);
}

TEST(AppConfiguration, RecordValues) {
  const AppConfiguration config = build_for_test();
  EXPECT_EQ(config.product_name, "QORVA");
  EXPECT_EQ(config.version, "0.7.0");
  EXPECT_EQ(config.identifier, "com.qorva.hq");
  EXPECT_EQ(config.frontend_url.href(), "https://work.qorva.test/");

  EXPECT_EQ(config.package_description.name, "QORVA");
  EXPECT_EQ(qorva::text::to_string(config.package_description.version), "0.7.0");
  EXPECT_EQ(config.package_description.version, (qorva::text::Version{0, 7, 0, {}, {}}));
  EXPECT_EQ(config.package_description.authors, "");
  EXPECT_EQ(config.package_description.description, "QORVA desktop app");
  EXPECT_EQ(config.package_description.package_identifier, "qorva-hq");

  EXPECT_TRUE(config.frontend_files.files.empty());
  EXPECT_TRUE(config.frontend_files.content_hashes.empty());
  EXPECT_TRUE(config.capability_tables.capabilities.empty());
  EXPECT_EQ(config.permission_manifests.size(), 14u);
  EXPECT_TRUE(config.command_permissions.allowed.empty());
  EXPECT_FALSE(is_command_allowed(config.command_permissions, "main", "https://work.qorva.test",
                                  "core:window", "show"));
}

TEST(AppConfiguration, PluginSettingsHoldExactlyDeepLinkAndUpdater) {
  const AppConfiguration config = build_for_test();
  ASSERT_EQ(config.plugin_settings.size(), 2u);
  EXPECT_EQ(config.plugin_settings.at("deep-link"),
            nlohmann::json::parse(R"({"desktop":{"schemes":["qorva","velmarins"]}})"));
  EXPECT_EQ(config.plugin_settings.at("updater"), nlohmann::json::parse(R"({
              "endpoints": ["https://work.qorva.test/download/latest.json"],
              "pubkey": "cHVibGljLWtleQ==",
              "windows": {"installMode": "passive"}})"));
  // Plugins without an entry get the JSON null.
  EXPECT_TRUE(plugin_config(config, "opener").is_null());
  EXPECT_TRUE(plugin_config(config, "notification").is_null());
  EXPECT_EQ(plugin_config(config, "updater"), config.plugin_settings.at("updater"));
}

TEST(AppConfiguration, DefaultIconIsTheConstant32x32Image) {
  const AppConfiguration config = build_for_test();
  ASSERT_TRUE(config.default_icon.has_value());
  const Icon& icon = *config.default_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba.data(), DEFAULT_ICON_RGBA.data());  // refers to the constant, no copy

  auto pixel = [&](std::size_t x, std::size_t y) { return icon.rgba.subspan((y * 32 + x) * 4, 4); };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {1, 1}}) {
    EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;  // transparent surroundings
  }
  const auto edge = pixel(16, 3);  // inside the square, outside the mark: dark and opaque
  EXPECT_EQ(edge[3], 255);
  EXPECT_LT(edge[0] + edge[1] + edge[2], 3 * 80);
  const auto ring = pixel(8, 15);  // on the ring's left side: light and opaque
  EXPECT_EQ(ring[3], 255);
  EXPECT_GT(ring[0] + ring[1] + ring[2], 3 * 200);
  // The packaging renderer draws the same image.
  EXPECT_EQ(render_default_icon(32), std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()));
}

TEST(AppConfiguration, BundleSettings) {
  const BundleSettings bundle = build_for_test().bundle_settings;
  const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png",
                                          "icons/128x128@2x.png", "icons/icon.icns",
                                          "icons/icon.ico"};
  EXPECT_EQ(bundle.icon_files, icons);
  EXPECT_TRUE(bundle.deb_files.empty() && bundle.rpm_files.empty() &&
              bundle.appimage_files.empty() && bundle.macos_files.empty());
  EXPECT_EQ(bundle.release, "1");
  EXPECT_EQ(bundle.macos_minimum_system_version, "10.13");
  EXPECT_EQ(bundle.mobile_minimum_system_version, "15.0");
  EXPECT_EQ(bundle.disk_image.window_width, 660);
  EXPECT_EQ(bundle.disk_image.window_height, 400);
  EXPECT_EQ(bundle.disk_image.app_position.x, 180);
  EXPECT_EQ(bundle.disk_image.app_position.y, 170);
  EXPECT_EQ(bundle.disk_image.applications_folder_position.x, 480);
  EXPECT_EQ(bundle.disk_image.applications_folder_position.y, 170);
}

TEST(AppConfiguration, BuildSettingsFeedTheDefaultRecord) {
  const ConfigInputs inputs = ConfigInputs::from_build();
  EXPECT_EQ(inputs.server_origin, SERVER_ORIGIN);
  EXPECT_EQ(inputs.update_pubkey, UPDATE_PUBKEY);
  // base64 of a two-line minisign public-key file; a test build's own key may print its key id
  // with fewer hex digits, so only the shipped key's length is fixed.
  if (TEST_TRUSTED_CERT.empty()) {
    EXPECT_EQ(UPDATE_PUBKEY.size(), 152u);
  }

  auto config = build_app_configuration(FrontendFiles{});
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->frontend_url.href(), std::string(SERVER_ORIGIN) + "/");
  EXPECT_EQ(config->plugin_settings.at("updater").at("endpoints").at(0),
            std::string(SERVER_ORIGIN) + "/download/latest.json");
}

TEST(AppConfiguration, AnOriginThatIsNotAUrlCannotBeBuilt) {
  for (const char* origin : {"", "not a url", "https://bad host", "https://[::1"}) {
    const auto config = build_app_configuration(FrontendFiles{}, ConfigInputs{origin, "key"});
    ASSERT_FALSE(config.has_value()) << origin;
    EXPECT_FALSE(config.error().empty());
  }
}

}  // namespace
}  // namespace qorva::config
