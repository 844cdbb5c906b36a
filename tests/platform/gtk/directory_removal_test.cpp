// Removal of the network cache folder: cheap for the caller, complete in the background, and
// confined to the folder it was given.
#include "platform/gtk/directory_removal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using qorva::platform::gtk::parked_name_prefix;
using qorva::platform::gtk::remove_tree_in_background;
using qorva::platform::gtk::remove_tree_parking_as;

namespace {

class DirectoryRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorva-removal-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    webkit_ = root_ / "com.qorva.hq" / "WebKit";
    fs::create_directories(webkit_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  // Names in WebKit/ that a removal parked aside and has not finished deleting.
  std::vector<std::string> parked() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(webkit_)) {
      if (e.path().filename().string().starts_with(parked_name_prefix("NetworkCache"))) {
        names.push_back(e.path().filename().string());
      }
    }
    return names;
  }

  // The background deletion finishes within a bounded time.
  void expect_no_parked_tree_soon() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!parked().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(parked().empty());
  }

  fs::path root_;
  fs::path webkit_;
};

TEST_F(DirectoryRemovalTest, RemovesTheTreeAndLeavesItsNeighbours) {
  fs::path cache = webkit_ / "NetworkCache";
  for (int i = 0; i < 200; ++i) write(cache / "WebKitCache" / "Records" / std::to_string(i % 7) / std::to_string(i));
  write(webkit_ / "Sibling" / "keep");
  write(webkit_.parent_path() / "keep");

  EXPECT_FALSE(remove_tree_in_background(cache));
  // Gone under its name at once, whatever the background thread still has to do.
  EXPECT_FALSE(fs::exists(cache));
  expect_no_parked_tree_soon();
  EXPECT_TRUE(fs::exists(webkit_ / "Sibling" / "keep"));
  EXPECT_TRUE(fs::exists(webkit_.parent_path() / "keep"));
}

TEST_F(DirectoryRemovalTest, AMissingFolderIsAnErrorAndChangesNothing) {
  write(webkit_ / "Sibling" / "keep");
  EXPECT_TRUE(remove_tree_in_background(webkit_ / "NetworkCache"));
  EXPECT_TRUE(fs::exists(webkit_ / "Sibling" / "keep"));
}

TEST_F(DirectoryRemovalTest, ALinkIsRemovedWithoutTouchingWhatItPointsTo) {
  fs::path elsewhere = root_ / "elsewhere";
  write(elsewhere / "precious");
  fs::create_directory_symlink(elsewhere, webkit_ / "NetworkCache");

  EXPECT_FALSE(remove_tree_in_background(webkit_ / "NetworkCache"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(webkit_ / "NetworkCache")));
  EXPECT_TRUE(fs::exists(elsewhere / "precious"));
}

TEST_F(DirectoryRemovalTest, TreesLeftAsideByAnEarlierRunAreDeletedToo) {
  // An earlier run was ended while it deleted its parked copy.
  fs::path leftover = webkit_ / (parked_name_prefix("NetworkCache") + "999999-0");
  write(leftover / "WebKitCache" / "old");
  write(webkit_ / "NetworkCache" / "new");

  EXPECT_FALSE(remove_tree_in_background(webkit_ / "NetworkCache"));
  expect_no_parked_tree_soon();
  EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(DirectoryRemovalTest, AFreshFolderOfTheSameNameIsNotTouched) {
  // The web view makes a new cache folder as soon as the old one is out of the way.
  for (int i = 0; i < 500; ++i) write(webkit_ / "NetworkCache" / "old" / std::to_string(i));
  EXPECT_FALSE(remove_tree_in_background(webkit_ / "NetworkCache"));
  write(webkit_ / "NetworkCache" / "WebKitCache" / "fresh");
  expect_no_parked_tree_soon();
  EXPECT_TRUE(fs::exists(webkit_ / "NetworkCache" / "WebKitCache" / "fresh"));
  EXPECT_FALSE(fs::exists(webkit_ / "NetworkCache" / "old"));
}

TEST_F(DirectoryRemovalTest, WithoutTheRenameTheTreeIsDeletedWhereItIs) {
  // The parking name is taken by a folder that is not empty, so the rename fails.
  fs::path cache = webkit_ / "NetworkCache";
  for (int i = 0; i < 50; ++i) write(cache / "WebKitCache" / std::to_string(i));
  fs::path taken = webkit_ / "Taken";
  write(taken / "keep");

  EXPECT_FALSE(remove_tree_parking_as(cache, taken));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::exists(cache) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(fs::exists(taken / "keep"));
}

}  // namespace
