#include "platform/gtk/private_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qorva::platform::gtk {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kPrivate = 0700;

// An open folder, closed with its holder.
class OpenFolder {
 public:
  explicit OpenFolder(int fd) : fd_(fd) {}
  OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFolder& operator=(OpenFolder&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<Error> refuse(const fs::path& path, const std::string& why) {
  return make_error(path.string() + ": " + why);
}

std::unexpected<Error> refuse_errno(const fs::path& path, int err) { return refuse(path, std::strerror(err)); }

// Makes (when missing) and opens the folder `name` inside `parent` without following a link at
// `name`; it must be this account's. `path` names it in errors.
std::expected<OpenFolder, Error> make_and_open(const OpenFolder& parent, const fs::path& name,
                                               const fs::path& path) {
  if (::mkdirat(parent.fd(), name.c_str(), kPrivate) != 0 && errno != EEXIST) return refuse_errno(path, errno);
  OpenFolder folder(::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd() < 0) {
    const int err = errno;
    // Linux says ENOTDIR for a link as for a file; the link is what the user needs to hear of.
    struct stat st {};
    if (::fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return refuse(path, "a symbolic link is in the place of the folder");
    }
    if (err == ENOTDIR) return refuse(path, "something that is not a folder is in the way");
    return refuse_errno(path, err);
  }
  struct stat st {};
  if (::fstat(folder.fd(), &st) != 0) return refuse_errno(path, errno);
  if (st.st_uid != ::geteuid()) {
    return refuse(path, "the folder belongs to another account (uid " + std::to_string(st.st_uid) + ")");
  }
  return folder;
}

}  // namespace

VoidResult make_private_folder(const fs::path& folder) {
  if (!folder.is_absolute() || !folder.has_relative_path()) return refuse(folder, "not an absolute folder path");
  for (const fs::path& part : folder.relative_path()) {
    if (part == "." || part == ".." || part.empty()) return refuse(folder, "the path has \".\" or \"..\" in it");
  }
  // The deepest folder above it that exists (found the way any program would, links and all: it
  // and the folders above it are the account's own setup), and the missing ones below it.
  std::vector<fs::path> missing{folder.filename()};
  fs::path top = folder.parent_path();
  for (struct stat st {}; top != top.root_path() && ::stat(top.c_str(), &st) != 0; top = top.parent_path()) {
    if (errno != ENOENT) return refuse_errno(top, errno);
    missing.push_back(top.filename());
  }
  std::expected<OpenFolder, Error> current = OpenFolder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current->fd() < 0) return refuse_errno(top, errno);
  // Each missing folder from the outermost in, made 0700 (the umask may only take bits away), and
  // the folder itself, each opened from the one above it.
  fs::path path = top;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    path /= *it;
    current = make_and_open(*current, *it, path);
    if (!current) return std::unexpected(current.error());
  }
  struct stat st {};
  if (::fstat(current->fd(), &st) != 0) return refuse_errno(folder, errno);
  if ((st.st_mode & 07777) != kPrivate && ::fchmod(current->fd(), kPrivate) != 0) return refuse_errno(folder, errno);
  return {};
}

VoidResult make_private_folders(std::initializer_list<fs::path> folders) {
  for (const fs::path& folder : folders) {
    if (VoidResult made = make_private_folder(folder); !made) return made;
  }
  return {};
}

}  // namespace qorva::platform::gtk
