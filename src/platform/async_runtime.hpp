// The asynchronous task runtime that both backends hand spawn_async_task to.
//
// One process-wide pool of at most ASYNC_RUNTIME_MAX_WORKERS worker threads, created on first
// use: a task starts on an idle worker, or on a new one while the pool is below its limit;
// beyond that it waits in a queue and the tasks start in the order they were queued, each as soon
// as a worker is free. Idle workers stay for the rest of the run and take the next tasks.
//
// A task is detached: nobody waits for it and nothing cancels it. Tasks may block for a long time
// (an update download) or for good (a relaunch that waits for the event loop to end); a worker
// that never comes back is lost to the pool, which is fine when the process is ending anyway.
//
// A task that throws has its exception dropped; it never reaches the worker's caller.
#pragma once

#include <cstddef>
#include <functional>

namespace qorva::platform {

// The most worker threads the runtime ever starts.
inline constexpr std::size_t ASYNC_RUNTIME_MAX_WORKERS = 8;

// Queues `task` on the runtime; it starts on an idle or a new worker thread, or, when all
// ASYNC_RUNTIME_MAX_WORKERS are busy, once a worker is free and every task queued before it has
// started. Returns false only when no worker exists and none can be started (the task is dropped).
bool spawn_on_async_runtime(std::function<void()> task);

// Workers started so far (for tests and figures).
std::size_t async_runtime_worker_count();

}  // namespace qorva::platform
