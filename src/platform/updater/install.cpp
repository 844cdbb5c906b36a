// Installing an archive over the application bundle.
//
// The archive is unpacked into a staging folder next to the bundle (same file system), every
// file is flushed to disk, and then the staging folder and the bundle are exchanged with
// renameat2(RENAME_EXCHANGE): at every moment the bundle's path names either the whole old
// bundle or the whole new one. The old bundle, now at the staging path, is removed afterwards;
// staging folders left by an interrupted install are removed by the next one.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/updater/internal.hpp"

namespace qorva::updater {
namespace detail {
namespace {

namespace fs = std::filesystem;

std::mutex& install_mutex() {
  static std::mutex m;
  return m;
}

struct BundlePaths {
  fs::path bundle;  // canonical
  fs::path parent;
  std::string name;
};

std::string staging_prefix(const BundlePaths& p) { return "." + p.name + ".staging-"; }

[[nodiscard]] std::expected<BundlePaths, UpdaterError> resolve_bundle(const fs::path& bundle_dir) {
  if (bundle_dir.empty()) return fail("no application bundle folder is known");
  std::error_code ec;
  fs::path bundle = fs::canonical(bundle_dir, ec);
  if (ec) return fail("cannot find the application bundle " + bundle_dir.string() + ": " + ec.message());
  if (!fs::is_directory(bundle, ec)) {
    return fail("the application bundle " + bundle.string() + " is not a folder");
  }
  BundlePaths p;
  p.bundle = bundle;
  p.parent = bundle.parent_path();
  p.name = bundle.filename().string();
  if (p.name.empty() || p.parent == bundle) {
    return fail("the application bundle cannot be the root folder");
  }
  return p;
}

[[nodiscard]] std::expected<void, UpdaterError> check_resolved(const BundlePaths& p) {
  struct stat st{};
  const fs::path marker = p.bundle / kBundleMarker;
  if (::lstat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(p.bundle.string() + " is not an installed application bundle (it has no " +
                std::string(kBundleMarker) + " file); it is not updated in place");
  }
  if (::access(p.bundle.c_str(), W_OK | X_OK) != 0) {
    return fail("the application bundle " + p.bundle.string() + " is not writable: " +
                errno_text(errno));
  }
  if (::access(p.parent.c_str(), W_OK | X_OK) != 0) {
    return fail("the folder " + p.parent.string() + " that holds the application bundle is not writable: " +
                errno_text(errno));
  }
  return {};
}

// Serializes installs between threads (mutex) and between processes (flock on a lock file that
// lives next to the bundle and is never removed).
class InstallLock {
 public:
  [[nodiscard]] static std::expected<InstallLock, UpdaterError> acquire(const BundlePaths& p) {
    std::unique_lock guard(install_mutex());
    const fs::path path = p.parent / ("." + p.name + ".update-lock");
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return fail("cannot open the install lock " + path.string() + ": " + errno_text(errno));
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return fail("cannot take the install lock: " + errno_text(errno));
    }
    return InstallLock(std::move(guard), std::move(fd));
  }
  // Closing the descriptor releases the flock; the mutex is released after it.
  ~InstallLock() { fd_ = Fd(); }
  InstallLock(InstallLock&&) = default;

 private:
  InstallLock(std::unique_lock<std::mutex> guard, Fd fd)
      : guard_(std::move(guard)), fd_(std::move(fd)) {}
  std::unique_lock<std::mutex> guard_;
  Fd fd_;
};

void remove_leftover_staging(const BundlePaths& p) {
  std::error_code ec;
  const std::string prefix = staging_prefix(p);
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(p.parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) fs::remove_all(path, ec);
}

// Removes the staging folder unless released.
class StagingGuard {
 public:
  explicit StagingGuard(fs::path path) : path_(std::move(path)) {}
  ~StagingGuard() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;

