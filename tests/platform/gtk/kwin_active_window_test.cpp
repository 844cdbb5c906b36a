// The active window as a script in KWin reports it, against tests/e2e/fake_kwin.py on a private
// session bus: the fake loads nothing but, when the script is run, calls the program back as the
// script would. Covers what one real KWin cannot show: both places a Plasma version puts a loaded
// script, a KWin that is replaced or comes late, a load refused while an old copy is still going, a
// caller that is not KWin, someone else's script loaded in KWin, and a KWin that does not answer the
// stop in time.
#include "platform/gtk/kwin_active_window.hpp"

#include "dbus_test_peer.hpp"
#include "platform/gtk/wayland_toplevels.hpp"
#include "wayland_test_server.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using qorva::platform::gtk::FrontmostApp;
using qorva::platform::gtk::KWinActiveWindow;
using qorva::platform::toplevels::FrontmostSource;
using qorva::platform::gtk::testing::FakeDBusPeer;
using qorva::platform::gtk::testing::pump_until;
using qorva::platform::gtk::testing::WaylandTestServer;

namespace {

constexpr const char* kPlugin = "com.qorva.hq.active-window";

class KWinActiveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorva-kwin-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    runtime_ = dir_ / "runtime";
    fs::create_directory(runtime_);
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    // After the bus is up: starting it unsets the variable.
    g_setenv("XDG_RUNTIME_DIR", runtime_.c_str(), TRUE);
    connection_ = connect();
    ASSERT_NE(connection_, nullptr);
  }

  void TearDown() override {
    window_.reset();
    kwins_.clear();
    for (GDBusConnection* c : {connection_, intruder_}) {
      if (c == nullptr) continue;
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    g_test_dbus_down(bus_);
    g_clear_object(&bus_);
    fs::remove_all(dir_);
  }

  GDBusConnection* connect() {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  FakeDBusPeer& start_kwin(const std::vector<std::string>& options) {
    kwins_.push_back(std::make_unique<FakeDBusPeer>(QORVA_FAKE_KWIN, "the fake KWin", address_, dir_, options));
    return *kwins_.back();
  }

  bool key_becomes(const std::optional<std::string>& expected) {
    return pump_until([&] { return window_->active_key() == expected; });
  }

  // A report sent by a peer that is not KWin; the name of the error it gets back, if any. The
  // call is answered on this thread's context, so it is made without blocking.
  std::string report_as_intruder(const char* desktop_file_name) {
    if (intruder_ == nullptr) intruder_ = connect();
    struct Outcome {
      bool done = false;
      std::string error;
    } outcome;
    g_dbus_connection_call(
        intruder_, g_dbus_connection_get_unique_name(connection_), "/com/qorva/hq/ActiveWindow",
        "com.qorva.hq.ActiveWindow", "Activated", g_variant_new("(ss)", desktop_file_name, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply != nullptr) g_variant_unref(reply);
          if (error != nullptr) {
            char* remote = g_dbus_error_get_remote_error(error);
            out->error = remote != nullptr ? remote : error->message;
            g_free(remote);
            g_error_free(error);
          }
          out->done = true;
        },
        &outcome);
    EXPECT_TRUE(pump_until([&] { return outcome.done; }));
    return outcome.error;
  }

  fs::path dir_;
  fs::path runtime_;
  GMainContext* context_ = nullptr;
  GTestDBus* bus_ = nullptr;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  GDBusConnection* intruder_ = nullptr;
  std::vector<std::unique_ptr<FakeDBusPeer>> kwins_;
  std::unique_ptr<KWinActiveWindow> window_;
};

TEST_F(KWinActiveWindowTest, LoadsAndRunsTheScriptBelievesOnlyKWinAndTakesTheScriptOutAtTheEnd) {
  FakeDBusPeer& kwin = start_kwin({"--layout", "plasma6", "--report", "org.example.Quill.desktop,Quill"});

  window_ = KWinActiveWindow::start(connection_, "com.qorva.hq");
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(key_becomes("org.example.Quill"));

  // The script went through a private file, under a name of the program's own, and ran where
  // Plasma 6 puts it.
  auto loads = kwin.calls("loadScript");
  ASSERT_EQ(loads.size(), 1u);
  const fs::path script = loads[0]["args"][0].get<std::string>();
  EXPECT_EQ(script.parent_path(), runtime_ / "com.qorva.hq");
  EXPECT_EQ(loads[0]["args"][1], kPlugin);
  EXPECT_EQ(loads[0]["mode"], "0o600");
  struct stat folder {};
  ASSERT_EQ(stat(script.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  auto runs = kwin.calls("run");
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back()["path"], "/Scripting/Script0");
  EXPECT_EQ(runs.back()["target"]["service"], g_dbus_connection_get_unique_name(connection_));
  // A copy that an earlier run may have left is taken out before the load.
  ASSERT_FALSE(kwin.calls("unloadScript").empty());
  EXPECT_EQ(kwin.calls("unloadScript")[0]["args"][0], kPlugin);

  EXPECT_EQ(report_as_intruder("org.example.Intruder"), "org.freedesktop.DBus.Error.AccessDenied");
  EXPECT_EQ(window_->active_key(), "org.example.Quill");

  window_->stop();
  EXPECT_EQ(window_->active_key(), std::nullopt);
  EXPECT_FALSE(fs::exists(script));
  window_->wait_for_stop();
  auto unloads = kwin.calls("unloadScript");
  ASSERT_EQ(unloads.size(), 2u);
  EXPECT_EQ(unloads[1]["args"][0], kPlugin);
  EXPECT_EQ(unloads[1]["result"], true);
}

TEST_F(KWinActiveWindowTest, AKWinThatReplacesAnotherGetsTheScriptAgainAndWhatTheOldOneSaidIsForgotten) {
  start_kwin({"--layout", "plasma5", "--report", ",first-class"});
  window_ = KWinActiveWindow::start(connection_, "com.qorva.hq");
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(key_becomes("first-class")) << json(kwins_[0]->calls()).dump();
  EXPECT_EQ(kwins_[0]->calls("run").back()["path"], "/0");

  kwins_[0]->stop();
  ASSERT_TRUE(key_becomes(std::nullopt));

  // The new KWin still holds the old copy for a moment and refuses the first loads.
  FakeDBusPeer& second = start_kwin({"--layout", "plasma5", "--report", "org.example.Second,", "--refuse-loads", "2"});
  ASSERT_TRUE(key_becomes("org.example.Second")) << json(second.calls()).dump();
  auto loads = second.calls("loadScript");
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[0]["result"], -1);
  EXPECT_EQ(loads[2]["result"], 0);
}

