// Handing URLs and notifications to the system.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/url_rules.hpp"
#include "platform/notifications.hpp"
#include "bridge_fixture.hpp"

namespace qorva {
namespace {

using testing::parse;

TEST(OpenInBrowser, OnlyHttpHttpsAndMailto) {
  auto harness = testing::start_bridge_app();
  for (const char* text : {"HTTPS://Example.com/a?b#c", "http://example.com/", "MAILTO:someone@example.com",
                           "javascript:alert(1)", "file:///etc/passwd", "tel:+4912345", "about:blank",
                           "blob:https://example.com/5b5a", "data:text/plain,x", "ftp://example.com/",
                           "qorva://join?invite=x",
                           "mailto:a@b.example?subject=s&attach=/etc/passwd&%61ttachment=~/.ssh/id_rsa#&attach=x"}) {
    open_in_browser(harness.app(), parse(text));
  }
  EXPECT_EQ(harness.backend().opened_urls(),
            (std::vector<std::string>{"https://example.com/a?b#c", "http://example.com/", "mailto:someone@example.com",
                                      "mailto:a@b.example?subject=s"}));
}

// Handing a URL or a notification to the system: a failure there is dropped without a word; a
// missing plugin is a program that was put together wrongly.
struct HandOver {
  const char* name;
  platform::Plugin (*plugin)();
  const char* operation;  // the backend operation that carries it
  void (*hand_over)(const platform::AppHandle&);
  const char* missing_plugin_message;
};
const HandOver HAND_OVERS[] = {
    {"opener", platform::opener_plugin, "open_url_with_default_handler",
     [](const platform::AppHandle& app) { open_in_browser(app, parse("https://example.com/")); },
     "opener plugin state is missing"},
    {"notification", platform::notification_plugin, "post_system_notification",
     [](const platform::AppHandle& app) { show_notification(app, "t", "b"); },
     "notification plugin state is missing"},
};

TEST(HandOver, AFailureIsDropped) {
  for (const auto& c : HAND_OVERS) {
    SCOPED_TRACE(c.name);
    auto configuration = config::build_app_configuration({});
    ASSERT_TRUE(configuration);
    auto builder = platform::create_shell_builder();
    platform::add_shell_plugin(builder, c.plugin());
    platform::headless::Options options;
    options.failures.emplace(c.operation, "switched off");
    auto harness = platform::headless::Harness::start(std::move(builder), std::move(*configuration), options);
    ASSERT_TRUE(harness);
    c.hand_over(harness->app());
    EXPECT_EQ(harness->backend().calls_named(c.operation).size(), 1u);
    EXPECT_TRUE(harness->backend().opened_urls().empty());
    EXPECT_TRUE(harness->backend().notifications().empty());
    EXPECT_TRUE(harness->backend().stderr_lines().empty());
  }
}

TEST(HandOverDeathTest, AMissingPluginIsFatal) {
  auto harness = testing::start_bridge_app(/*with_plugins=*/false);
  // Schemes that are never opened don't need the opener.
  open_in_browser(harness.app(), parse("about:blank"));
  for (const auto& c : HAND_OVERS) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.hand_over(harness.app()), c.missing_plugin_message);
  }
}

}  // namespace
}  // namespace qorva
