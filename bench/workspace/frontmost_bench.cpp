// Times frontmost_app_name() on the GTK main thread: the first call (the installed applications
// are read then) and the median and worst of the calls after it. Prints, never judges.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/gtk/workspace.hpp"

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (rounds < 1) rounds = 1;
  gtk_init();
  using clock = std::chrono::steady_clock;
  auto micros = [](clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };

  auto t0 = clock::now();
  auto first = qorva::platform::gtk::frontmost_app_name();
  double first_us = micros(clock::now() - t0);

  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    auto t = clock::now();
    auto name = qorva::platform::gtk::frontmost_app_name();
    times.push_back(micros(clock::now() - t));
    if (name != first) std::printf("the answer changed during the run\n");
  }
  std::sort(times.begin(), times.end());
  std::printf("frontmost application: %s\n", first ? first->c_str() : "(none)");
  std::printf("first query: %.1f us (reads the installed applications)\n", first_us);
  std::printf("later queries (%d): median %.1f us, worst %.1f us (goal: well under 1000 us)\n", rounds,
              times[times.size() / 2], times.back());
  return 0;
}