TEST_F(KWinActiveWindowTest, OnlyTheProgramsOwnScriptIsRunAndSomeoneElsesStaysStopped) {
  // Someone else's script is loaded and not running; the program's script cannot be run through
  // its object and so never reports.
  FakeDBusPeer& kwin = start_kwin({"--layout", "plasma6", "--loaded", "org.example.other-script", "--run-fails"});
  window_ = KWinActiveWindow::start(connection_, "com.qorva.hq");
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(pump_until([&] { return !kwin.calls("run").empty(); })) << json(kwin.calls()).dump();
  // Longer than the program ever gives a script to report before it tries anything else.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  pump_until([&] { return std::chrono::steady_clock::now() >= until; });

  EXPECT_TRUE(kwin.calls("start").empty()) << json(kwin.calls()).dump();
  EXPECT_TRUE(kwin.calls("started").empty()) << json(kwin.calls()).dump();
  // The program's script was tried at its own object only (someone else's is Script0).
  std::vector<std::string> run_paths;
  for (const auto& c : kwin.calls("run")) run_paths.push_back(c["path"]);
  EXPECT_EQ(run_paths, std::vector<std::string>{"/Scripting/Script1"});
  EXPECT_EQ(window_->active_key(), std::nullopt);
}

TEST_F(KWinActiveWindowTest, OnAWaylandDisplayThatListsNothingAKWinThatComesAfterTheStartStillReportsTheApp) {
  // A compositor that announces nothing to this client; KWin comes on the bus only later, as it
  // may at the start of a session.
  WaylandTestServer compositor([](wl_display*) {}, 1);
  auto app = std::make_unique<FrontmostApp>(FrontmostApp::start_on_wayland(compositor.client(), connection_, "com.qorva.hq"));
  EXPECT_EQ(app->source(), FrontmostSource::kwin_script);
  EXPECT_EQ(app->wayland_frontmost_app_name(), std::nullopt);

  FakeDBusPeer& kwin = start_kwin({"--layout", "plasma6", "--report", "org.example.Late.desktop,Late"});
  ASSERT_TRUE(pump_until([&] { return app->wayland_frontmost_app_name() == "org.example.Late"; }))
      << json(kwin.calls()).dump();
  app->stop();
  app->wait_for_stop();
  EXPECT_EQ(kwin.calls("unloadScript").back()["result"], true);
}

TEST_F(KWinActiveWindowTest, AKWinThatDoesNotAnswerTheStopHoldsUpTheEndOnlyForTheBoundedWait) {
  // KWin takes far longer than the wait's bound to answer: the wait ends with KWin still silent.
  FakeDBusPeer& kwin = start_kwin({"--layout", "plasma5", "--report", ",Quill", "--stall-unloads", "10"});
  window_ = KWinActiveWindow::start(connection_, "com.qorva.hq");
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(key_becomes("Quill"));
  const fs::path script = kwin.calls("loadScript")[0]["args"][0].get<std::string>();

  const auto stopped_at = std::chrono::steady_clock::now();
  window_->stop();
  EXPECT_FALSE(fs::exists(script));
  window_->wait_for_stop();
  const auto waited = std::chrono::steady_clock::now() - stopped_at;
  auto unloads = kwin.calls("unloadScript");
  ASSERT_EQ(unloads.size(), 2u);
  EXPECT_EQ(unloads[1]["args"][0], kPlugin);
  EXPECT_EQ(unloads[1]["result"], "stalled");
  // KWin had not answered when the wait ended: the bound ended it, not the answer.
  EXPECT_TRUE(kwin.calls("unloadScript answered").empty()) << json(kwin.calls()).dump();
  // And it did wait for the answer, up to the bound of a second.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
}

}  // namespace
