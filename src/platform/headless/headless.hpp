// The headless backend: a complete, in-memory implementation of the platform boundary for tests.
//
// It records every operation in the order the program asked for it, keeps the state that the
// operations change (windows, web views, the menu-bar icon, listeners), and lets a test play the
// desktop: fire navigations, new-window requests, run, window, menu and icon events and app
// events, run the main thread's queue, advance a fake clock and script the self-updater.
//
// The main thread is the thread that started the application (Harness::start or run_event_loop).
// run_on_main_thread only queues; nothing runs until the test drains the queue on the main
// thread. add_child_webview and get_webview_url called from another thread queue their work and
// wait for its answer, as the real backend does. Window, web-view, tray and workspace operations
// called from another thread are refused, as the real backend refuses them, and noted in
// main_thread_violations().
//
// Time is fake: monotonic_now() moves only when the test calls advance(); sleep_for blocks until
// the clock reaches the sleeper's deadline, and wait_until honours deadlines on the fake clock.
//
// Asynchronous tasks are queued by default and run by run_async_tasks() on the calling thread;
// Options::async_on_runtime runs them on the real asynchronous runtime instead.
//
// Its pieces: state.hpp (the state model), recorder.hpp (operations and injected failures),
// fake_clock.hpp, main_thread_queue.hpp, async_tasks.hpp, scripted_updater.hpp, options.hpp,
// headless_backend.hpp (the boundary and the events a test fires) and harness.hpp.
#pragma once

#include "platform/headless/harness.hpp"
#include "platform/headless/headless_backend.hpp"
