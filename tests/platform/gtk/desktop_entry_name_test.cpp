#include "platform/gtk/desktop_entry_name.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qorva::platform::gtk::desktop_entry_name;

// A private set of installed applications and a German user, in place before GIO first reads
// the environment (it keeps the data folders it finds then).
class InstalledApps {
 public:
  InstalledApps() {
    std::string tmpl = (fs::temp_directory_path() / "qorva-desktop-entries-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    fs::create_directories(root_ / "system" / "applications");
    fs::create_directories(root_ / "home" / "applications");
    write("org.example.Editor.desktop", "Name=Text Editor\nName[de]=Texteditor\n");
    write("other-editor.desktop", "Name=Other Editor\nStartupWMClass=org.example.Editor\n");
    write("chat-client.desktop", "Name=Chatter Box\nStartupWMClass=ChatWin\n");
    write("viewer.desktop", "Name=Viewer\n");
    setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
    setenv("LANGUAGE", "de", 1);
  }
  ~InstalledApps() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  void write(const std::string& id, const std::string& keys) {
    std::ofstream(root_ / "system" / "applications" / id)
        << "[Desktop Entry]\nType=Application\nExec=true\n" << keys;
  }
  fs::path root_;
};

const InstalledApps installed_apps;

TEST(DesktopEntryName, FoundByIdThenStartupClassThenLowerCaseId) {
  struct Case {
    std::string key;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"org.example.Editor", "Texteditor"},  // the id wins over another entry's StartupWMClass; localized
      {"chat-client", "Chatter Box"},
      {"ChatWin", "Chatter Box"},  // StartupWMClass
      {"Viewer", "Viewer"},        // X11 classes are often the id capitalized
      {"chatwin", std::nullopt},   // StartupWMClass is compared exactly
      {"org.example", std::nullopt},
      {"unknown.App", std::nullopt},
      {"", std::nullopt},
      {"../applications/viewer", std::nullopt},
      {"/viewer", std::nullopt},
      {std::string("viewer\0x", 8), std::nullopt},
      {"\xff\xfe", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_entry_name(c.key), c.name) << c.key;
    EXPECT_EQ(desktop_entry_name(c.key), c.name) << c.key << " (asked again)";
  }
}

}  // namespace
