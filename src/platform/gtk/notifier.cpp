#include "platform/gtk/notifier.hpp"

#include <utility>

namespace qorva::platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;

struct CapabilitiesCall {
  Notifier* notifier;
  unsigned generation;
};

}  // namespace

Notifier::Notifier(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)), cancellable_(g_cancellable_new()) {}

Notifier::~Notifier() {
  // Neither the name watch nor a capabilities answer may call back into a destroyed notifier.
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  g_cancellable_cancel(cancellable_.get());
}

void Notifier::attach(GDBusConnection* connection) {
  if (connection_ != nullptr || connection == nullptr) return;
  connection_.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
}

void Notifier::watch() {
  if (connection_ == nullptr || watch_id_ != 0) return;
  watch_id_ = g_bus_watch_name_on_connection(connection_.get(), kService, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &Notifier::on_name_appeared, &Notifier::on_name_vanished,
                                             this, nullptr);
}

void Notifier::on_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  auto* n = static_cast<Notifier*>(self);
  // A (new) owner: what the previous one could do says nothing about it.
  ++n->generation_;
  n->capabilities_ = Capabilities::Unknown;
  n->ask_capabilities();
}

void Notifier::on_name_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* n = static_cast<Notifier*>(self);
  ++n->generation_;
  n->body_markup_ = false;
  // Nothing to ask now; the next post (or the next owner) asks again. Waiting notifications go
  // out now and are lost like any other notification without a service.
  n->capabilities_ = Capabilities::Unknown;
  auto waiting = std::exchange(n->waiting_, {});
  for (const auto& p : waiting) n->send(p);
}

void Notifier::post(std::string title, std::string body) {
  if (connection_ == nullptr) return;
  Pending p{std::move(title), std::move(body)};
  if (capabilities_ == Capabilities::Known) {
    send(p);
    return;
  }
  waiting_.push_back(std::move(p));
  if (capabilities_ == Capabilities::Unknown) ask_capabilities();
}

void Notifier::ask_capabilities() {
  if (connection_ == nullptr) return;
  capabilities_ = Capabilities::Asking;
  auto* call = new CapabilitiesCall{this, generation_};
  g_dbus_connection_call(connection_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_.get(),
                         &Notifier::on_capabilities, call);
}

void Notifier::on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<CapabilitiesCall*>(data);
  Notifier* n = call->notifier;
  unsigned generation = call->generation;
  delete call;

  ErrorSlot error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    // The notifier is gone; touch nothing of it.
    return;
  }
  bool markup = false;
  if (reply != nullptr) {
    GVariantPtr list(g_variant_get_child_value(reply.get(), 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, list.get());
    const gchar* capability = nullptr;
    while (g_variant_iter_next(&iter, "&s", &capability)) {
      if (g_strcmp0(capability, "body-markup") == 0) markup = true;
    }
  }
  if (generation != n->generation_) {
    // The owner changed meanwhile; its own question is on the way (or the service is gone).
    if (n->capabilities_ == Capabilities::Unknown && !n->waiting_.empty()) n->ask_capabilities();
    return;
  }
  n->body_markup_ = markup;
  n->capabilities_ = Capabilities::Known;
  auto waiting = std::exchange(n->waiting_, {});
  for (const auto& p : waiting) n->send(p);
}

void Notifier::send(const Pending& p) {
  // Texts from the page need not be valid UTF-8; D-Bus strings must be. Repair first, so the
  // escaping below sees only whole characters.
  GCharPtr title(g_utf8_make_valid(p.title.c_str(), static_cast<gssize>(p.title.size())));
  GCharPtr text(g_utf8_make_valid(p.body.c_str(), static_cast<gssize>(p.body.size())));
  if (body_markup_) text.reset(g_markup_escape_text(text.get(), -1));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  // A floating value (the strings copied into it): the call below takes it.
  GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), guint32{0}, "", title.get(), text.get(),
                                 &actions, &hints, gint32{-1});
  // No callback: the reply (an id, or an error) is of no use to anyone.
  g_dbus_connection_call(connection_.get(), kService, kPath, kInterface, "Notify", args, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
}

}  // namespace qorva::platform::gtk
