#include "platform/gtk/navigation_channel.hpp"

#include <filesystem>
#include <system_error>

#include "platform/gtk/navigation_protocol.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {
namespace {

namespace protocol = navigation_protocol;

// The folder of the extension: next to the running executable.
std::string extensions_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (exe.parent_path() / protocol::EXTENSIONS_FOLDER).string();
}

}  // namespace

NavigationChannel::~NavigationChannel() {
  if (server_) g_dbus_server_stop(server_.get());
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

void NavigationChannel::start() {
  started_ = true;
  extensions_ = extensions_folder();
  std::error_code ec;
  const bool installed = !extensions_.empty() &&
                         std::filesystem::is_regular_file(std::filesystem::path(extensions_) / protocol::EXTENSION_FILE, ec);
  if (!installed) {
    write_stderr_line("the navigation check is missing from " + extensions_ + "; pages will not load");
    extensions_.clear();
  }
  // mkdtemp makes the folder the user's alone (0700).
  std::string pattern = std::string(g_get_user_runtime_dir()) + "/qorva-navigation-XXXXXX";
  if (char* made = g_mkdtemp(pattern.data())) {
    folder_ = made;
  } else {
    write_stderr_line("cannot make a folder for the navigation check in " + std::string(g_get_user_runtime_dir()));
    return;
  }
  GCharPtr escaped(g_dbus_address_escape_value((folder_ + "/socket").c_str()));
  address_ = std::string("unix:path=") + escaped.get();
  GCharPtr guid(g_dbus_generate_guid());
  ErrorSlot error;
  server_.reset(g_dbus_server_new_sync(address_.c_str(), G_DBUS_SERVER_FLAGS_AUTHENTICATION_REQUIRE_SAME_USER,
                                       guid.get(), nullptr, nullptr, error.out()));
  if (!server_) {
    write_stderr_line(std::string("cannot start the navigation check: ") + (error ? error.get()->message : ""));
    return;
  }
  node_.reset(g_dbus_node_info_new_for_xml(protocol::INTROSPECTION, nullptr));
  g_signal_connect(server_.get(), "new-connection", G_CALLBACK(on_new_connection), this);
  g_dbus_server_start(server_.get());
  ready_ = installed;
}

void NavigationChannel::attach(WebKitWebContext* context, const std::string& label) {
  if (!started_) start();
  // Both folders must be reachable from inside the web processes' sandbox.
  if (!folder_.empty()) webkit_web_context_add_path_to_sandbox(context, folder_.c_str(), FALSE);
  if (extensions_.empty()) return;
  webkit_web_context_add_path_to_sandbox(context, extensions_.c_str(), TRUE);
  webkit_web_context_set_web_process_extensions_directory(context, extensions_.c_str());
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, g_variant_new("(ss)", server_ ? address_.c_str() : "", label.c_str()));
}

gboolean NavigationChannel::on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer data) {
  auto* self = static_cast<NavigationChannel*>(data);
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  ErrorSlot error;
  if (g_dbus_connection_register_object(connection, protocol::OBJECT_PATH, self->node_->interfaces[0], &vtable, self,
                                        nullptr, error.out()) == 0) {
    return FALSE;
  }
  g_object_ref(connection);  // kept for the web process's life: it closes with the process
  g_signal_connect(connection, "closed", G_CALLBACK(+[](GDBusConnection* c, gboolean, GError*, gpointer) {
                     g_object_unref(c);
                   }),
                   nullptr);
  return TRUE;
}

void NavigationChannel::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<NavigationChannel*>(data);
  if (g_strcmp0(method, protocol::METHOD) != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    return;
  }
  const gchar* view = nullptr;
  gboolean frame = FALSE;
  const gchar* uri = nullptr;
  g_variant_get(parameters, "(&sb&s)", &view, &frame, &uri);
  bool allow = false;
  try {
    allow = self->judge_(view, frame != FALSE, uri);
  } catch (...) {
    allow = false;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", allow ? TRUE : FALSE));
}

}  // namespace qorva::platform::gtk
