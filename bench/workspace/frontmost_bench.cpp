// Times the workspace's frontmost-application query on the GTK main thread, on the desktop GTK
// opens: an X11 window manager's active window, a wlroots compositor's toplevel list or KWin's
// window list kept on the main thread, or what a script in KWin last reported over the bus. Prints the first answered query (the installed applications are read then) and
// the median and worst of the queries after it; never judges.
// Run: bench/workspace/frontmost_bench.py (gives it a desktop with windows, X11 and/or sway).
// Alone: frontmost_bench [ROUNDS], on the desktop of $DISPLAY / $WAYLAND_DISPLAY.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/wayland_toplevels.hpp"
#include "platform/gtk/workspace.hpp"

namespace {

using qorva::platform::gtk::FrontmostApp;
using qorva::platform::toplevels::FrontmostSource;

const char* source_name(FrontmostSource source) {
  switch (source) {
    case FrontmostSource::x11_active_window: return "X11 active window";
    case FrontmostSource::wlr_foreign_toplevel: return "wlroots foreign-toplevel list";
    case FrontmostSource::plasma_window_management: return "KWin's window list";
    case FrontmostSource::kwin_script: return "KWin script";
    case FrontmostSource::none: break;
  }
  return "none";
}

// The query as the GTK backend answers it on the main thread.
std::optional<std::string> query(const FrontmostApp& app) {
  if (app.source() == FrontmostSource::x11_active_window) return qorva::platform::gtk::frontmost_app_name();
  return app.wayland_frontmost_app_name();
}

// One pass of the main loop without blocking: on Wayland it dispatches the compositor's events
// into the kept list, as the program's main loop does between queries.
void run_main_loop_once() { g_main_context_iteration(nullptr, FALSE); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (rounds < 1) rounds = 1;
  gtk_init();
  using clock = std::chrono::steady_clock;
  auto micros = [](clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };

  // The session bus, as the program has it (KWin is looked for there); a name of the bench's own
  // for its script, so a running program keeps its own.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  auto start0 = clock::now();
  FrontmostApp app = FrontmostApp::start(gdk_display_get_default(), bus, "com.qorva.hq.bench");
  double start_us = micros(clock::now() - start0);
  std::printf("source: %s (chosen at start in %.1f us)\n", source_name(app.source()), start_us);

  // The Wayland list fills as the main loop dispatches the compositor's first events: ask until
  // an answer comes (at most 5 s), timing the first call that gives one.
  std::optional<std::string> first;
  double first_us = 0;
  auto asking = clock::now();
  auto give_up = asking + std::chrono::seconds(5);
  for (;;) {
    auto t = clock::now();
    first = query(app);
    first_us = micros(clock::now() - t);
    if (first || clock::now() > give_up) break;
    run_main_loop_once();
    g_usleep(1000);
  }
  double answered_ms = micros(clock::now() - asking) / 1000.0;

  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(rounds));
  int changed = 0;
  for (int i = 0; i < rounds; ++i) {
    run_main_loop_once();
    auto t = clock::now();
    auto name = query(app);
    times.push_back(micros(clock::now() - t));
    if (name != first) ++changed;
  }
  std::sort(times.begin(), times.end());
  std::printf("frontmost application: %s\n", first ? first->c_str() : "(none)");
  if (changed > 0) std::printf("the answer changed in %d of the queries\n", changed);
  std::printf("first answered query: %.1f us (reads the installed applications), %.1f ms after start\n",
              first_us, answered_ms);
  std::printf("later queries (%d): median %.2f us, worst %.1f us (goal: well under 1000 us)\n", rounds,
              times[times.size() / 2], times.back());
  app.stop();  // takes a script out of KWin again
  app.wait_for_stop();
  return 0;
}
