// The main window's navigation policy: the page's requests (mail pane, focus session, update
// check) and where every other URL goes.
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "config/build_settings.hpp"
#include "main/focus_session.hpp"
#include "main/mail_command.hpp"
#include "main/navigation_policy.hpp"
#include "bridge_fixture.hpp"

namespace qorva {
namespace {

using testing::parse;

const std::string SERVER(config::SERVER_HOST);
const std::string BACKEND(config::BACKEND_HOST);
const std::string MAIL = "https://" + SERVER + "/__app/mail";
const std::string FOCUS = "https://" + SERVER + "/__app/focus";
const std::string UPDATE = "https://" + SERVER + "/__app/update";
std::string upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

const std::string GMAIL = "https%3A%2F%2Fmail.google.com%2Fmail%2Fu%2F0%2F";

// The slots start empty; the fixture fills the mail command slot with a channel whose receiving
// end it keeps, so it sees every command sent.
class NavigationPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [sender, receiving] = platform::create_channel<MailPaneCommand>();
    ASSERT_TRUE(fill_mail_command_sender(std::move(sender)));
    receiver_.emplace(std::move(receiving));
  }

  bool navigate(const std::string& text) { return on_main_navigation(harness_.app(), parse(text)); }

  // Every command sent since the last call.
  std::vector<MailPaneCommand> drain() {
    std::vector<MailPaneCommand> sent;
    while (auto c = receiver_->receive_with_deadline(harness_.app(), platform::monotonic_now(harness_.app())))
      sent.push_back(std::move(*c));
    return sent;
  }
  std::vector<std::string> opened() const { return harness_.backend().opened_urls(); }
  std::size_t update_checks() const { return harness_.backend().calls_named("spawn_async_task").size(); }

  platform::headless::Harness harness_ = testing::start_bridge_app();
  std::optional<platform::Receiver<MailPaneCommand>> receiver_;
};

// What a navigation did: its answer, the command sent (by kind), whether it was opened outside.
enum class Sent { Nothing, Show, Move, Hide, Reload, Browser };
Sent kind_of(const MailPaneCommand& c) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, MailPaneCommand::Show>) return Sent::Show;
        else if constexpr (std::is_same_v<T, MailPaneCommand::Move>) return Sent::Move;
        else if constexpr (std::is_same_v<T, MailPaneCommand::Hide>) return Sent::Hide;
        else if constexpr (std::is_same_v<T, MailPaneCommand::Reload>) return Sent::Reload;
        else return Sent::Browser;
      },
      c.value);
}

struct MailCase {
  std::string url;
  bool allowed;
  Sent sent;
  bool opened;
};

TEST_F(NavigationPolicy, MailRequests) {
  const std::string rect = "&x=0&y=40&w=800&h=600";
  const MailCase cases[] = {
      {MAIL + "?op=hide", false, Sent::Hide, false},
      {MAIL + "?op=reload&x=bad", false, Sent::Reload, false},  // other pairs ignored
      {MAIL + "?op=browser", false, Sent::Browser, false},
      {MAIL + "?op=move" + rect, false, Sent::Move, false},
      {MAIL + "?op=show&u=" + GMAIL + rect, false, Sent::Show, false},
      {MAIL + "?op=hide&op=show", false, Sent::Hide, false},    // the first "op" wins
      {MAIL + "?o%70=hide", false, Sent::Hide, false},          // keys match after decoding
      {"https://" + SERVER + ":8443/__app/mail?op=hide", false, Sent::Hide, false},  // port ignored
      {"https://" + upper(SERVER) + "/__app/mail?op=hide", false, Sent::Hide, false},  // host lower-cased
      // Invalid requests have no effect and are judged as ordinary URLs: the server page loads.
      {MAIL + "?op=show&u=" + GMAIL + "&x=0&y=40&w=20000&h=600", true, Sent::Nothing, false},
      {MAIL + "?op=show" + rect, true, Sent::Nothing, false},                                // no "u"
      {MAIL + "?op=show&u=not%20a%20url" + rect, true, Sent::Nothing, false},
      {MAIL + "?op=show&u=https%3A%2F%2Fevil.example%2F" + rect, true, Sent::Nothing, false},
      {MAIL + "?op=show&u=http%3A%2F%2Fmail.google.com%2F" + rect, true, Sent::Nothing, false},
      {MAIL + "?op=move&x=0&y=40&w=800", true, Sent::Nothing, false},                         // no "h"
      {MAIL + "?op=move&x=-1&y=40&w=800&h=600", true, Sent::Nothing, false},
      {MAIL + "?op=Hide", true, Sent::Nothing, false},
      {MAIL + "?op=", true, Sent::Nothing, false},
      {MAIL, true, Sent::Nothing, false},
      {MAIL + "/?op=hide", true, Sent::Nothing, false},  // another path
      {MAIL + "#op=hide", true, Sent::Nothing, false},   // the fragment is not the query
      // Only https carries mail requests: over http the URL leaves for the system's browser.
      {"http://" + SERVER + "/__app/mail?op=hide", false, Sent::Nothing, true},
      // A subdomain of the server is not the server.
      {"https://x." + SERVER + "/__app/mail?op=hide", false, Sent::Nothing, true},
  };
  for (const auto& c : cases) {
    harness_.backend().clear_calls();
    const auto before = opened().size();
    EXPECT_EQ(navigate(c.url), c.allowed) << c.url;
    const auto sent = drain();
    ASSERT_LE(sent.size(), 1u) << c.url;
    EXPECT_EQ(sent.empty() ? Sent::Nothing : kind_of(sent[0]), c.sent) << c.url;
    EXPECT_EQ(opened().size() > before, c.opened) << c.url;
    EXPECT_EQ(update_checks(), 0u) << c.url;
  }
}

