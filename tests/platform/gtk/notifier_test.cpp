// The desktop notifier against a recording notification server on a private session bus: the
// body is escaped exactly when the server reads markup, the title never is, and a server that
// comes (or is replaced) later is asked what it reads.
#include "platform/gtk/notifier.hpp"

#include "dbus_test_peer.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using qorva::platform::gtk::Notifier;
using qorva::platform::gtk::testing::FakeDBusPeer;
using qorva::platform::gtk::testing::pump_until;

namespace {

constexpr const char* kMarkupBody = "<b>x</b> & \"q\" <script>";
constexpr const char* kEscapedBody = "&lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot; &lt;script&gt;";
constexpr const char* kTitle = "<i>Title</i> & more";

// One run of tests/e2e/notification_server.py, offering `capabilities`; every call it received,
// as recorded.
class Server : public FakeDBusPeer {
 public:
  Server(const std::string& address, const fs::path& dir, const std::string& capabilities)
      : FakeDBusPeer(QORVA_NOTIFICATION_SERVER, "the notification server", address, dir,
                     {"--capabilities", capabilities}) {}

  // The Notify calls, once there are at least `n` of them.
  std::vector<json> notifications(size_t n) const {
    std::vector<json> got;
    pump_until([&] { return (got = calls("Notify")).size() >= n; });
    return got;
  }
};

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorva-notifier-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Each test gives the notifier a main context of its own and drops that context at the end,
    // so nothing of one test's bus reaches the next.
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(connection_, nullptr) << error->message;
    notifier_ = std::make_unique<Notifier>("QORVA", "com.qorva.hq");
    notifier_->attach(connection_);
  }

  void TearDown() override {
    servers_.clear();
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_clear_object(&connection_);
    }
    if (context_ != nullptr) {
      g_main_context_pop_thread_default(context_);
      g_main_context_unref(context_);
    }
    if (bus_ != nullptr) {
      g_test_dbus_down(bus_);
      g_clear_object(&bus_);
    }
    fs::remove_all(dir_);
  }

  Server& start_server(const std::string& capabilities) {
    servers_.push_back(std::make_unique<Server>(address_, dir_, capabilities));
    return *servers_.back();
  }

  fs::path dir_;
  GTestDBus* bus_ = nullptr;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  std::unique_ptr<Notifier> notifier_;
  std::vector<std::unique_ptr<Server>> servers_;
};

struct MarkupCase {
  const char* capabilities;
  const char* expected_body;
};

void PrintTo(const MarkupCase& c, std::ostream* os) { *os << "capabilities \"" << c.capabilities << '"'; }

class NotifierMarkupTest : public NotifierTest, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(NotifierMarkupTest, EscapesTheBodyOnlyForAServerThatReadsMarkup) {
  const MarkupCase& c = GetParam();
  Server& server = start_server(c.capabilities);
  // The backend's own order: attached at start-up, watching a moment later, posts at any time.
  notifier_->post(kTitle, kMarkupBody);
  notifier_->watch();
  notifier_->post("second", "plain & simple");

  auto got = server.notifications(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["app_name"], "QORVA");
  EXPECT_EQ(got[0]["summary"], kTitle);
  EXPECT_EQ(got[0]["body"], c.expected_body);
  EXPECT_EQ(got[0]["hints"]["desktop-entry"], "com.qorva.hq");
  EXPECT_EQ(got[0]["replaces_id"], 0);
  EXPECT_EQ(got[0]["expire_timeout"], -1);
  EXPECT_EQ(got[1]["summary"], "second");
  EXPECT_EQ(got[1]["body"], std::string(c.expected_body) == kMarkupBody ? "plain & simple" : "plain &amp; simple");
  // Asked twice: by the first post, and again when the watch first sees the owner (the first
  // answer may describe an owner that has gone since). The posts that follow ask nothing.
  ASSERT_TRUE(pump_until([&] { return server.calls("GetCapabilities").size() == 2; }));
  notifier_->post("third", "b");
  ASSERT_EQ(server.notifications(3).size(), 3u);
  EXPECT_EQ(server.calls("GetCapabilities").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Capabilities, NotifierMarkupTest,
                         ::testing::Values(MarkupCase{"body,body-markup,actions", kEscapedBody},
                                           MarkupCase{"body,actions", kMarkupBody},
                                           MarkupCase{"", kMarkupBody}),
                         [](const ::testing::TestParamInfo<MarkupCase>& info) {
                           return std::string(info.param.capabilities).find("body-markup") != std::string::npos
                                      ? "BodyMarkup"
                                      : *info.param.capabilities ? "PlainBody" : "NoCapabilities";
                         });

TEST_F(NotifierTest, RepairsTextThatIsNotUtf8) {
  Server& server = start_server("body,body-markup");
  notifier_->watch();
  notifier_->post("t\xff", "a\xc3<b\xf0");

  auto got = server.notifications(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["summary"], "t\xef\xbf\xbd");
  EXPECT_EQ(got[0]["body"], "a\xef\xbf\xbd&lt;b\xef\xbf\xbd");
}

TEST_F(NotifierTest, AsksAServerThatAppearsLaterOrReplacesTheOld) {
  notifier_->watch();

  Server& first = start_server("body,body-markup");
  ASSERT_TRUE(pump_until([&] { return !first.calls("GetCapabilities").empty(); }));
  notifier_->post("t", kMarkupBody);
  auto got = first.notifications(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["body"], kEscapedBody);

  first.stop();
  Server& second = start_server("body");
  ASSERT_TRUE(pump_until([&] { return !second.calls("GetCapabilities").empty(); }));
  notifier_->post("t", kMarkupBody);
  notifier_->post("t", "a & b");
  got = second.notifications(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["body"], kMarkupBody);
  EXPECT_EQ(got[1]["body"], "a & b");
  EXPECT_EQ(second.calls("GetCapabilities").size(), 1u);
}

}  // namespace
