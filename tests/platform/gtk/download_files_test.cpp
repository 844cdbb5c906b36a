// The files of a download: made new in the Downloads folder, and named at the end without
// replacing any file, a link included.
#include "platform/gtk/download_files.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace qorva::platform::gtk;

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class DownloadFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorva-downloads-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(DownloadFilesTest, MakesANewEmptyHiddenFileEachTime) {
  auto a = make_download_file(dir_);
  auto b = make_download_file(dir_);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  for (const fs::path& p : {*a, *b}) {
    EXPECT_EQ(p.parent_path(), dir_);
    EXPECT_EQ(p.filename().string().front(), '.');
    EXPECT_TRUE(fs::is_regular_file(p));
    EXPECT_EQ(fs::file_size(p), 0u);
  }
  EXPECT_FALSE(make_download_file(dir_ / "missing"));
}

TEST_F(DownloadFilesTest, TakesTheFirstFreeNameAndLeavesEveryOtherFileAsItWas) {
  write_text(dir_ / "report.pdf", "the user's report");
  write_text(dir_ / "report (1).pdf", "the user's other report");
  // A link of that name, even one to nowhere, is a file too: nothing is written through it.
  ASSERT_EQ(::symlink((dir_ / "outside.pdf").c_str(), (dir_ / "report (2).pdf").c_str()), 0);
  auto temp = make_download_file(dir_);
  ASSERT_TRUE(temp);
  write_text(*temp, "downloaded");

  auto kept = keep_download_file(dir_, *temp, "report.pdf");
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(*kept, dir_ / "report (3).pdf");
  EXPECT_EQ(read_text(*kept), "downloaded");
  EXPECT_EQ(read_text(dir_ / "report.pdf"), "the user's report");
  EXPECT_EQ(read_text(dir_ / "report (1).pdf"), "the user's other report");
  EXPECT_TRUE(fs::is_symlink(dir_ / "report (2).pdf"));
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"report.pdf", "report (1).pdf", "report (2).pdf",
                                                   "report (3).pdf"}));  // no temporary file left

  // A free name is taken as it is.
  auto other = make_download_file(dir_);
  ASSERT_TRUE(other);
  auto notes = keep_download_file(dir_, *other, "notes.txt");
  ASSERT_TRUE(notes);
  EXPECT_EQ(*notes, dir_ / "notes.txt");
}

TEST_F(DownloadFilesTest, AMissingTemporaryFileKeepsNothing) {
  write_text(dir_ / "report.pdf", "the user's report");
  EXPECT_FALSE(keep_download_file(dir_, dir_ / ".download-gone.part", "report.pdf"));
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"report.pdf"});
}

// The Downloads folder: the XDG one, else "Downloads" in the home folder, never the home folder.
TEST_F(DownloadFilesTest, FindsTheDownloadsFolderAndNeverTheHomeFolder) {
  const fs::path home = dir_ / "home";
  fs::create_directories(home / ".config");
  g_setenv("HOME", home.c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), TRUE);
  if (g_get_home_dir() != home.string()) GTEST_SKIP() << "the home folder was read before this test";
  const auto folder_for = [&](const char* setting) {
    if (setting != nullptr) {
      write_text(home / ".config" / "user-dirs.dirs", std::string("XDG_DOWNLOAD_DIR=\"") + setting + "\"\n");
    }
    g_reload_user_special_dirs_cache();
    auto folder = downloads_folder();
    EXPECT_TRUE(folder) << (folder ? "" : folder.error().message);
    return folder ? *folder : fs::path();
  };
  EXPECT_EQ(folder_for(nullptr), home / "Downloads");  // none set
  EXPECT_TRUE(fs::is_directory(home / "Downloads"));
  EXPECT_EQ(folder_for("$HOME/"), home / "Downloads");  // set to the home folder: none
  EXPECT_EQ(folder_for("$HOME/Saved"), home / "Saved");
  EXPECT_TRUE(fs::is_directory(home / "Saved"));
  // A file where the folder should be is refused.
  write_text(home / "NotAFolder", "");
  write_text(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/NotAFolder\"\n");
  g_reload_user_special_dirs_cache();
  EXPECT_FALSE(downloads_folder());
}

}  // namespace
