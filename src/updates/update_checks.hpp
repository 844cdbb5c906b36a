// Update checks: one check asks the self-updater whether the release manifest offers a newer
// version, installs it when it does, tells the user what happened (depending on what started the
// check) and relaunches the program.
//
// Threads: spawn_update_check may be called from any thread and returns at once; the check itself
// runs as a task on the shell's asynchronous runtime and posts its notifications from there, never
// from the main thread. run_update_timer_loop is the body of a detached thread of its own.
// Checks share nothing and keep nothing from one run to the next; several may run at once.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/platform.hpp"

namespace qorva {

// What started a check. One byte with fixed values.
enum class UpdateTrigger : std::uint8_t {
  Startup = 0,      // once per run, by setup: no notification at all; relaunch after installing
  Periodic = 1,     // every UPDATE_CHECK_INTERVAL: only "QORVA updated"; no relaunch
  UserRequest = 2,  // the page asked: every outcome but a failure to build the updater; relaunch
};

// Sleep of the update-timer thread before each periodic check.
inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{21600};
// Bound of the release-manifest request, given to the updater before it is built.
inline constexpr std::chrono::seconds UPDATE_TIMEOUT{60};

// Starts one check as a task on the asynchronous runtime and returns at once. The task owns
// `app`; nothing records that it runs, so nothing keeps another check from starting meanwhile.
void spawn_update_check(platform::AppHandle app, UpdateTrigger trigger);

// The update-timer thread: sleeps UPDATE_CHECK_INTERVAL, then spawns a periodic check without
// waiting for it, for ever. The first periodic check starts one interval after the thread.
[[noreturn]] void run_update_timer_loop(platform::AppHandle app);

// One check, from building the updater to its last step. Returns when the check ends; after a
// successful installation it relaunches the program (and does not return) unless the check is
// periodic.
void run_update_check(platform::AppHandle app, UpdateTrigger trigger);

}  // namespace qorva
