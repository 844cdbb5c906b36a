// The asynchronous task runtime that both backends hand spawn_async_task to.
//
// One process-wide pool of worker threads, created on first use. A task is detached: nobody
// waits for it and nothing cancels it. Tasks may block for a long time (an update download) or
// for good (a relaunch that waits for the event loop to end), so the pool never makes a task
// wait behind a busy worker: when no worker is idle it starts another one. Idle workers stay
// for the rest of the run and take the next tasks.
//
// A task that throws has its exception dropped; it never reaches the worker's caller.
#pragma once

#include <cstddef>
#include <functional>

namespace qorva::platform {

// Queues `task` on the runtime; it starts at once on an idle or a new worker thread.
// Returns false only when no worker exists and none can be started (the task is dropped).
bool spawn_on_async_runtime(std::function<void()> task);

// Workers started so far (for tests and figures).
std::size_t async_runtime_worker_count();

}  // namespace qorva::platform
