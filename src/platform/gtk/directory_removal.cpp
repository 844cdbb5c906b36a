#include "platform/gtk/directory_removal.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qorva::platform::gtk {
namespace fs = std::filesystem;
namespace {

std::atomic<unsigned> g_parked_count{0};

// Deleting is background work: let the window, the web process and the disk serve the user first.
void lower_own_priority() {
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
  constexpr int kIoprioWhoProcess = 1;
  constexpr int kIoprioClassIdle = 3;
  constexpr int kIoprioClassShift = 13;
  syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, kIoprioClassIdle << kIoprioClassShift);
}

void delete_parked(fs::path parked, fs::path parent, std::string prefix) {
  lower_own_priority();
  std::error_code ec;
  fs::remove_all(parked, ec);
  // Trees parked by an earlier run that ended before they were gone.
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) leftovers.push_back(it->path());
  }
  for (const auto& p : leftovers) fs::remove_all(p, ec);
}

}  // namespace

std::string parked_name_prefix(const std::string& name) { return "." + name + ".removing-"; }

std::error_code remove_tree_in_background(const fs::path& path) {
  std::string prefix = parked_name_prefix(path.filename().string());
  return remove_tree_parking_as(
      path, path.parent_path() / (prefix + std::to_string(getpid()) + "-" + std::to_string(g_parked_count++)));
}

std::error_code remove_tree_parking_as(const fs::path& path, const fs::path& parked) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec) return ec;
  if (status.type() != fs::file_type::directory) {
    // A file or a link: removing it is as cheap as renaming it.
    fs::remove(path, ec);
    return ec;
  }
  fs::path parent = path.parent_path();
  std::string prefix = parked_name_prefix(path.filename().string());
  fs::rename(path, parked, ec);
  // Without the rename the tree is deleted where it is: still off the calling thread, though a
  // folder made under the same name meanwhile may lose what it holds.
  fs::path doomed = ec ? path : parked;
  try {
    std::thread(delete_parked, doomed, parent, prefix).detach();
  } catch (const std::system_error&) {
    fs::remove_all(doomed, ec);
    return ec;
  }
  return {};
}

}  // namespace qorva::platform::gtk
