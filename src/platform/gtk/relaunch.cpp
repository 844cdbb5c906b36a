#include "platform/gtk/relaunch.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/render_setup.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {

std::filesystem::path read_own_executable() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : p;
}

void reap_children(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    while (std::chrono::steady_clock::now() < deadline && g_main_context_iteration(nullptr, FALSE)) {
    }
    pid_t pid;
    do {
      pid = waitpid(-1, nullptr, WNOHANG);
    } while (pid > 0 || (pid < 0 && errno == EINTR));
    if (pid < 0) return;  // no child left
    if (std::chrono::steady_clock::now() >= deadline) return;
    g_usleep(10'000);
  }
}

void relaunch(GDBusConnection* bus, const std::string& identifier, const std::filesystem::path& executable) {
  if (bus != nullptr) {
    GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", identifier.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (!executable.empty()) {
    std::string exe = executable.string();
    char* argv[] = {exe.data(), nullptr};
    g_auto(GStrv) environment = environment_without_rendering_choice();
    execve(exe.c_str(), argv, environment);
    write_stderr_line("cannot start " + exe + " again: " + std::strerror(errno));
  } else {
    write_stderr_line("cannot start the program again: its executable is not known");
  }
  // Ends the process without running static destructors: GTK, WebKit and the threads of the
  // program are still alive and must not be torn down under each other.
  exit_process(RESTART_EXIT_CODE);
}

}  // namespace qorva::platform::gtk
