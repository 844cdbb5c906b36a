// The relaunch: ending the web content's processes and starting the program again from its
// executable.
//
// Main thread only, after the event loop has ended, except relaunch itself, which the main thread
// also calls from inside a handler when it cannot leave the loop first.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace qorva::platform::gtk {

// The exit status of a process that was asked to start again and could not.
inline constexpr int RESTART_EXIT_CODE = 2147483647;
// How long a relaunch waits for the web content's processes to end before it goes ahead anyway.
inline constexpr std::chrono::milliseconds RELAUNCH_REAP_LIMIT{2000};

// This process's own executable, as the kernel knows it (empty when unknown).
std::filesystem::path read_own_executable();

// Reaps this process's children until none is left or `limit` has passed, running the main
// context meanwhile so that WebKit can finish closing its processes. Never waits longer: a
// child that outlives the limit (a default handler still running, say) is left as it is.
void reap_children(std::chrono::milliseconds limit);

// Starts the program again from `executable` (an update may have put a new one there). Gives up
// the application's name `identifier` on `bus` (when there is one) first, so that the new process
// becomes the running copy instead of handing itself over to this one. Ends the process when the
// new image cannot be started.
[[noreturn]] void relaunch(GDBusConnection* bus, const std::string& identifier,
                           const std::filesystem::path& executable);

}  // namespace qorva::platform::gtk
