// The program's setup starts the start-up check and the update-timer thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/app_configuration.hpp"
#include "main/entry.hpp"
#include "platform/headless/headless.hpp"
#include "updates/update_checks.hpp"

namespace qorva {
namespace {

using platform::headless::Harness;

TEST(SetupUpdates, StartsTheStartUpCheckThenTheSixHourTimer) {
  auto configuration = config::build_app_configuration({});
  ASSERT_TRUE(configuration) << configuration.error();
  auto started = Harness::start(assemble_shell(), std::move(*configuration));
  ASSERT_TRUE(started) << started.error().message;
  Harness h = std::move(*started);
  ASSERT_TRUE(h.setup_result()) << h.setup_result().error().message;
  auto& backend = h.backend();

  platform::Update update;
  update.version = "0.8.0";
  backend.push_check_result(std::optional<platform::Update>{update});
  backend.push_check_result(std::optional<platform::Update>{update});

  // Setup queued exactly one check; it is the start-up one: it installs silently and relaunches.
  ASSERT_EQ(backend.queued_async_tasks(), 1u);
  EXPECT_EQ(backend.run_async_tasks(), 1u);
  EXPECT_TRUE(backend.restart_requested());
  EXPECT_THAT(backend.notifications(), ::testing::IsEmpty());

  // The timer thread sleeps six hours before its first check, which is a periodic one.
  auto timer_sleeps = [&] {
    std::size_t n = 0;
    for (const auto& c : backend.calls_named("sleep_for")) n += c.detail == "21600000ms";
    return n;
  };
  for (int i = 0; i < 10000 && timer_sleeps() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(timer_sleeps(), 1u);
  EXPECT_EQ(backend.queued_async_tasks(), 0u);
  backend.advance(UPDATE_CHECK_INTERVAL);
  for (int i = 0; i < 10000 && backend.queued_async_tasks() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(backend.run_async_tasks(), 1u);
  EXPECT_THAT(backend.notifications(), ::testing::ElementsAre(::testing::Pair("QORVA updated", ::testing::_)));
}

}  // namespace
}  // namespace qorva
