// Installing archives over a bundle: the happy path, hostile archives, bundles that may not be
// replaced, concurrent installs and installs killed part-way. After every case the bundle is
// either the whole old one or the whole new one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/updater/updater.hpp"
#include "support.hpp"

namespace qorva::updater {
namespace {

using namespace testing;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = tmp_.path() / "home" / "app";
    old_ = bundle_members("0.7.0");
    new_ = bundle_members("0.8.0");
    make_bundle(bundle_, old_);
    archive_ = tmp_.path() / "update.tar.gz";
    write_archive(archive_, new_);
  }
  Snapshot current() { return snapshot(bundle_); }
  // Nothing but the bundle and the install lock next to it: no staging folder is left.
  void expect_no_leftovers() {
    EXPECT_TRUE(entries_starting_with(bundle_.parent_path(), ".app.staging-").empty());
  }

  TempDir tmp_;
  fs::path bundle_;
  fs::path archive_;
  std::vector<Member> old_;
  std::vector<Member> new_;
};

TEST_F(InstallTest, ReplacesTheWholeBundle) {
  write_file(bundle_ / "only-in-old", "stale");
  const auto r = install_archive(archive_, bundle_);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(current(), expected_snapshot(new_));
  expect_no_leftovers();
  // A second install of the same archive works the same way.
  ASSERT_TRUE(install_archive(archive_, bundle_).has_value());
  EXPECT_EQ(current(), expected_snapshot(new_));
}

TEST_F(InstallTest, AcceptsDotSlashNamesAndAReachedThroughSymlinkBundle) {
  std::vector<Member> dotted = {dir("."), file("./.qorva-bundle", ""),
                                file("./qorva", "new", 0755), dir("./sub/"),
                                file("./sub//x", "x"), symlink("./sub/up", "../qorva"),
                                hardlink("sub/same", "./sub/x")};
  write_archive(archive_, dotted);
  const fs::path link = tmp_.path() / "link-to-app";
  fs::create_directory_symlink(bundle_, link);
  const auto r = install_archive(archive_, link);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(current(), (Snapshot{{".qorva-bundle", "file:"},
                                 {"qorva", "exe:new"},
                                 {"sub", "dir"},
                                 {"sub/x", "file:x"},
                                 {"sub/same", "file:x"},
                                 {"sub/up", "link:../qorva"}}));
}

TEST_F(InstallTest, RefusesHostileOrIncompleteArchives) {
  const auto base = [&](std::vector<Member> extra) {
    std::vector<Member> m = new_;
    m.insert(m.end(), extra.begin(), extra.end());
    return m;
  };
  Member fifo = file("pipe", "");
  fifo.kind = Member::Kind::Fifo;
  Member device = file("null", "");
  device.kind = Member::Kind::CharDevice;
  const fs::path outside = tmp_.path() / "home" / "escaped";
  struct Case {
    const char* what;
    std::vector<Member> members;
  };
  const std::vector<Case> cases = {
      {"dot-dot path", base({file("../escaped", "x")})},
      {"dot-dot inside a path", base({file("lib/../../escaped", "x")})},
      {"absolute path", base({file(outside.string(), "x")})},
      {"absolute symlink", base({symlink("etc", "/etc")})},
      {"symlink climbing out", base({symlink("lib/out", "../../escaped")})},
      {"symlink climbing out at top", base({symlink("out", "..")})},
      {"symlink climbing after descending", base({symlink("out", "share/lib/../..")})},
      {"empty symlink", base({symlink("empty", "")})},
      {"write through a symlink", base({symlink("lnk", "lib"), file("lnk/evil", "x")})},
      {"hard link outside", base({hardlink("passwd", "../escaped")})},
      {"absolute hard link", base({hardlink("passwd", "/etc/passwd")})},
      {"fifo", base({fifo})},
      {"device", base({device})},
      {"no marker", {file("qorva", "x", 0755)}},
      {"marker is a folder", {dir(".qorva-bundle"), file("qorva", "x", 0755)}},
      {"no executable", {file(".qorva-bundle", "")}},
      {"executable not executable", {file(".qorva-bundle", ""), file("qorva", "x", 0644)}},
      {"executable is a symlink", {file(".qorva-bundle", ""), file("real", "x", 0755),
                                   symlink("qorva", "real")}},
      {"executable only in a subfolder", {dir("app"), file("app/.qorva-bundle", ""),
                                          file("app/qorva", "x", 0755)}},
      {"empty archive", {}},
  };
  write_file(outside, "untouched");
  for (const auto& c : cases) {
    write_archive(archive_, c.members);
    const auto r = install_archive(archive_, bundle_);
    EXPECT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(current(), expected_snapshot(old_)) << c.what;
    EXPECT_EQ(read_file(outside), "untouched") << c.what;
    expect_no_leftovers();
  }
  // Not an archive at all, or a damaged one.
  write_file(archive_, "this is not a tar.gz");
  EXPECT_FALSE(install_archive(archive_, bundle_).has_value());
  write_archive(archive_, new_);
  std::string cut = read_file(archive_);
  write_file(archive_, cut.substr(0, cut.size() / 2));
  EXPECT_FALSE(install_archive(archive_, bundle_).has_value());
  EXPECT_EQ(current(), expected_snapshot(old_));
  expect_no_leftovers();
}

