// The folders of the web data are closed to other accounts: made so, or closed when an earlier
// version left them open, without losing what they hold; refused, untouched, when a link, a file
// or another account's folder is in the way.
#include "platform/gtk/private_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using qorva::platform::gtk::make_private_folder;

namespace {

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PrivateFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = ::umask(022);  // the usual one, under which new folders are open to everyone
    char tmpl[] = "/tmp/qorva-private-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    ::umask(old_umask_);
  }

  fs::path dir_;
  mode_t old_umask_ = 0;
};

TEST_F(PrivateFoldersTest, TheFolderEndsUpTheOwnersAloneWhateverItWasAndKeepsWhatItHolds) {
  struct Case {
    const char* name;
    std::optional<mode_t> earlier;  // the mode an earlier run left it with; none: missing
  };
  const Case cases[] = {
      {"missing", std::nullopt},
      {"open to everyone", 0755},
      {"shared with the group", 02775},
      {"not writable by its owner", 0500},
      {"already private", 0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / c.name;
    if (c.earlier) {
      fs::create_directory(folder);
      std::ofstream(folder / "cookies.sqlite") << "signed in";
      ::chmod((folder / "cookies.sqlite").c_str(), 0644);
      ::chmod(folder.c_str(), *c.earlier);
    }
    EXPECT_TRUE(make_private_folder(folder));
    EXPECT_EQ(mode_of(folder), 0700u);
    if (c.earlier) {
      EXPECT_EQ(read_text(folder / "cookies.sqlite"), "signed in");
      EXPECT_EQ(mode_of(folder / "cookies.sqlite"), 0644u);  // out of reach through the folder
    }
  }
}

TEST_F(PrivateFoldersTest, MissingFoldersAboveAreMadePrivateAndExistingOnesLeftAlone) {
  const fs::path data_home = dir_ / "home" / ".local" / "share";
  const fs::path folder = data_home / "com.qorva.hq" / "WebKit";
  EXPECT_TRUE(make_private_folder(folder));
  for (const fs::path& p : {dir_ / "home", dir_ / "home" / ".local", data_home, data_home / "com.qorva.hq", folder}) {
    EXPECT_EQ(mode_of(p), 0700u) << p;
  }
  EXPECT_EQ(mode_of(dir_), 0755u);
}

TEST_F(PrivateFoldersTest, ALinkOrAFileInTheWayIsRefusedAndLeftAsItWas) {
  // What a link may point at: a folder open to all, with something in it.
  const fs::path target = dir_ / "elsewhere";
  fs::create_directory(target);
  std::ofstream(target / "theirs") << "kept";
  ::chmod(target.c_str(), 0755);
  const fs::path file = dir_ / "a-file";
  std::ofstream(file) << "not a folder";
  ::chmod(file.c_str(), 0644);
  fs::create_directory_symlink(target, dir_ / "linked");
  fs::create_directory_symlink(dir_ / "nowhere", dir_ / "dangling");
  fs::create_symlink(file, dir_ / "linked-file");

  struct Case {
    fs::path folder;
    const char* why;
  };
  const Case cases[] = {
      {dir_ / "linked", "symbolic link"},
      {dir_ / "dangling", "symbolic link"},
      {dir_ / "linked-file", "symbolic link"},
      {file, "not a folder"},
      {dir_ / "dangling" / "below", "symbolic link"},  // a link where a missing folder above goes
      {dir_ / "a-file" / "below", "Not a directory"},  // a file above
      {fs::path("relative") / "folder", "not an absolute"},
      {dir_ / "linked" / ".." / "linked", "\"..\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    auto made = make_private_folder(c.folder);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().message.find(c.why), std::string::npos) << made.error().message;
  }
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_EQ(read_text(target / "theirs"), "kept");
  EXPECT_FALSE(fs::exists(target / "WebKit"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "linked"));
  EXPECT_EQ(mode_of(file), 0644u);
  EXPECT_EQ(read_text(file), "not a folder");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(PrivateFoldersTest, AFolderOfAnotherAccountIsRefusedAndLeftAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account takes root";
  const fs::path folder = dir_ / "theirs";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);  // nobody's
  auto made = make_private_folder(folder);
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().message.find("another account"), std::string::npos) << made.error().message;
  EXPECT_EQ(mode_of(folder), 0755u);
}

TEST_F(PrivateFoldersTest, EveryFolderOrTheFirstRefusal) {
  fs::create_directory_symlink(dir_, dir_ / "linked");
  auto made = qorva::platform::gtk::make_private_folders({dir_ / "data", dir_ / "linked", dir_ / "cache"});
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().message.find((dir_ / "linked").string()), std::string::npos) << made.error().message;
  EXPECT_EQ(mode_of(dir_ / "data"), 0700u);
  EXPECT_FALSE(fs::exists(dir_ / "cache"));
  EXPECT_TRUE(qorva::platform::gtk::make_private_folders({dir_ / "data", dir_ / "cache"}));
}

}  // namespace
