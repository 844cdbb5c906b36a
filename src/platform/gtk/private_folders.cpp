#include "platform/gtk/private_folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace qorva::platform::gtk {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kPrivate = 0700;

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code make_private_folder(const fs::path& folder) {
  if (folder.empty()) return std::make_error_code(std::errc::invalid_argument);
  // The missing folders above it, innermost first.
  std::vector<fs::path> missing;
  for (fs::path p = folder.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return last_error();
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivate) != 0 && errno != EEXIST) return last_error();
  }
  if (::mkdir(folder.c_str(), kPrivate) != 0 && errno != EEXIST) return last_error();
  // Made now (the umask may have taken bits away) or found: the mode is set exactly.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if ((st.st_mode & 07777) != kPrivate && ::chmod(folder.c_str(), kPrivate) != 0) return last_error();
  return {};
}

}  // namespace qorva::platform::gtk
