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

}  // namespace
}  // namespace qorva
