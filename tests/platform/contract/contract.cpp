#include "contract.hpp"

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <gmock/gmock.h>

#include "platform/backend_common/app_events.hpp"

namespace qorva::platform::contract {
namespace {

using ::testing::ElementsAre;

url::Url blank() { return url::parse_url("about:blank").value(); }

[[nodiscard]] Result<Window> build_window(Driver& d, const std::string& label) {
  WebviewWindowSettings settings;
  settings.label = label;
  settings.title = label;  // runners find the native window by it
  settings.start_url = blank();
  settings.inner_size = {400, 300};
  settings.min_inner_size = {200, 150};
  Result<Window> built = make_error("not run");
  d.on_main([&] { built = build_webview_window(d.app(), std::move(settings)); });
  return built;
}

// The refusal's text; empty when the call succeeded.
template <class R>
std::string error_of(const R& r) {
  return r ? "" : r.error().message;
}

StatusItemSettings status_item(const std::string& id) {
  StatusItemSettings s;
  s.id = id;
  s.tooltip = id;
  return s;
}

// Events a window's handler heard, safe to read from any thread. Handlers hold it shared: a
// window can outlive the behaviour that made it.
struct HeardEvents {
  std::mutex mutex;
  std::vector<WindowEventKind> kinds;
  std::vector<WindowEventKind> copy() {
    std::lock_guard lock(mutex);
    return kinds;
  }
};

void window_found_by_label(Driver& d, const std::string& label) {
  ASSERT_TRUE(build_window(d, label));
  d.on_main([&] {
    EXPECT_EQ(get_window_by_label(d.app(), label).value_or(Window{}).label, label);
    EXPECT_EQ(get_webview_by_label(d.app(), label).value_or(Webview{}).label, label);
    EXPECT_EQ(get_window_by_label(d.app(), label + "-none"), std::nullopt);
    EXPECT_EQ(error_of(hide_window(d.app(), Window{label + "-none"})), "no window labelled \"" + label + "-none\"");
  });
}

void duplicate_label_refused(Driver& d, const std::string& label) {
  ASSERT_TRUE(build_window(d, label));
  EXPECT_EQ(error_of(build_window(d, label)), "a window labelled \"" + label + "\" exists already");
  d.on_main([&] { EXPECT_TRUE(get_window_by_label(d.app(), label)); });
}

void off_main_thread_calls_refused(Driver& d, const std::string& label) {
  ASSERT_TRUE(build_window(d, label));
  const std::string windows = "window operations run on the main thread";
  const std::string webviews = "web-view operations run on the main thread";
  const std::string tray = "tray operations run on the main thread";
  d.off_main([&] {
    const AppHandle& app = d.app();
    const Window w{label};
    const Webview v{label};
    WebviewWindowSettings settings;
    settings.label = label + "-off";
    settings.start_url = blank();
    EXPECT_EQ(error_of(build_webview_window(app, std::move(settings))), "windows are built on the main thread");
    EXPECT_EQ(error_of(hide_window(app, w)), windows);
    EXPECT_EQ(error_of(show_window(app, w)), windows);
    EXPECT_EQ(error_of(unminimize_window(app, w)), windows);
    EXPECT_EQ(error_of(focus_window(app, w)), windows);
    EXPECT_EQ(error_of(set_window_event_handler(app, w, [](const WindowEvent&) {})), windows);
    EXPECT_EQ(error_of(read_window_frame_and_layout_rect(app, w)), windows);
    EXPECT_EQ(error_of(navigate_webview(app, v, blank())), webviews);
    EXPECT_EQ(error_of(hide_webview(app, v)), webviews);
    EXPECT_EQ(error_of(create_menu_item(app, "a", "A", true)), tray);
    EXPECT_EQ(error_of(create_menu_with_items(app, {})), tray);
    EXPECT_EQ(error_of(build_status_item(app, status_item(label))), tray);
  });
  d.on_main([&] { EXPECT_EQ(get_window_by_label(d.app(), label + "-off"), std::nullopt); });
}

void second_status_item_refused(Driver& d, const std::string& label) {
  d.on_main([&] {
    EXPECT_TRUE(build_status_item(d.app(), status_item(label)));
    EXPECT_EQ(error_of(build_status_item(d.app(), status_item(label))),
              "a status item with the id \"" + label + "\" exists already");
  });
}

void main_thread_tasks_run_in_order(Driver& d, const std::string&) {
  std::thread::id main_id;
  d.on_main([&] { main_id = std::this_thread::get_id(); });
  std::mutex mutex;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  d.off_main([&] {
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(run_on_main_thread(d.app(), [&, i] {
        std::lock_guard lock(mutex);
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
    }
  });
  ASSERT_TRUE(d.main_until([&] {
    std::lock_guard lock(mutex);
    return ran.size() == 5;
  }));
  std::lock_guard lock(mutex);
  EXPECT_THAT(ran, ElementsAre(0, 1, 2, 3, 4));
  for (const auto& id : threads) EXPECT_EQ(id, main_id);
}

void app_events_reach_their_listeners(Driver& d, const std::string& label) {
  // Listeners stay registered after the behaviour: they hold what they fill.
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> payloads;
  };
  auto heard = std::make_shared<Heard>();
  auto listener = [heard](std::string who) {
    return [heard, who](std::string_view payload) {
      std::lock_guard lock(heard->mutex);
      heard->payloads.push_back(who + " " + std::string(payload));
    };
  };
  auto first = listen_app_event(d.app(), DEEP_LINK_EVENT, listener("first"));
  auto second = listen_app_event(d.app(), DEEP_LINK_EVENT, listener("second"));
  auto other = listen_app_event(d.app(), "other-event", listener("other"));
  ASSERT_TRUE(first && second && other);
  EXPECT_NE(*first, *second);
  const std::string link = "qorva://join?code=" + label;
  d.open_link(link);
  ASSERT_TRUE(d.main_until([&] {
    std::lock_guard lock(heard->mutex);
    return heard->payloads.size() >= 2;
  }));
  std::lock_guard lock(heard->mutex);
  EXPECT_THAT(heard->payloads, ElementsAre("first [\"" + link + "\"]", "second [\"" + link + "\"]"));
}

void opener_refuses_other_schemes(Driver& d, const std::string&) {
  for (const char* text : {"file:///etc/passwd", "javascript:alert(1)", "FTP://example.com/"}) {
    auto opened = open_url_with_default_handler(d.app(), text);
    const std::string scheme(url::read_url_parts(url::parse_url(text).value()).scheme);
    EXPECT_EQ(error_of(opened), "refusing to open a URL of scheme \"" + scheme + "\"") << text;
  }
  EXPECT_THAT(error_of(open_url_with_default_handler(d.app(), "no url")), ::testing::StartsWith("not a URL: "));
}

void child_webview_and_its_url(Driver& d, const std::string& label) {
  ASSERT_TRUE(build_window(d, label));
  const std::string child = label + "-child";
  const url::Url start = url::parse_url("about:blank#" + label).value();
  // Both may be called from any thread: they hand their work to the main thread.
  d.off_main([&] {
    ChildWebviewSettings settings;
    settings.label = child;
    settings.start_url = start;
    auto added = add_child_webview(d.app(), Window{label}, settings, {10, 20}, {200, 100});
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(added->label, child);
    EXPECT_EQ(error_of(add_child_webview(d.app(), Window{label}, settings, {0, 0}, {10, 10})),
              "a web view labelled \"" + child + "\" exists already");
    EXPECT_EQ(error_of(add_child_webview(d.app(), Window{label + "-none"}, settings, {0, 0}, {10, 10})),
              "no window labelled \"" + label + "-none\"");
  });
  std::optional<std::string> seen;
  ASSERT_TRUE(d.main_until([&] {
    auto u = get_webview_url(d.app(), Webview{child});
    if (u) seen = std::string(u->href());
    return seen == start.href();
  })) << seen.value_or("(none)");
  d.off_main([&] { EXPECT_EQ(get_webview_url(d.app(), Webview{child}).value_or(url::Url{}).href(), start.href()); });
  d.on_main([&] { EXPECT_EQ(get_webview_by_label(d.app(), child).value_or(Webview{}).label, child); });
}

void refused_close_keeps_the_window(Driver& d, const std::string& label) {
  ASSERT_TRUE(build_window(d, label));
  auto heard = std::make_shared<HeardEvents>();
  d.on_main([&] {
    EXPECT_TRUE(set_window_event_handler(d.app(), Window{label}, [heard](const WindowEvent& e) {
      {
        std::lock_guard lock(heard->mutex);
        heard->kinds.push_back(e.kind);
      }
      if (e.kind == WindowEventKind::CloseRequested) prevent_window_close(e);
    }));
  });
  d.close_window(label);
  ASSERT_TRUE(d.main_until([&] { return !heard->copy().empty(); }));
  d.on_main([&] {
    EXPECT_TRUE(get_window_by_label(d.app(), label));
    EXPECT_TRUE(show_window(d.app(), Window{label}));
  });
  EXPECT_THAT(heard->copy(), ElementsAre(WindowEventKind::CloseRequested));
}

void closed_window_is_destroyed(Driver& d, const std::string& label) {
  ASSERT_TRUE(build_window(d, label));
  auto heard = std::make_shared<HeardEvents>();
  d.on_main([&] {
    EXPECT_TRUE(set_window_event_handler(d.app(), Window{label}, [heard](const WindowEvent& e) {
      std::lock_guard lock(heard->mutex);
      heard->kinds.push_back(e.kind);
    }));
  });
  d.close_window(label);
  ASSERT_TRUE(d.main_until([&] {
    auto kinds = heard->copy();
    return !kinds.empty() && kinds.back() == WindowEventKind::Destroyed;
  }));
  EXPECT_THAT(heard->copy(), ElementsAre(WindowEventKind::CloseRequested, WindowEventKind::Destroyed));
  d.on_main([&] {
    EXPECT_EQ(get_window_by_label(d.app(), label), std::nullopt);
    EXPECT_EQ(get_webview_by_label(d.app(), label), std::nullopt);
    EXPECT_EQ(error_of(show_window(d.app(), Window{label})), "no window labelled \"" + label + "\"");
  });
}

}  // namespace

const std::vector<Behaviour>& behaviours() {
  static const std::vector<Behaviour> table = {
      {"WindowFoundByLabel", window_found_by_label},
      {"DuplicateLabelRefused", duplicate_label_refused},
      {"OffMainThreadCallsRefused", off_main_thread_calls_refused},
      {"SecondStatusItemRefused", second_status_item_refused},
      {"MainThreadTasksRunInOrder", main_thread_tasks_run_in_order},
      {"AppEventsReachTheirListeners", app_events_reach_their_listeners},
      {"OpenerRefusesOtherSchemes", opener_refuses_other_schemes},
      {"ChildWebviewAndItsUrl", child_webview_and_its_url},
      {"RefusedCloseKeepsTheWindow", refused_close_keeps_the_window},
      {"ClosedWindowIsDestroyed", closed_window_is_destroyed},
  };
  return table;
}

std::string behaviour_name(const ::testing::TestParamInfo<Behaviour>& info) { return info.param.name; }

TEST_P(BackendContract, Holds) {
  const Behaviour& b = GetParam();
  std::string label = "contract-" + std::string(b.name);
  for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  b.check(driver_for_next_behaviour(), label);
}

}  // namespace qorva::platform::contract