TEST_F(InstallTest, RefusesFoldersThatAreNotInstalledBundles) {
  // A build tree or a system-wide install: no marker.
  fs::remove(bundle_ / ".qorva-bundle");
  auto r = install_archive(archive_, bundle_);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find(".qorva-bundle"), std::string::npos) << r.error().message;
  Snapshot without_marker = expected_snapshot(old_);
  without_marker.erase(".qorva-bundle");
  EXPECT_EQ(current(), without_marker);
  EXPECT_TRUE(entries_starting_with(bundle_.parent_path(), ".app.").empty());

  EXPECT_FALSE(install_archive(archive_, tmp_.path() / "missing").has_value());
  EXPECT_FALSE(install_archive(archive_, "/").has_value());
  EXPECT_FALSE(install_archive(archive_, "").has_value());
  EXPECT_FALSE(install_archive(tmp_.path() / "no-such.tar.gz", bundle_).has_value());
}

// Root may write anywhere, so the unwritable case runs the install in a child process that has
// dropped to the unprivileged user "nobody", for whom the root-owned bundle and its parent
// (mode 0755) are read-only, exactly like a program installed where its user cannot write.
TEST_F(InstallTest, RefusesABundleItsUserCannotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  fs::permissions(tmp_.path() / "home", fs::perms(0755));
  fs::permissions(archive_, fs::perms(0644));
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string out;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      out = "cannot drop privileges";
    } else {
      const auto r = install_archive(archive_, bundle_);
      out = r ? "installed" : "error:" + r.error().message;
    }
    (void)!::write(pipe_fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) result.append(buf, n);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(result.starts_with("error:")) << result;
  EXPECT_NE(result.find("not writable"), std::string::npos) << result;
  EXPECT_EQ(current(), expected_snapshot(old_));
  // Nothing was written next to the bundle either: no lock file, no staging folder.
  EXPECT_TRUE(entries_starting_with(bundle_.parent_path(), ".app.").empty());
}

TEST_F(InstallTest, RemovesStagingFoldersLeftByAKilledInstall) {
  fs::create_directories(bundle_.parent_path() / ".app.staging-AbC123" / "half");
  write_file(bundle_.parent_path() / ".app.staging-AbC123" / "half" / "file", "partial");
  fs::create_directories(bundle_.parent_path() / ".app.staging-zzzzzz");
  fs::create_directories(bundle_.parent_path() / "other");
  ASSERT_TRUE(install_archive(archive_, bundle_).has_value());
  expect_no_leftovers();
  EXPECT_TRUE(fs::exists(bundle_.parent_path() / "other"));
  EXPECT_EQ(current(), expected_snapshot(new_));
}

TEST_F(InstallTest, ConcurrentInstallsAreSerialized) {
  const fs::path archive_b = tmp_.path() / "update-b.tar.gz";
  const auto members_b = bundle_members("0.9.0");
  write_archive(archive_b, members_b);
  std::expected<void, UpdaterError> ra, rb;
  for (int round = 0; round < 3; ++round) {
    std::thread a([&] { ra = install_archive(archive_, bundle_); });
    std::thread b([&] { rb = install_archive(archive_b, bundle_); });
    a.join();
    b.join();
    ASSERT_TRUE(ra.has_value()) << ra.error().message;
    ASSERT_TRUE(rb.has_value()) << rb.error().message;
    const Snapshot now = current();
    EXPECT_TRUE(now == expected_snapshot(new_) || now == expected_snapshot(members_b));
    expect_no_leftovers();
  }
}

// Another process installing holds an flock on the lock file next to the bundle (an flock taken
// through another open file conflicts even within one process, so the test plays that process).
TEST_F(InstallTest, WaitsWhileAnotherProcessInstalls) {
  const fs::path lock_path = bundle_.parent_path() / ".app.update-lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::atomic<bool> done{false};
  std::expected<void, UpdaterError> r;
  std::thread installer([&] {
    r = install_archive(archive_, bundle_);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(done);
  EXPECT_EQ(current(), expected_snapshot(old_));
  ::flock(lock, LOCK_UN);
  ::close(lock);
  installer.join();
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(current(), expected_snapshot(new_));
}

// The install runs in a child process killed at increasing moments; whatever the moment, the
// bundle is whole (old or new), and the next install cleans up and succeeds.
TEST_F(InstallTest, AKilledInstallLeavesAWholeBundle) {
  std::vector<Member> big = bundle_members("1.0.0");
  for (int i = 0; i < 40; ++i) {
    big.push_back(file("data/f" + std::to_string(i), std::string(64 * 1024, static_cast<char>('a' + i % 26))));
  }
  big.insert(big.begin() + 2, dir("data"));
  write_archive(archive_, big);
  const Snapshot old_snap = expected_snapshot(old_);
  const Snapshot new_snap = expected_snapshot(big);
  for (int delay_us : {0, 200, 1000, 3000, 6000, 10000, 20000, 40000, 80000}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const auto r = install_archive(archive_, bundle_);
      ::_exit(r ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const Snapshot now = current();
    const bool is_old = now == old_snap;
    const bool is_new = now == new_snap;
    EXPECT_TRUE(is_old || is_new) << "killed after " << delay_us << " us";
    if (is_new) {  // start the next round from the old bundle again
      fs::remove_all(bundle_);
      make_bundle(bundle_, old_);
    }
  }
  ASSERT_TRUE(install_archive(archive_, bundle_).has_value());
  EXPECT_EQ(current(), new_snap);
  expect_no_leftovers();
}

}  // namespace
}  // namespace qorva::updater
