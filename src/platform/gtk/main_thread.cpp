#include "platform/gtk/main_thread.hpp"

#include <glib.h>

namespace qorva::platform::gtk {

VoidResult MainThread::post(std::function<void()> task) {
  if (!task) return make_error("no task");
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* fn = static_cast<std::function<void()>*>(data);
        try {
          (*fn)();
        } catch (...) {
          write_stderr_line("a main-thread task ended with an exception");
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return {};
}

}  // namespace qorva::platform::gtk