TEST_F(NavigationPolicy, ShowAndMoveCarryTheirValues) {
  EXPECT_FALSE(navigate(MAIL + "?op=show&u=" + GMAIL + "%3Fa%3D1%23inbox&x=0&y=40&w=800&h=600"));
  auto sent = drain();
  ASSERT_EQ(sent.size(), 1u);
  const auto* show = std::get_if<MailPaneCommand::Show>(&sent[0].value);
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->url.href(), "https://mail.google.com/mail/u/0/?a=1#inbox");
  EXPECT_EQ((std::vector<double>{show->x, show->y, show->w, show->h}), (std::vector<double>{0, 40, 800, 600}));

  EXPECT_FALSE(navigate(MAIL + "?op=move&x=1e3&y=%2B5&w=19999.5&h=-0"));
  sent = drain();
  ASSERT_EQ(sent.size(), 1u);
  const auto* move = std::get_if<MailPaneCommand::Move>(&sent[0].value);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ((std::vector<double>{move->x, move->y, move->w, move->h}), (std::vector<double>{1000, 5, 19999.5, 0}));
}

struct RouteCase {
  std::string url;
  bool allowed;
  bool opened;
};

TEST_F(NavigationPolicy, FocusAndUpdateRequestsAnyScheme) {
  // Focus requests act over http exactly as over https.
  EXPECT_FALSE(navigate("http://" + SERVER + "/__app/focus?op=start&title=Essay"));
  ASSERT_TRUE(copy_active_focus_session());
  EXPECT_EQ(copy_active_focus_session()->title, "Essay");
  EXPECT_FALSE(navigate("http://" + SERVER + "/__app/focus?op=stop&title=x"));
  EXPECT_FALSE(copy_active_focus_session());
  EXPECT_FALSE(navigate(FOCUS + "?op=stop"));  // a stop with no session leaves none
  EXPECT_FALSE(copy_active_focus_session());

  // Update requests: one check each, whatever the scheme, port or query.
  EXPECT_FALSE(navigate(UPDATE));
  EXPECT_FALSE(navigate("http://" + SERVER + ":8080/__app/update?op=anything"));
  EXPECT_EQ(update_checks(), 2u);
  EXPECT_TRUE(opened().empty());

  // Not requests: the path must match exactly, and "op" must be start or stop.
  const RouteCase cases[] = {
      {FOCUS + "?op=Start", true, false},
      {FOCUS, true, false},
      {UPDATE + "/", true, false},
      {"https://" + SERVER + "/__app/Update", true, false},
      {"http://" + SERVER + "/__app/focus?op=pause", false, true},
      {"https://x." + SERVER + "/__app/update", false, true},
  };
  for (const auto& c : cases) {
    const auto before = opened().size();
    EXPECT_EQ(navigate(c.url), c.allowed) << c.url;
    EXPECT_EQ(opened().size() > before, c.opened) << c.url;
  }
  EXPECT_EQ(update_checks(), 2u);
  EXPECT_FALSE(copy_active_focus_session());
  EXPECT_TRUE(drain().empty());
}

