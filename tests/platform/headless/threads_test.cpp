// Threads, channels and the fake clock that drives their deadlines.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "config/app_configuration.hpp"
#include "platform/async_runtime.hpp"
#include "platform/channel.hpp"
#include "platform/headless/headless.hpp"
#include "platform/threads.hpp"

namespace qorva::platform {
namespace {

using namespace std::chrono_literals;

headless::Harness start_empty() {
  auto configuration = config::build_app_configuration({});
  EXPECT_TRUE(configuration);
  auto harness = headless::Harness::start(create_shell_builder(), std::move(*configuration));
  EXPECT_TRUE(harness);
  return std::move(*harness);
}

TEST(Threads, JoinedThreadRunsWithTheRequestedStackSize) {
  constexpr std::size_t stack = 8 * 1024 * 1024;
  std::size_t seen = 0;
  auto joined = spawn_thread_and_join("stack", stack, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &seen);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(joined);
  EXPECT_GE(seen, stack);
  EXPECT_LT(seen, 2 * stack);
}

TEST(AsyncRuntime, RunsSeveralBlockingTasksAtOnce) {
  // Each task waits for all the others: this ends only when they all run at the same time.
  constexpr int tasks = 5;
  auto all_running = std::make_shared<std::latch>(tasks);
  auto finished = std::make_shared<std::latch>(tasks);
  for (int i = 0; i < tasks; ++i) {
    ASSERT_TRUE(spawn_on_async_runtime([all_running, finished] {
      all_running->arrive_and_wait();
      finished->count_down();
    }));
  }
  finished->wait();
  EXPECT_GE(async_runtime_worker_count(), static_cast<std::size_t>(tasks));
}

TEST(AsyncRuntime, RunsAtMostItsLimitAtOnceAndStartsTheRestInQueueOrder) {
  // Every task blocks until the test releases it. The test releases the earliest running task,
  // one at a time: each release frees exactly one worker, which must take the oldest waiting task.
  constexpr std::size_t limit = ASYNC_RUNTIME_MAX_WORKERS;
  constexpr std::size_t tasks = 2 * limit + 3;
  struct Tasks {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::size_t> started;  // task numbers, in the order they began
    std::vector<bool> released = std::vector<bool>(tasks, false);
    std::size_t running = 0;
    std::size_t most_running = 0;
    std::size_t finished = 0;
  };
  auto state = std::make_shared<Tasks>();
  for (std::size_t i = 0; i < tasks; ++i) {
    ASSERT_TRUE(spawn_on_async_runtime([state, i] {
      std::unique_lock lock(state->mutex);
      state->started.push_back(i);
      state->most_running = std::max(state->most_running, ++state->running);
      state->cv.notify_all();
      state->cv.wait(lock, [&] { return state->released[i]; });
      --state->running;
      ++state->finished;
      state->cv.notify_all();
    }));
  }
  // A bound for a broken runtime only; a working one answers at once.
  auto wait_until = [&](std::unique_lock<std::mutex>& lock, auto ready) {
    return state->cv.wait_for(lock, 10s, ready);
  };

  for (std::size_t k = 0; k < tasks; ++k) {
    std::unique_lock lock(state->mutex);
    // The k tasks released so far have ended and every worker is busy again.
    const std::size_t expected = std::min(tasks, limit + k);
    ASSERT_TRUE(wait_until(lock, [&] { return state->started.size() >= expected; })) << "after " << k << " releases";
    ASSERT_EQ(state->started.size(), expected) << "after " << k << " releases";
    EXPECT_EQ(state->running, std::min(limit, tasks - k));
    state->released[state->started[k]] = true;
    state->cv.notify_all();
    ASSERT_TRUE(wait_until(lock, [&] { return state->finished == k + 1; }));
  }

  std::lock_guard lock(state->mutex);
  EXPECT_EQ(state->finished, tasks);
  EXPECT_EQ(state->most_running, limit);
  EXPECT_EQ(async_runtime_worker_count(), limit);
  // The first `limit` began together, in any order; every later one began in queue order.
  std::vector<std::size_t> first(state->started.begin(), state->started.begin() + limit);
  std::sort(first.begin(), first.end());
  std::vector<std::size_t> expected(tasks);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(first, std::vector<std::size_t>(expected.begin(), expected.begin() + limit));
  EXPECT_EQ(std::vector<std::size_t>(state->started.begin() + limit, state->started.end()),
            std::vector<std::size_t>(expected.begin() + limit, expected.end()));
}

TEST(Channels, DeliverInOrderAndReportTheOtherEndGone) {
  auto [sender, receiver] = create_channel<int>();
  auto second = sender;
  EXPECT_TRUE(send_on_channel(sender, 1));
  EXPECT_TRUE(send_on_channel(second, 2));
  EXPECT_TRUE(send_on_channel(sender, 3));
  { auto gone = std::move(sender); }
  { auto gone = std::move(second); }
  // Queued values still arrive after every sender is gone; then the end is reported.
  EXPECT_EQ(receive_blocking(receiver), 1);
  EXPECT_EQ(receive_blocking(receiver), 2);
  EXPECT_EQ(receive_blocking(receiver), 3);
  EXPECT_EQ(receive_blocking(receiver), std::nullopt);

  auto [lonely_sender, dropped] = create_channel<int>();
  { auto gone = std::move(dropped); }
  EXPECT_FALSE(send_on_channel(lonely_sender, 4));
}

TEST(Channels, DeadlineFollowsTheFakeClock) {
  auto harness = start_empty();
  auto& backend = harness.backend();
  auto [sender, receiver] = create_channel<int>();
  const TimePoint deadline = monotonic_now(harness.app()) + 5s;

  std::expected<int, ReceiveError> timed_out = 0;
  std::thread waiter([&] { timed_out = receive_with_deadline(harness.app(), receiver, deadline); });
  ASSERT_TRUE(backend.wait_for_blocked_threads(1));
  backend.advance(4999ms);
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(backend.blocked_threads(), 1u);  // still waiting just before the deadline
  backend.advance(1ms);
  waiter.join();
  EXPECT_EQ(timed_out, std::unexpected(ReceiveError::Timeout));

  // A value that arrives before the deadline wakes the receiver at once.
  std::expected<int, ReceiveError> received = 0;
  std::thread reader([&] { received = receive_with_deadline(harness.app(), receiver, deadline + 5s); });
  ASSERT_TRUE(backend.wait_for_blocked_threads(1));
  send_on_channel(sender, 7);
  reader.join();
  EXPECT_EQ(received, 7);

  { auto gone = std::move(sender); }
  EXPECT_EQ(receive_with_deadline(harness.app(), receiver, deadline + 5s), std::unexpected(ReceiveError::Disconnected));
}

TEST(FakeClock, SleepEndsWhenTheClockReachesItsDeadline) {
  auto harness = start_empty();
  auto& backend = harness.backend();
  const TimePoint start = monotonic_now(harness.app());
  std::atomic<bool> woke = false;
  std::thread sleeper([&] {
    sleep_for(harness.app(), 10s);
    woke = true;
  });
  ASSERT_TRUE(backend.wait_for_blocked_threads(1));
  backend.advance(9s);
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(woke);
  backend.advance(1s);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(monotonic_elapsed(harness.app(), start), 10s);
}

TEST(HeadlessMainThread, QueuedWorkRunsOnlyWhenTheMainThreadDrains) {
  auto harness = start_empty();
  auto& backend = harness.backend();
  WebviewWindowSettings settings;
  settings.label = "main";
  settings.start_url = *url::parse_url("https://app.example/");
  ASSERT_TRUE(build_webview_window(harness.app(), settings));
  backend.drain_main_thread();  // the start page's navigation

  // A program thread asks for the web view's URL: it waits until the main thread answers.
  Result<url::Url> answer = make_error("not answered");
  std::atomic<bool> answered = false;
  std::thread asker([&] {
    answer = get_webview_url(harness.app(), Webview{"main"});
    answered = true;
  });
  ASSERT_TRUE(backend.run_main_thread_until([&] { return answered.load(); }));
  asker.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->href(), "https://app.example/");