 private:
  fs::path path_;
};

// An archive member's name as a relative path inside the bundle: "./" prefixes and repeated
// slashes are dropped; absolute names and ".." are refused. The root itself yields "".
[[nodiscard]] std::expected<std::string, UpdaterError> clean_member_name(const char* raw) {
  if (raw == nullptr) return fail("the archive holds a member without a usable name");
  const std::string_view name(raw);
  if (name.empty()) return fail("the archive holds a member with an empty name");
  if (name.front() == '/') return fail("the archive holds an absolute path: " + std::string(name));
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(start, slash - start);
    if (part == "..") return fail("the archive holds a path that leads outside: " + std::string(name));
    if (!part.empty() && part != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(part);
    }
    start = slash + 1;
  }
  return out;
}

// A symbolic link must stay inside the bundle: a relative target whose ".." steps all come
// first and climb no higher than the bundle's top folder. Allowing ".." only at the start
// keeps links that go through other links from reaching out as well.
[[nodiscard]] std::expected<void, UpdaterError> check_symlink_target(const std::string& member,
                                                                     const char* raw_target) {
  const std::string_view target = raw_target != nullptr ? raw_target : "";
  const auto refuse = [&] {
    return fail("the archive holds a symbolic link that points outside: " + member + " -> " +
                std::string(target));
  };
  if (target.empty() || target.front() == '/') return refuse();
  std::size_t depth = static_cast<std::size_t>(std::count(member.begin(), member.end(), '/'));
  bool descended = false;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t slash = target.find('/', start);
    if (slash == std::string_view::npos) slash = target.size();
    const std::string_view part = target.substr(start, slash - start);
    if (part == "..") {
      if (descended || depth == 0) return refuse();
      --depth;
    } else if (!part.empty() && part != ".") {
      descended = true;
    }
    start = slash + 1;
  }
  return {};
}

struct ArchiveReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// libarchive's results: OK and WARN go on; RETRY, FAILED and FATAL stop the install.
bool archive_ok(la_ssize_t r) { return r == ARCHIVE_OK || r == ARCHIVE_WARN; }

[[nodiscard]] std::expected<void, UpdaterError> unpack(int fd, const fs::path& staging) {
  std::unique_ptr<archive, ArchiveReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, ArchiveWriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return fail("the archive library could not be initialised");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Member names are checked and anchored under the staging folder's absolute path below, so
  // NOABSOLUTEPATHS (which would refuse that anchored path) is replaced by our own check; the
  // library still refuses ".." and writing through any symbolic link. Without
  // ARCHIVE_EXTRACT_PERM/OWNER, set-id bits are dropped and files belong to the installing user.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail("cannot read the archive: " + errno_text(errno));
  if (archive_read_open_fd(in.get(), fd, 1 << 16) != ARCHIVE_OK) {
    return fail(std::string("cannot open the archive: ") + archive_error_string(in.get()));
  }
  const auto read_error = [&] {
    const char* e = archive_error_string(in.get());
    return fail(std::string("the archive is damaged: ") + (e != nullptr ? e : "unknown error"));
  };
  const auto write_error = [&](const std::string& member) {
    const char* e = archive_error_string(out.get());
    return fail("cannot unpack " + member + ": " + (e != nullptr ? e : "unknown error"));
  };

  std::uint64_t unpacked = 0;
  std::size_t members = 0;
  archive_entry* entry = nullptr;
  while (true) {
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (!archive_ok(r)) return read_error();
    ++members;

    auto name = clean_member_name(archive_entry_pathname(entry));
    if (!name) return std::unexpected(name.error());
    const auto type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (name->empty()) {
      if (type == AE_IFDIR && hardlink == nullptr) continue;  // the archive's own top folder
      return fail("the archive holds a member that replaces its top folder");
    }
    if (hardlink != nullptr) {
      auto target = clean_member_name(hardlink);
      if (!target) return std::unexpected(target.error());
      if (target->empty()) return fail("the archive holds a hard link to its top folder: " + *name);
      archive_entry_set_hardlink(entry, (staging / *target).c_str());
    } else if (type == AE_IFLNK) {
      if (auto ok = check_symlink_target(*name, archive_entry_symlink(entry)); !ok) return ok;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return fail("the archive holds a device file, fifo or socket: " + *name);
    }
    archive_entry_set_pathname(entry, (staging / *name).c_str());

    if (!archive_ok(archive_write_header(out.get(), entry))) return write_error(*name);
    if (archive_entry_size(entry) > 0 && hardlink == nullptr) {
      const void* buffer = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      while (true) {
        const int rb = archive_read_data_block(in.get(), &buffer, &size, &offset);
        if (rb == ARCHIVE_EOF) break;
        if (!archive_ok(rb)) return read_error();
        unpacked += size;
        if (unpacked > kMaxUnpackedBytes) {
          return fail("the archive unpacks to more than " + std::to_string(kMaxUnpackedBytes) +
                      " bytes");
        }
        if (!archive_ok(archive_write_data_block(out.get(), buffer, size, offset))) {
          return write_error(*name);
        }
      }
    }
    if (!archive_ok(archive_write_finish_entry(out.get()))) return write_error(*name);
  }
  if (!archive_ok(archive_write_close(out.get()))) return write_error("the archive");
  if (members == 0) return fail("the archive is empty");
  return {};
}