TEST_F(NavigationPolicy, OrdinaryUrls) {
  const RouteCase cases[] = {
      {"https://" + SERVER + "/app/", true, false},
      {"https://" + SERVER + ":444/x?y#z", true, false},
      {"https://" + BACKEND + "/api", true, false},
      {"https://accounts.google.com/ServiceLogin", true, false},
      {"https://x." + SERVER + "/", false, true},             // subdomain: outside
      {"https://" + SERVER + "./", false, true},               // trailing dot: outside
      {"http://" + SERVER + "/app/", false, true},             // http: outside
      {"https://mail.google.com/", false, true},               // web mail belongs in the pane
      {"https://example.com/", false, true},
      {"mailto:someone@example.com", false, true},             // the system's mail handler
      {"about:blank", true, false},
      {"about:blank#top", false, false},                       // not opened: "about" is not an opened scheme
      {"about:blank?x", false, false},
      {"about:srcdoc", false, false},
      {"blob:https://" + SERVER + "/5b5a0d4c-8c7e", true, false},
      {"blob:https://" + SERVER + ":8443/5b5a?q#f", true, false},
      {"blob:http://" + SERVER + "/5b5a", false, false},
      {"blob:https://example.com/5b5a", false, false},
      {"blob:https://" + BACKEND + "/5b5a", false, false},
      {"blob:null/5b5a", false, false},
      {"data:text/html,<b>hi</b>", false, false},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://" + SERVER + "/", false, false},
      {"qorva://join?invite=x", false, false},
  };
  for (const auto& c : cases) {
    const auto before = opened();
    EXPECT_EQ(navigate(c.url), c.allowed) << c.url;
    const auto after = opened();
    if (c.opened) {
      ASSERT_EQ(after.size(), before.size() + 1) << c.url;
      EXPECT_EQ(after.back(), parse(c.url).href()) << c.url;
    } else {
      EXPECT_EQ(after.size(), before.size()) << c.url;
    }
  }
  EXPECT_EQ(update_checks(), 0u);
  EXPECT_TRUE(drain().empty());
}

// A frame's navigation is judged without acting: the requests of the page-to-shell protocol are
// cancelled whatever the scheme, a URL that only the default handler could show is cancelled, and
// nothing is handed out; everything else loads in the frame as in a browser.
TEST_F(NavigationPolicy, FramesActOnNothing) {
  const std::pair<std::string, bool> cases[] = {
      {MAIL + "?op=hide", false},
      {MAIL + "?op=show&u=" + GMAIL + "&x=0&y=40&w=800&h=600", false},
      {MAIL, false},
      {"http://" + SERVER + "/__app/mail?op=hide", false},
      {FOCUS + "?op=start&title=Essay", false},
      {"http://" + SERVER + ":8080/__app/focus?op=stop", false},
      {UPDATE, false},
      {"ftp://" + SERVER + "/__app/update", false},
      {"mailto:someone@example.com", false},
      {"http://" + SERVER + "/", true},
      {"https://example.com/ad", true},
      {"https://" + SERVER + "/__app/mail/", true},
      {"https://x." + SERVER + "/__app/update", true},
      {"about:srcdoc", true},
      {"data:text/html,hi", true},
      {"blob:https://example.com/5b5a", true},
  };
  ASSERT_TRUE(copy_active_focus_session() == std::nullopt);
  for (const auto& [text, allowed] : cases) {
    EXPECT_EQ(on_main_navigation(harness_.app(), parse(text), platform::NavigationSource::Frame), allowed) << text;
  }
  EXPECT_TRUE(drain().empty());
  EXPECT_FALSE(copy_active_focus_session());
  EXPECT_EQ(update_checks(), 0u);
  EXPECT_TRUE(opened().empty());
}

TEST_F(NavigationPolicy, NewWindowRequestsNeverCreateWindows) {
  for (const char* text : {"https://example.com/a", "http://example.com/", "mailto:a@example.com",
                           "javascript:void(0)", "about:blank"}) {
    on_new_window_request(harness_.app(), parse(text));
  }
  EXPECT_EQ(opened(), (std::vector<std::string>{"https://example.com/a", "http://example.com/", "mailto:a@example.com"}));
  EXPECT_TRUE(harness_.backend().calls_named("build_webview_window").empty());
  EXPECT_TRUE(harness_.backend().calls_named("add_child_webview").empty());
}

// A valid mail request before setup filled the slot, and one after the mail-pane thread ended:
// dropped, and still denied.
TEST(NavigationPolicyWithoutReceiver, MailRequestIsDroppedAndDenied) {
  auto harness = testing::start_bridge_app();
  ASSERT_EQ(mail_command_sender(), nullptr);
  EXPECT_FALSE(on_main_navigation(harness.app(), parse(MAIL + "?op=hide")));
  EXPECT_EQ(mail_command_sender(), nullptr);

  auto [sender, receiver] = platform::create_channel<MailPaneCommand>();
  ASSERT_TRUE(fill_mail_command_sender(std::move(sender)));
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(on_main_navigation(harness.app(), parse(MAIL + "?op=hide")));
  EXPECT_TRUE(harness.backend().opened_urls().empty());
}

}  // namespace
}  // namespace qorva
