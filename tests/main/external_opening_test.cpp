// Handing URLs to the system's default handler, and the mail pane's navigation handler.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/url_rules.hpp"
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

TEST(OpenInBrowser, AFailedHandOverIsDropped) {
  auto configuration = config::build_app_configuration({});
  ASSERT_TRUE(configuration);
  auto builder = platform::create_shell_builder();
  platform::add_shell_plugin(builder, platform::opener_plugin());
  platform::headless::Options options;
  options.failures.emplace("open_url_with_default_handler", "no handler");
  auto harness = platform::headless::Harness::start(std::move(builder), std::move(*configuration), options);
  ASSERT_TRUE(harness);
  open_in_browser(harness->app(), parse("https://example.com/"));
  EXPECT_EQ(harness->backend().calls_named("open_url_with_default_handler").size(), 1u);
  EXPECT_TRUE(harness->backend().stderr_lines().empty());
}

TEST(OpenInBrowserDeathTest, MissingOpenerIsFatal) {
  auto harness = testing::start_bridge_app(/*with_plugins=*/false);
  // Schemes that are never opened don't need the opener.
  open_in_browser(harness.app(), parse("about:blank"));
  EXPECT_DEATH(open_in_browser(harness.app(), parse("https://example.com/")), "");
}

TEST(MailPaneNavigation, FollowsMailAndSignInOpensEverythingElse) {
  struct Case {
    std::string url;
    bool allowed;
    bool opened;
  };
  const Case cases[] = {
      {"https://mail.google.com/mail/u/0/", true, false},
      {"https://accounts.google.com/signin", true, false},
      {"https://login.live.com/", true, false},
      {"about:blank", true, false},
      {"blob:https://outlook.office.com/5b5a", true, false},
      {"http://mail.google.com/mail/", false, true},        // only https is mail
      {"https://example.com/newsletter", false, true},
      {"mailto:someone@example.com", false, true},
      {"about:blank#top", false, false},                    // "about" is never opened
      {"about:srcdoc", false, false},
      {"blob:https://accounts.google.com/5b5a", false, false},
      {"blob:https://app.qorva.example/5b5a", false, false},
      {"data:text/html,x", false, false},
  };
  auto harness = testing::start_bridge_app();
  for (const auto& c : cases) {
    const auto before = harness.backend().opened_urls().size();
    EXPECT_EQ(on_mail_navigation(harness.app(), parse(c.url)), c.allowed) << c.url;
    const auto after = harness.backend().opened_urls();
    EXPECT_EQ(after.size(), before + (c.opened ? 1 : 0)) << c.url;
    if (c.opened && !after.empty()) {
      EXPECT_EQ(after.back(), parse(c.url).href());
    }
  }
}

}  // namespace
}  // namespace qorva