[[nodiscard]] std::expected<void, UpdaterError> check_unpacked(const fs::path& staging) {
  struct stat st{};
  const fs::path marker = staging / kBundleMarker;
  if (::lstat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail("the archive is not an application bundle: it has no " +
                std::string(kBundleMarker) + " file at its top level");
  }
  const fs::path exe = staging / kBundleExecutable;
  if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    return fail("the archive is not an application bundle: it has no executable " +
                std::string(kBundleExecutable) + " at its top level");
  }
  return {};
}

[[nodiscard]] std::expected<void, UpdaterError> fsync_path(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) {
    return fail("cannot flush " + path.string() + " to disk: " + errno_text(errno));
  }
  return {};
}

// Flushes every file and folder of the tree (links need no flush of their own: the folder
// that holds them is flushed).
[[nodiscard]] std::expected<void, UpdaterError> fsync_tree(const fs::path& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto type = it->symlink_status(ec).type();
    if (type == fs::file_type::regular || type == fs::file_type::directory) {
      if (auto r = fsync_path(it->path()); !r) return r;
    }
  }
  if (ec) return fail("cannot walk the unpacked update: " + ec.message());
  return fsync_path(root);
}

}  // namespace

std::expected<void, UpdaterError> check_bundle(const fs::path& bundle_dir) {
  auto paths = resolve_bundle(bundle_dir);
  if (!paths) return std::unexpected(paths.error());
  return check_resolved(*paths);
}

std::expected<void, UpdaterError> install_archive_fd(int fd, const fs::path& bundle_dir) {
  auto paths = resolve_bundle(bundle_dir);
  if (!paths) return std::unexpected(paths.error());
  if (auto ok = check_resolved(*paths); !ok) return ok;

  auto lock = InstallLock::acquire(*paths);
  if (!lock) return std::unexpected(lock.error());
  // Another install may have run while this one waited; the bundle must still be one.
  if (auto ok = check_resolved(*paths); !ok) return ok;
  remove_leftover_staging(*paths);

  std::string templ = (paths->parent / (staging_prefix(*paths) + "XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) {
    return fail("cannot create a staging folder next to the bundle: " + errno_text(errno));
  }
  const fs::path staging = templ;
  StagingGuard guard(staging);

  if (auto ok = unpack(fd, staging); !ok) return ok;
  if (auto ok = check_unpacked(staging); !ok) return ok;
  struct stat bundle_st{};
  if (::stat(paths->bundle.c_str(), &bundle_st) == 0) {
    ::chmod(staging.c_str(), bundle_st.st_mode & 07777);
  }
  if (auto ok = fsync_tree(staging); !ok) return ok;

  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, paths->bundle.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      return fail("the file system of " + paths->parent.string() +
                  " cannot swap folders atomically; the bundle is left as it was");
    }
    return fail("cannot swap the new bundle in: " + errno_text(err));
  }
  // The exchange is done: the bundle path names the new bundle and the staging path the old
  // one, which the guard removes. Flush the parent so the swap itself survives a crash. A failed
  // flush is not reported: the new bundle is in place and nothing could undo the swap now.
  static_cast<void>(fsync_path(paths->parent));
  return {};
}

}  // namespace detail

std::expected<void, UpdaterError> install_archive(const std::filesystem::path& archive,
                                                  const std::filesystem::path& bundle_dir) {
  using namespace detail;
  try {
    Fd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail("cannot open the archive " + archive.string() + ": " + errno_text(errno));
    return install_archive_fd(fd.get(), bundle_dir);
  } catch (const std::exception& e) {
    return fail(std::string("the installation failed: ") + e.what());
  }
}

}  // namespace qorva::updater
