#include "platform/gtk/kwin_active_window.hpp"

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/toplevels/kwin_script.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <functional>
#include <utility>

namespace qorva::platform::gtk {
namespace {

constexpr const char* kScriptingPath = "/Scripting";
constexpr const char* kScriptingInterface = "org.kde.kwin.Scripting";
constexpr const char* kScriptInterface = "org.kde.kwin.Script";
constexpr const char* kReportMethod = "Activated";
// The longest wait for KWin to take the script out when the program ends.
constexpr int kStopTimeoutMs = 1000;
// KWin drops an unloaded script only once its own loop comes round again; until then a script of
// the same name cannot be loaded. The load is tried again a few times, this far apart.
constexpr guint kLoadRetryMs = 200;
constexpr int kLoadAttempts = 10;

std::string object_path_for(std::string_view identifier) {
  std::string path = "/";
  for (char c : identifier) path += (c == '.' || c == '-') ? '/' : c;
  return path + "/ActiveWindow";
}

}  // namespace

// One asynchronous call, or one timer, on behalf of a KWin appearance. Its continuation runs only
// while this object lives and the same KWin is on the bus.
struct KWinActiveWindow::Step {
  KWinActiveWindow* self;
  std::uint64_t generation;
  std::function<void(GVariant* reply, const GError* error)> then;

  bool current() const { return self->generation_ == generation && !self->stopped_; }
};

struct KWinActiveWindow::Owned {
  GObjectPtr<GDBusConnection> bus;
  GObjectPtr<GCancellable> cancellable;
  GDBusNodeInfoPtr node;  // the report method's interface
  GSourcePtr timer;       // the pending `after`, if any
  // Where KWin's answer to stop's request arrives; only wait_for_stop runs it.
  GMainContextPtr stop_context;
};

KWinActiveWindow::KWinActiveWindow() : owned_(std::make_unique<Owned>()) {}

std::unique_ptr<KWinActiveWindow> KWinActiveWindow::start(GDBusConnection* bus, std::string_view identifier) {
  if (bus == nullptr) return nullptr;
  const char* unique_name = g_dbus_connection_get_unique_name(bus);
  if (unique_name == nullptr) return nullptr;
  std::string path = object_path_for(identifier);
  std::string interface = std::string(identifier) + ".ActiveWindow";
  if (!g_variant_is_object_path(path.c_str()) || !g_dbus_is_interface_name(interface.c_str())) return nullptr;
  auto script = toplevels::kwin_active_window_script({unique_name, path, interface, kReportMethod});
  if (!script) return nullptr;

  std::unique_ptr<KWinActiveWindow> w(new KWinActiveWindow());
  w->script_ = std::move(*script);
  w->plugin_name_ = std::string(identifier) + ".active-window";
  const char* runtime = g_get_user_runtime_dir();
  GCharPtr folder(g_build_filename(runtime, std::string(identifier).c_str(), nullptr));
  GCharPtr file(g_build_filename(folder.get(), "kwin-active-window.js", nullptr));
  w->script_folder_ = folder.get();
  w->script_path_ = file.get();

  std::string xml = "<node><interface name='" + interface + "'><method name='" + kReportMethod +
                    "'><arg type='s' name='desktop_file_name' direction='in'/>"
                    "<arg type='s' name='resource_class' direction='in'/></method></interface></node>";
  w->owned_->node.reset(g_dbus_node_info_new_for_xml(xml.c_str(), nullptr));
  const GDBusNodeInfo* node = w->owned_->node.get();
  if (node == nullptr || node->interfaces == nullptr || node->interfaces[0] == nullptr) return nullptr;
  static const GDBusInterfaceVTable vtable = {&KWinActiveWindow::on_method_call, nullptr, nullptr, {}};
  w->registration_ =
      g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable, w.get(), nullptr, nullptr);
  if (w->registration_ == 0) return nullptr;
  w->owned_->bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  w->owned_->cancellable.reset(g_cancellable_new());
  // Asks the bus who owns KWin's name without waiting: the answer, and every later change,
  // arrive on this thread's context.
  w->watch_ = g_bus_watch_name_on_connection(
      bus, std::string(kKWinBusName).c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer self) {
        static_cast<KWinActiveWindow*>(self)->kwin_appeared(owner != nullptr ? owner : "");
      },
      [](GDBusConnection*, const char*, gpointer self) { static_cast<KWinActiveWindow*>(self)->kwin_vanished(); },
      w.get(), nullptr);
  return w;
}

KWinActiveWindow::~KWinActiveWindow() {
  stop();
  wait_for_stop();
}

void KWinActiveWindow::stop() {
  if (stopped_) return;
  stopped_ = true;
  cancel_timer();
  if (owned_->cancellable) g_cancellable_cancel(owned_->cancellable.get());
  if (watch_ != 0) {
    g_bus_unwatch_name(watch_);
    watch_ = 0;
  }
  if (registration_ != 0 && owned_->bus) {
    g_dbus_connection_unregister_object(owned_->bus.get(), registration_);
    registration_ = 0;
  }
  if (!owner_.empty() && owned_->bus) {
    // The answer (or the call's time-out, counted from now) comes to a context of its own, which
    // only wait_for_stop runs: the program goes on meanwhile and nothing else of it runs there.
    owned_->stop_context.reset(g_main_context_new());
    g_main_context_push_thread_default(owned_->stop_context.get());
    stop_pending_ = true;
    g_dbus_connection_call(
        owned_->bus.get(), owner_.c_str(), kScriptingPath, kScriptingInterface, "unloadScript",
        g_variant_new("(s)", plugin_name_.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kStopTimeoutMs,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
          static_cast<KWinActiveWindow*>(self)->stop_pending_ = false;
        },
        this);
    g_main_context_pop_thread_default(owned_->stop_context.get());
  }
  // KWin reads the file only when it runs the script, which is being taken out.
  if (!script_path_.empty()) g_unlink(script_path_.c_str());
  owner_.clear();
  key_.reset();
}