  bool ran = false;
  std::thread poster([&] { ASSERT_TRUE(run_on_main_thread(harness.app(), [&] { ran = true; })); });
  poster.join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(backend.drain_main_thread(), 1u);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(backend.main_thread_violations().empty());
}

TEST(HeadlessWindows, UnrefusedCloseRequestClosesTheWindow) {
  auto harness = start_empty();
  auto& backend = harness.backend();
  for (const char* label : {"kept", "closed"}) {
    WebviewWindowSettings settings;
    settings.label = label;
    settings.start_url = *url::parse_url("https://app.example/");
    ASSERT_TRUE(build_webview_window(harness.app(), settings));
  }
  ASSERT_TRUE(set_window_event_handler(harness.app(), Window{"kept"},
                                       [](const WindowEvent& e) { prevent_window_close(e); }));
  EXPECT_TRUE(backend.fire_window_event("kept", WindowEventKind::CloseRequested));
  EXPECT_FALSE(backend.fire_window_event("closed", WindowEventKind::CloseRequested));
  EXPECT_TRUE(get_window_by_label(harness.app(), "kept"));
  EXPECT_FALSE(get_window_by_label(harness.app(), "closed"));
  EXPECT_FALSE(get_webview_by_label(harness.app(), "closed"));
}

StatusItemSettings status_item_settings(std::string id, std::string tooltip = {}) {
  StatusItemSettings settings;
  settings.id = std::move(id);
  settings.tooltip = std::move(tooltip);
  return settings;
}

TEST(HeadlessMainThread, WindowWebviewAndTrayCallsFromAnotherThreadAreRefused) {
  auto harness = start_empty();
  auto& backend = harness.backend();
  WebviewWindowSettings settings;
  settings.label = "main";
  settings.start_url = *url::parse_url("https://app.example/");
  ASSERT_TRUE(build_webview_window(harness.app(), settings));
  backend.drain_main_thread();

  std::vector<std::pair<std::string, std::string>> refusals;  // (operation, error)
  std::thread worker([&] {
    auto note = [&](const char* op, const auto& result) {
      refusals.emplace_back(op, result ? std::string("accepted") : result.error().message);
    };
    settings.label = "second";
    note("build_webview_window", build_webview_window(harness.app(), settings));
    note("hide_window", hide_window(harness.app(), Window{"main"}));
    note("navigate_webview",
         navigate_webview(harness.app(), Webview{"main"}, *url::parse_url("https://other.example/")));
    note("build_status_item", build_status_item(harness.app(), status_item_settings("tray")));
  });
  worker.join();
  EXPECT_EQ(refusals, (std::vector<std::pair<std::string, std::string>>{
                          {"build_webview_window", "windows are built on the main thread"},
                          {"hide_window", "window operations run on the main thread"},
                          {"navigate_webview", "web-view operations run on the main thread"},
                          {"build_status_item", "tray operations run on the main thread"}}));
  // Nothing changed, and each refusal is noted.
  EXPECT_FALSE(get_window_by_label(harness.app(), "second"));
  EXPECT_TRUE(backend.window("main")->visible);
  EXPECT_EQ(backend.webview("main")->url.href(), "https://app.example/");
  EXPECT_FALSE(backend.status_item());
  EXPECT_EQ(backend.main_thread_violations().size(), 4u);
}

TEST(HeadlessTray, ASecondStatusItemWithTheSameIdIsRefused) {
  auto harness = start_empty();
  ASSERT_TRUE(build_status_item(harness.app(), status_item_settings("tray", "first")));
  auto again = build_status_item(harness.app(), status_item_settings("tray", "second"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "a status item with the id \"tray\" exists already");
  EXPECT_TRUE(build_status_item(harness.app(), status_item_settings("other")));
  EXPECT_EQ(harness.backend().status_item()->tooltip, "first");
}

}  // namespace
}  // namespace qorva::platform
