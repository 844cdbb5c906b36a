#include "platform/gtk/download_files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/backend_common/download_names.hpp"

namespace qorva::platform::gtk {
namespace fs = std::filesystem;
namespace {

constexpr unsigned kMaxNumbered = 1000;  // "name (999)" is the last name tried
constexpr int kMaxTempTries = 100;

std::unexpected<Error> errno_error(const std::string& what) {
  return make_error(what + ": " + std::strerror(errno));
}

// The folder, opened to make and rename files in it (it may be a link, as a Downloads folder
// moved to another disk often is).
class Folder {
 public:
  explicit Folder(const fs::path& path) : fd_(::open(path.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC)) {}
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Renames `from` to `to` within the folder, failing with EEXIST when `to` exists. File systems
// without RENAME_NOREPLACE get a hard link and an unlink, which cannot replace either.
int rename_no_replace(int dir, const char* from, const char* to) {
  if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (::linkat(dir, from, dir, to, 0) != 0) return -1;
  ::unlinkat(dir, from, 0);
  return 0;
}

}  // namespace

Result<fs::path> downloads_folder() {
  const fs::path home = g_get_home_dir();
  std::error_code ec;
  fs::path folder;
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      xdg != nullptr && *xdg == '/' && !fs::equivalent(xdg, home, ec)) {
    folder = xdg;
  } else {
    folder = home / "Downloads";
  }
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return errno_error("cannot make " + folder.string());
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno_error("cannot read " + folder.string());
  if (!S_ISDIR(st.st_mode)) return make_error(folder.string() + " is not a folder");
  return folder;
}

Result<fs::path> make_download_file(const fs::path& folder) {
  Folder dir(folder);
  if (dir.fd() < 0) return errno_error("cannot open " + folder.string());
  std::random_device random;
  for (int i = 0; i < kMaxTempTries; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, ".download-%08x%08x.part", random(), random());
    int fd = ::openat(dir.fd(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return folder / name;
    }
    if (errno != EEXIST) return errno_error("cannot make a file in " + folder.string());
  }
  return make_error("cannot find a free temporary name in " + folder.string());
}

Result<fs::path> keep_download_file(const fs::path& folder, const fs::path& temp, const std::string& name) {
  Folder dir(folder);
  if (dir.fd() < 0) return errno_error("cannot open " + folder.string());
  const std::string from = temp.filename().string();
  for (unsigned n = 0; n < kMaxNumbered; ++n) {
    const std::string candidate = numbered_download_name(name, n);
    if (rename_no_replace(dir.fd(), from.c_str(), candidate.c_str()) == 0) return folder / candidate;
    if (errno != EEXIST) return errno_error("cannot name the download " + candidate);
  }
  return make_error("every name for " + name + " up to (" + std::to_string(kMaxNumbered - 1) + ") is taken");
}

}  // namespace qorva::platform::gtk
