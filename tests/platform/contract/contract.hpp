// The behaviours both backends promise, as one table, and what a backend's runner provides to
// check them: a started application and ways to act on its main thread, off it, and as the
// desktop would (closing a window, opening a link).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace qorva::platform::contract {

class Driver {
 public:
  virtual ~Driver() = default;
  virtual const AppHandle& app() = 0;
  // Runs `f` on the main thread and returns once it has run.
  virtual void on_main(const std::function<void()>& f) = 0;
  // Runs `f` on a thread that is not the main thread while the main thread goes on serving.
  virtual void off_main(const std::function<void()>& f) = 0;
  // Lets the main thread work until `done()` (asked on the main thread) holds; false after ten
  // seconds.
  virtual bool main_until(const std::function<bool()>& done) = 0;
  // The user closes the window with this label (from its title bar), on the main thread.
  virtual void close_window(const std::string& label) = 0;
  // The desktop hands the running program a link, as a second start with a URL does.
  virtual void open_link(const std::string& link) = 0;
};

struct Behaviour {
  const char* name;
  // `label` is unique to the behaviour: runners that share one application between behaviours
  // keep their windows, web views and status items apart with it.
  std::function<void(Driver& driver, const std::string& label)> check;
};

const std::vector<Behaviour>& behaviours();

// Defined by each runner: the driver the next behaviour runs with.
Driver& driver_for_next_behaviour();

class BackendContract : public ::testing::TestWithParam<Behaviour> {};

std::string behaviour_name(const ::testing::TestParamInfo<Behaviour>& info);

}  // namespace qorva::platform::contract