void KWinActiveWindow::wait_for_stop() {
  while (stop_pending_) g_main_context_iteration(owned_->stop_context.get(), TRUE);
}

void KWinActiveWindow::kwin_appeared(std::string owner) {
  // A new KWin (the first one, or one that replaced a crashed one) knows nothing of the script.
  owner_ = std::move(owner);
  ++generation_;
  key_.reset();
  cancel_timer();
  if (!owner_.empty()) load(generation_);
}

void KWinActiveWindow::kwin_vanished() {
  owner_.clear();
  ++generation_;
  key_.reset();
}

void KWinActiveWindow::call(std::uint64_t generation, const char* path, const char* interface, const char* method,
                            GVariant* parameters, const GVariantType* reply_type,
                            std::function<void(GVariant*, const GError*)> then) {
  auto* step = new Step{this, generation, std::move(then)};
  g_dbus_connection_call(
      owned_->bus.get(), owner_.c_str(), path, interface, method, parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, -1,
      owned_->cancellable.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Step> step(static_cast<Step*>(data));
        ErrorSlot error;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // Cancelled: the object may be gone, so nothing of it is touched.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (!step->current()) return;
        step->then(reply.get(), error.get());
      },
      step);
}

void KWinActiveWindow::after(std::uint64_t generation, guint ms, std::function<void()> then) {
  cancel_timer();
  auto* step = new Step{this, generation, [then = std::move(then)](GVariant*, const GError*) { then(); }};
  // On the context the bus callbacks arrive on (the thread's own, like the calls).
  owned_->timer.reset(g_timeout_source_new(ms));
  g_source_set_callback(
      owned_->timer.get(),
      [](gpointer data) -> gboolean {
        auto* step = static_cast<Step*>(data);
        // Kept until the step has run: `then` may set the next timer.
        GSourcePtr fired = std::move(step->self->owned_->timer);
        if (step->current()) step->then(nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      step, [](gpointer data) { delete static_cast<Step*>(data); });
  g_source_attach(owned_->timer.get(), g_main_context_get_thread_default());
}

void KWinActiveWindow::cancel_timer() {
  if (!owned_->timer) return;
  g_source_destroy(owned_->timer.get());
  owned_->timer.reset();
}

void KWinActiveWindow::load(std::uint64_t generation) {
  // A private file: the folder and the file are the user's alone, and the file is replaced by a
  // rename, never written through a link someone left in its place.
  if (g_mkdir_with_parents(script_folder_.c_str(), 0700) != 0) return;
  if (!g_file_set_contents_full(script_path_.c_str(), script_.data(), static_cast<gssize>(script_.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr)) {
    return;
  }
  // A copy left by an earlier run of the program that ended without taking it out goes first.
  call(generation, kScriptingPath, kScriptingInterface, "unloadScript", g_variant_new("(s)", plugin_name_.c_str()),
       nullptr, [this, generation](GVariant*, const GError*) { load_script(generation, 1); });
}

void KWinActiveWindow::load_script(std::uint64_t generation, int attempt) {
  call(generation, kScriptingPath, kScriptingInterface, "loadScript",
       g_variant_new("(ss)", script_path_.c_str(), plugin_name_.c_str()), G_VARIANT_TYPE("(i)"),
       [this, generation, attempt](GVariant* reply, const GError* error) {
         gint32 id = -1;
         if (error == nullptr && reply != nullptr) g_variant_get(reply, "(i)", &id);
         if (id >= 0) {
           run(generation, id);
         } else if (error == nullptr && attempt < kLoadAttempts) {
           after(generation, kLoadRetryMs, [this, generation, attempt] { load_script(generation, attempt + 1); });
         }
       });
}

void KWinActiveWindow::run(std::uint64_t generation, int id) {
  // Only the script just loaded is run, through the object KWin made for it: Plasma 6 puts it at
  // /Scripting/Script<id>, Plasma 5 at /<id>. (Scripting.start would run every loaded script that
  // is not running, the user's and other programs' too.)
  std::string plasma6 = "/Scripting/Script" + std::to_string(id);
  std::string plasma5 = "/" + std::to_string(id);
  call(generation, plasma6.c_str(), kScriptInterface, "run", nullptr, nullptr,
       [this, generation, plasma5](GVariant*, const GError* error) {
         if (error == nullptr) return;
         call(generation, plasma5.c_str(), kScriptInterface, "run", nullptr, nullptr, [](GVariant*, const GError*) {});
       });
}

void KWinActiveWindow::on_method_call(GDBusConnection*, const char* sender, const char*, const char*,
                                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                      void* self) {
  if (g_strcmp0(method, kReportMethod) != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
    return;
  }
  static_cast<KWinActiveWindow*>(self)->on_report(sender, parameters, invocation);
}

void KWinActiveWindow::on_report(const char* sender, GVariant* parameters, GDBusMethodInvocation* invocation) {
  if (owner_.empty() || sender == nullptr || owner_ != sender) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                                          "only the window manager reports the active window");
    return;
  }
  const char* desktop_file_name = "";
  const char* resource_class = "";
  g_variant_get(parameters, "(&s&s)", &desktop_file_name, &resource_class);
  key_ = toplevels::kwin_window_key(desktop_file_name, resource_class);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace qorva::platform::gtk
