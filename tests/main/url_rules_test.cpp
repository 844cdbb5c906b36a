// The mail pane's URL rules: which URLs are web mail, which the pane may show (and so where its
// navigations go), and the URL the pane loads for Google web mail.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "main/url_rules.hpp"
#include "platform/backend_common/opener_schemes.hpp"
#include "platform/url/url.hpp"
#include "bridge_fixture.hpp"

namespace qorva {
namespace {

using testing::parse;

TEST(UrlRules, TablesAreLowerCaseAndDisjoint) {
  for (auto host : MAIL_HOSTS) {
    EXPECT_EQ(std::string(host), url::read_url_parts(parse("https://" + std::string(host))).host) << host;
    for (auto signin : MAIL_SIGNIN_HOSTS) EXPECT_NE(host, signin);
  }
  for (auto host : MAIL_SIGNIN_HOSTS)
    EXPECT_EQ(std::string(host), url::read_url_parts(parse("https://" + std::string(host))).host) << host;
  EXPECT_EQ(url::read_url_parts(parse(MAIL_SIGNIN_URL)).host, MAIL_SIGNIN_HOSTS[0]);
}

struct RuleCase {
  std::string url;
  bool mail;
  bool pane;
};

// The mail pane follows what it may show and hands everything else to the opener (which opens
// only its own schemes).
TEST(UrlRules, MailAndPaneUrlsAndWhereThePaneNavigates) {
  const RuleCase cases[] = {
      {"https://mail.google.com/mail/u/0/#inbox", true, true},
      {"https://outlook.office.com/mail/", true, true},
      {"https://outlook.live.com/mail/0/", true, true},
      {"https://mail.zoho.com/zm/", true, true},
      {"https://mail.zoho.in/", true, true},
      {"https://mail.zoho.eu/", true, true},
      {"https://MAIL.Google.COM/mail/", true, true},         // the parser lower-cases the host
      {"https://mail.google.com:8443/mail/", true, true},    // the port is not looked at
      {"https://user:pw@mail.google.com/", true, true},      // nor the user information
      {"https://mail.google.com./mail/", false, false},      // trailing dot
      {"https://x.mail.google.com/", false, false},          // extra subdomain
      {"https://google.com/", false, false},
      {"https://mail.google.com.evil.example/", false, false},
      {"https://142.250.74.37/mail/", false, false},         // IP address
      {"https://[2a00:1450::1]/", false, false},
      {"http://mail.google.com/mail/", false, false},        // only https is mail
      {"wss://mail.google.com/", false, false},
      {"HTTPS://mail.google.com/", true, true},              // the scheme is lower-cased
      // sign-in hosts: the pane may show them, but they are not mail
      {"https://accounts.google.com/ServiceLogin", false, true},
      {"https://login.microsoftonline.com/common/oauth2", false, true},
      {"https://login.live.com/", false, true},
      {"https://accounts.zoho.eu/signin", false, true},
      {"http://accounts.google.com/", false, false},
      {"https://app.qorva.example/", false, false},
      // about: only the empty page itself
      {"about:blank", false, true},
      {"about:blank#top", false, false},
      {"about:blank?x", false, false},
      {"about:srcdoc", false, false},
      {"about:BLANK", false, false},
      // blob: judged by the inner URL, which must be web mail
      {"blob:https://mail.google.com/5b5a0d4c-8c7e-4b43-9d5e-6b4c4f2f7e11", false, true},
      {"blob:https://mail.google.com/5b5a?q#f", false, true},
      {"blob:https://accounts.google.com/5b5a", false, false},
      {"blob:https://app.qorva.example/5b5a", false, false},
      {"blob:http://mail.google.com/5b5a", false, false},
      {"blob:not a url", false, false},
      // other schemes
      {"mailto:someone@example.com", false, false},
      {"data:text/html,hi", false, false},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
  };
  auto harness = testing::start_bridge_app();
  std::vector<std::string> expected_opened;
  for (const auto& c : cases) {
    const url::Url u = parse(c.url);
    EXPECT_EQ(is_mail_url(u), c.mail) << c.url;
    EXPECT_EQ(is_mail_pane_url(u), c.pane) << c.url;
    EXPECT_EQ(on_mail_navigation(harness.app(), u), c.pane) << c.url;
    if (!c.pane && platform::is_openable_url(u)) expected_opened.emplace_back(u.href());
  }
  EXPECT_EQ(harness.backend().opened_urls(), expected_opened);
  EXPECT_FALSE(expected_opened.empty());
}

TEST(UrlRules, GoogleMailEntersThroughSignIn) {
  const std::string mail = "https://mail.google.com/mail/u/0/?tab=rm&x=a b#inbox/123";
  const url::Url entry = mail_entry_url(parse(mail));
  const url::UrlParts parts = url::read_url_parts(entry);
  const std::string mail_href(parse(mail).href());

  EXPECT_EQ(parts.scheme, "https");
  EXPECT_EQ(parts.host, "accounts.google.com");
  EXPECT_EQ(parts.path, "/ServiceLogin");
  EXPECT_EQ(parts.fragment, std::nullopt);  // the mail URL's fragment travels inside "continue"
  EXPECT_EQ(std::string(parts.text),
            "https://accounts.google.com/ServiceLogin?service=mail&passive=1209600&continue=" +
                url::form_urlencode(mail_href));
  EXPECT_NE(parts.text.find("continue=https%3A%2F%2Fmail.google.com%2Fmail%2Fu%2F0%2F%3Ftab%3Drm%26x%3Da%2520b%23inbox%2F123"),
            std::string_view::npos)
      << parts.text;

  // The continue value decodes to exactly the mail URL's whole text.
  auto pairs = url::iterate_query_pairs(parts.query.value_or(""));
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"continue", mail_href}));
}

TEST(UrlRules, OtherMailHostsLoadUnchanged) {
  for (const char* text : {"https://outlook.office.com/mail/?x=1#y", "https://mail.zoho.eu/zm/#mail",
                           "https://outlook.live.com/"}) {
    const url::Url u = parse(text);
    EXPECT_EQ(mail_entry_url(u).href(), u.href()) << text;
  }
}

}  // namespace
}  // namespace qorva
