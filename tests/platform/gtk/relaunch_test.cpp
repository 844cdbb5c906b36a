// A relaunch whose new image cannot be started ends the process with the restart status and says
// why, instead of going on as the old program.
#include "platform/gtk/relaunch.hpp"

#include <gtest/gtest.h>

namespace {

using qorva::platform::gtk::relaunch;
using qorva::platform::gtk::RESTART_EXIT_CODE;

TEST(RelaunchDeathTest, AnImageThatCannotStartEndsTheProcess) {
  const int status = RESTART_EXIT_CODE & 0xff;
  EXPECT_EXIT(relaunch(nullptr, "com.qorva.hq", "/nonexistent/qorva"), ::testing::ExitedWithCode(status),
              "cannot start /nonexistent/qorva again: No such file or directory");
  EXPECT_EXIT(relaunch(nullptr, "com.qorva.hq", {}), ::testing::ExitedWithCode(status),
              "cannot start the program again: its executable is not known");
}

}  // namespace
