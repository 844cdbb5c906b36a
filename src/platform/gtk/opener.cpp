#include "platform/gtk/opener.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "platform/backend_common/opener_schemes.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/render_setup.hpp"

namespace qorva::platform::gtk {

VoidResult open_url(MainThread& main_thread, const std::string& text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return make_error("not a URL: " + parsed.error().message);
  if (!is_openable_url(*parsed)) {
    return make_error("refusing to open a URL of scheme \"" + std::string(url::read_url_parts(*parsed).scheme) + "\"");
  }
  return main_thread.post([uri = default_handler_text(*parsed)] {
    GdkDisplay* display = gdk_display_get_default();
    GObjectPtr<GAppLaunchContext> context(display != nullptr
                                              ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                              : g_app_launch_context_new());
    keep_rendering_choice_out_of(context.get());
    // Finding and starting the handler can take a while (a portal, a slow file system); the
    // answer comes back to the loop later and is only looked at to free it.
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), context.get(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
          ErrorSlot error;
          static_cast<void>(g_app_info_launch_default_for_uri_finish(result, error.out()));
        },
        nullptr);
  });
}

}  // namespace qorva::platform::gtk
