// A started headless application with the URL-opener, notifications and self-updater plugins, for
// the tests of the navigation policy, the mail-pane URL rules and notifications.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "config/app_configuration.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "platform/url/url.hpp"

namespace qorva::testing {

inline url::Url parse(std::string_view text) {
  auto parsed = url::parse_url(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(url::Url{});
}

inline platform::headless::Harness start_bridge_app(bool with_plugins = true) {
  auto configuration = config::build_app_configuration({});
  EXPECT_TRUE(configuration.has_value());
  platform::ShellBuilder builder = platform::create_shell_builder();
  if (with_plugins) {
    platform::add_shell_plugin(builder, platform::opener_plugin());
    platform::add_shell_plugin(builder, platform::notification_plugin());
    platform::add_shell_plugin(builder, platform::updater_plugin());
  }
  auto harness = platform::headless::Harness::start(std::move(builder), std::move(*configuration));
  EXPECT_TRUE(harness.has_value()) << (harness ? "" : harness.error().message);
  return std::move(*harness);
}

}  // namespace qorva::testing
