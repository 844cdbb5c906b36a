// Threads of the program's own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/platform.hpp"

namespace qorva::platform {

// Starts a detached thread with the default stack size. An error when it cannot be started.
[[nodiscard]] VoidResult spawn_detached_thread(std::string name, std::function<void()> body);

// Starts a thread with the given stack size, registered under `name`, and waits until it ends.
// An error when it cannot be created or joined.
[[nodiscard]] VoidResult spawn_thread_and_join(std::string name, std::size_t stack_size, std::function<void()> body);

}  // namespace qorva::platform
