#include "platform/toplevels/kwin_script.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace qorva::platform::toplevels;

TEST(KWinScript, ReportedWindowKeyPrefersTheDesktopFileName) {
  struct Case {
    const char* desktop_file_name;
    const char* resource_class;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"org.kde.dolphin", "dolphin", "org.kde.dolphin"},
      {"org.kde.dolphin.desktop", "dolphin", "org.kde.dolphin"},
      {"/usr/share/applications/firefox-esr.desktop", "firefox-esr", "firefox-esr"},
      {"", "XqWin", "XqWin"},
      {".desktop", "quill", "quill"},
      {"notes.desktop.bak", "", "notes.desktop.bak"},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kwin_window_key(c.desktop_file_name, c.resource_class), c.expected)
        << c.desktop_file_name << " / " << c.resource_class;
  }
}

TEST(KWinScript, TargetsOnlyWhatABusNameOrPathCanHold) {
  KWinReportTarget target{":1.42", "/com/qorva/hq/ActiveWindow", "com.qorva.hq.ActiveWindow", "Activated"};
  auto script = kwin_active_window_script(target);
  ASSERT_TRUE(script.has_value());
  EXPECT_NE(script->find("service: \":1.42\""), std::string::npos);
  EXPECT_NE(script->find("method: \"Activated\""), std::string::npos);

  // A part that would end its string literal in the script, or an empty one, is refused.
  for (auto broken : {"\":1.42", ":1.42\\", ":1.4\n2", ""}) {
    KWinReportTarget t = target;
    t.service = broken;
    EXPECT_FALSE(kwin_active_window_script(t).has_value()) << broken;
  }
  KWinReportTarget t = target;
  t.method = "Activated\"); evil(\"";
  EXPECT_FALSE(kwin_active_window_script(t).has_value());
}

}  // namespace
