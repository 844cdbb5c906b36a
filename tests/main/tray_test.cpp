// The menu-bar icon with its menu, and closing the main window to the menu bar.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/app_configuration.hpp"
#include "config/default_icon.hpp"
#include "main/entry.hpp"
#include "main/main_window.hpp"
#include "main/tray.hpp"
#include "platform/headless/headless.hpp"

namespace qorva {
namespace {

using platform::headless::Harness;
using platform::headless::Options;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A started program whose main window is hidden.
Harness start(Options options = {}, std::optional<config::AppConfiguration> configuration = std::nullopt) {
  if (!configuration) {
    auto record = config::build_app_configuration({});
    EXPECT_TRUE(record) << (record ? "" : record.error());
    configuration = std::move(*record);
  }
  auto harness = Harness::start(assemble_shell(), std::move(*configuration), std::move(options), on_application_event);
  EXPECT_TRUE(harness) << (harness ? "" : harness.error().message);
  return std::move(*harness);
}

// The calls that show what the user sees, without the background threads' own.
std::vector<std::string> visible_calls(const platform::headless::HeadlessBackend& backend) {
  static const std::set<std::string, std::less<>> ops = {
      "unminimize_window", "show_window",     "focus_window",  "hide_window", "navigate_webview",
      "post_system_notification", "request_app_exit", "window_closed"};
  std::vector<std::string> texts;
  for (const auto& call : backend.calls()) {
    if (ops.contains(call.op)) texts.push_back(call.text());
  }
  return texts;
}

const std::vector<std::string> SHOWN = {"unminimize_window main", "show_window main", "focus_window main"};

// ---- the icon and its menu ----------------------------------------------------------------------

TEST(Tray, IconWithItsMenuAndTheDefaultIcon) {
  auto harness = start();
  ASSERT_TRUE(harness.setup_result());
  auto item = harness.backend().status_item();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "main");
  EXPECT_EQ(item->tooltip, "QORVA");
  ASSERT_TRUE(item->icon);
  EXPECT_EQ(item->icon->width, 32u);
  EXPECT_EQ(item->icon->height, 32u);
  EXPECT_EQ(item->icon->rgba.data(), config::DEFAULT_ICON_RGBA.data());
  EXPECT_EQ(item->icon->rgba.size(), config::DEFAULT_ICON_BYTES);
  EXPECT_FALSE(item->menu_on_left_click);
  ASSERT_EQ(item->menu.items.size(), 2u);
  EXPECT_EQ(item->menu.items[0].id, "open");
  EXPECT_EQ(item->menu.items[0].text, "Open QORVA");
  EXPECT_TRUE(item->menu.items[0].enabled);
  EXPECT_EQ(item->menu.items[1].id, "quit");
  EXPECT_EQ(item->menu.items[1].text, "Quit QORVA");
  EXPECT_TRUE(item->menu.items[1].enabled);
  EXPECT_TRUE(item->on_menu_event);
  EXPECT_TRUE(item->on_icon_event);
}

TEST(Tray, WithoutADefaultIconTheIconHasNoImage) {
  auto record = config::build_app_configuration({});
  ASSERT_TRUE(record);
  record->default_icon.reset();
  auto harness = start({}, std::move(*record));
  ASSERT_TRUE(harness.setup_result());
  ASSERT_TRUE(harness.backend().status_item());
  EXPECT_FALSE(harness.backend().status_item()->icon);
}

TEST(Tray, MenuItemsByTheirExactIdentifiers) {
  struct Case {
    const char* id;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"open", SHOWN}, {"quit", {"request_app_exit 0"}}, {"Open", {}}, {"QUIT", {}},
      {"open ", {}},   {"", {}},                         {"opens", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto harness = start();
    ASSERT_TRUE(platform::hide_window(harness.app(), platform::Window{"main"}));
    harness.backend().clear_calls();
    harness.backend().click_menu_item(c.id);
    EXPECT_EQ(visible_calls(harness.backend()), c.calls);
    EXPECT_EQ(harness.backend().window("main")->visible, c.calls == SHOWN);
  }
}

TEST(Tray, OnlyReleasingTheLeftButtonShowsTheWindow) {
  using platform::IconEventKind;
  using platform::MouseButton;
  using platform::MouseButtonState;
  struct Case {
    const char* name;
    platform::IconEvent event;
    bool shows;
  };
  const Case cases[] = {
      {"left released", {IconEventKind::Click, MouseButton::Left, MouseButtonState::Up}, true},
      {"left pressed", {IconEventKind::Click, MouseButton::Left, MouseButtonState::Down}, false},
      {"right pressed", {IconEventKind::Click, MouseButton::Right, MouseButtonState::Down}, false},
      {"right released", {IconEventKind::Click, MouseButton::Right, MouseButtonState::Up}, false},
      {"middle released", {IconEventKind::Click, MouseButton::Middle, MouseButtonState::Up}, false},
      {"double click", {IconEventKind::DoubleClick, MouseButton::Left, MouseButtonState::Up}, false},
      {"pointer entered", {IconEventKind::Enter, MouseButton::Left, MouseButtonState::Up}, false},
      {"pointer moved", {IconEventKind::Move, MouseButton::Left, MouseButtonState::Up}, false},
      {"pointer left", {IconEventKind::Leave, MouseButton::Left, MouseButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto harness = start();
    ASSERT_TRUE(platform::hide_window(harness.app(), platform::Window{"main"}));
    harness.backend().clear_calls();
    harness.backend().fire_icon_event(c.event);
    EXPECT_EQ(visible_calls(harness.backend()), c.shows ? SHOWN : std::vector<std::string>{});
    EXPECT_EQ(harness.backend().window("main")->visible, c.shows);
  }
}

// ---- closing the main window ------------------------------------------------------------------

TEST(CloseToTray, HidesTheWindowAndPostsTheNoticeOncePerRun) {
  auto harness = start();
  auto& backend = harness.backend();
  backend.clear_calls();
  // Events other than a close request change nothing and leave the notice for the first close.
  for (auto kind : {platform::WindowEventKind::Resized, platform::WindowEventKind::Moved,
                    platform::WindowEventKind::Destroyed, platform::WindowEventKind::Focused,
                    platform::WindowEventKind::ScaleFactorChanged, platform::WindowEventKind::ThemeChanged,
                    platform::WindowEventKind::DragDrop}) {
    EXPECT_FALSE(backend.fire_window_event("main", kind));
  }
  EXPECT_THAT(visible_calls(backend), IsEmpty());

  EXPECT_TRUE(backend.fire_window_event("main", platform::WindowEventKind::CloseRequested));
  EXPECT_THAT(visible_calls(backend),
              ElementsAre("hide_window main",
                          "post_system_notification QORVA is still here | It's tucked into the menu bar. Click the "
                          "icon to open it, or quit from its menu."));
  EXPECT_FALSE(backend.window("main")->visible);

  // Back through the menu, then closed again: hidden, and no second notice.
  backend.click_menu_item("open");
  EXPECT_TRUE(backend.window("main")->visible);
  backend.clear_calls();
  EXPECT_TRUE(backend.fire_window_event("main", platform::WindowEventKind::CloseRequested));
  EXPECT_THAT(visible_calls(backend), ElementsAre("hide_window main"));
  EXPECT_EQ(backend.notifications().size(), 1u);
  EXPECT_TRUE(find_main_window(harness.app()));
}

TEST(CloseToTray, ANoticeThatFailsIsNotRetried) {
  Options options;
  options.failures["post_system_notification"] = "notifications switched off";
  options.failures["hide_window"] = "gone";
  auto harness = start(std::move(options));
  auto& backend = harness.backend();
  backend.clear_calls();
  EXPECT_TRUE(backend.fire_window_event("main", platform::WindowEventKind::CloseRequested));
  EXPECT_TRUE(backend.fire_window_event("main", platform::WindowEventKind::CloseRequested));
  EXPECT_EQ(backend.calls_named("post_system_notification").size(), 1u);
  EXPECT_EQ(backend.calls_named("hide_window").size(), 2u);
  EXPECT_TRUE(close_notice_shown.load());
}

TEST(CloseToTray, WithoutAMainWindowTheCloseIsStillRefused) {
  auto configuration = config::build_app_configuration({});
  ASSERT_TRUE(configuration);
  auto builder = platform::create_shell_builder();
  platform::add_shell_plugin(builder, platform::notification_plugin());
  auto harness = Harness::start(std::move(builder), std::move(*configuration));
  ASSERT_TRUE(harness);
  ASSERT_FALSE(close_notice_shown.load());
  bool refused = false;
  on_main_window_event(harness->app(),
                       platform::WindowEvent{platform::WindowEventKind::CloseRequested, [&refused] { refused = true; }});
  EXPECT_TRUE(refused);
  EXPECT_TRUE(close_notice_shown.load());
  EXPECT_THAT(harness->backend().calls_named("hide_window"), IsEmpty());
  EXPECT_EQ(harness->backend().notifications().size(), 1u);
}

}  // namespace
}  // namespace qorva
