// Posting desktop notifications.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notifications.hpp"
#include "bridge_fixture.hpp"

namespace qorva {
namespace {

using Notes = std::vector<std::pair<std::string, std::string>>;

TEST(ShowNotification, PostsTitleAndBodyAsGiven) {
  auto harness = testing::start_bridge_app();
  std::string title = "Still on <b>Essay</b>?";
  show_notification(harness.app(), title, "");
  title.assign("changed");  // the texts are copied
  show_notification(harness.app(), "QORVA updated", "Line 1\nLine & 2");
  EXPECT_EQ(harness.backend().notifications(),
            (Notes{{"Still on <b>Essay</b>?", ""}, {"QORVA updated", "Line 1\nLine & 2"}}));
}

TEST(ShowNotification, AFailureIsDropped) {
  auto configuration = config::build_app_configuration({});
  ASSERT_TRUE(configuration);
  auto builder = platform::create_shell_builder();
  platform::add_shell_plugin(builder, platform::notification_plugin());
  platform::headless::Options options;
  options.failures.emplace("post_system_notification", "notifications switched off");
  auto harness = platform::headless::Harness::start(std::move(builder), std::move(*configuration), options);
  ASSERT_TRUE(harness);
  show_notification(harness->app(), "t", "b");
  EXPECT_EQ(harness->backend().calls_named("post_system_notification").size(), 1u);
  EXPECT_TRUE(harness->backend().notifications().empty());
  EXPECT_TRUE(harness->backend().stderr_lines().empty());
}

TEST(ShowNotificationDeathTest, MissingPluginIsFatal) {
  auto harness = testing::start_bridge_app(/*with_plugins=*/false);
  EXPECT_DEATH(show_notification(harness.app(), "t", "b"), "");
}

}  // namespace
}  // namespace qorva
