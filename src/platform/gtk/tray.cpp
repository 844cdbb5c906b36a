#include "platform/gtk/tray.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <optional>

#include "platform/backend_common/status_icon.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace qorva::platform::gtk {

namespace {
constexpr const char* kOffMainThread = "tray operations run on the main thread";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node != nullptr ? node->interfaces[0] : nullptr;
}

GVariant* pixmaps(const std::optional<std::vector<std::uint8_t>>& argb, std::uint32_t width, std::uint32_t height) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (argb) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb->data(), argb->size(), sizeof(std::uint8_t));
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(width), static_cast<gint32>(height), bytes);
  }
  return g_variant_builder_end(&list);
}

}  // namespace

struct Tray::Item {
  StatusItemSettings settings;
  AppHandle app;
  std::string identifier;
  std::string title;
  std::string bus_name;
  std::optional<std::vector<std::uint8_t>> argb;
  std::uint32_t icon_width = 0, icon_height = 0;
  GObjectPtr<GDBusConnection> bus;
  guint object_id = 0;
  guint own_id = 0;
  guint watch_id = 0;
  GObjectPtr<DbusmenuServer> menu_server;
  // The menu items' D-Bus ids (libdbusmenu numbers them) mapped to the ids the program gave them.
  std::vector<std::pair<gint, std::string>> menu_ids;

  ~Item() {
    if (watch_id != 0) g_bus_unwatch_name(watch_id);
    if (own_id != 0) g_bus_unown_name(own_id);
    if (object_id != 0 && bus != nullptr) g_dbus_connection_unregister_object(bus.get(), object_id);
  }

  void icon_event(const IconEvent& event) {
    if (!settings.on_icon_event) return;
    try {
      settings.on_icon_event(StatusItem{settings.id, app}, event);
    } catch (...) {
      platform::write_stderr_line("the tray icon's event handler ended with an exception");
    }
  }

  void menu_event(gint dbus_id) {
    if (!settings.on_menu_event) return;
    for (const auto& [number, id] : menu_ids) {
      if (number != dbus_id) continue;
      try {
        settings.on_menu_event(app, MenuEvent{id});
      } catch (...) {
        platform::write_stderr_line("the tray menu's event handler ended with an exception");
      }
      return;
    }
  }

  void register_with_watcher() {
    g_dbus_connection_call(bus.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           [](GObject* source, GAsyncResult* result, gpointer) {
                             ErrorSlot error;
                             GVariantPtr reply(
                                 g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
                             if (error) {
                               platform::write_stderr_line(std::string("the tray could not register its icon: ") +
                                                           error->message);
                             }
                           },
                           nullptr);
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* item = static_cast<Item*>(data);
    const std::string_view name(method);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") {
      item->icon_event(IconEvent{IconEventKind::Click, MouseButton::Left, MouseButtonState::Up});
    }
    // SecondaryActivate (the middle button), ContextMenu (the host shows the exported menu) and
    // Scroll do nothing here.
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer data) {
    auto* item = static_cast<Item*>(data);
    const std::string_view name(property);
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(item->identifier.c_str());
    if (name == "Title") return g_variant_new_string(item->title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmaps(item->argb, item->icon_width, item->icon_height);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps(std::nullopt, 0, 0);
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (name == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt, 0, 0), item->settings.tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(item->settings.menu_on_left_click);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }
};

Tray::Tray(MainThread& main_thread, std::string identifier, std::string title)
    : main_thread_(main_thread), identifier_(std::move(identifier)), title_(std::move(title)) {}

Tray::~Tray() = default;

Result<MenuItem> Tray::create_menu_item(std::string id, std::string text, bool enabled) {
  if (!main_thread_.is_current()) return make_error(kOffMainThread);
  return MenuItem{std::move(id), std::move(text), enabled};
}

Result<Menu> Tray::create_menu_with_items(std::vector<MenuItem> items) {
  if (!main_thread_.is_current()) return make_error(kOffMainThread);
  return Menu{std::move(items)};
}

Result<StatusItem> Tray::build_status_item(StatusItemSettings settings, AppHandle app, GDBusConnection* bus) {
  if (!main_thread_.is_current()) return make_error(kOffMainThread);
  for (const auto& item : items_) {
    if (item->settings.id == settings.id) {
      return make_error("a status item with the id \"" + settings.id + "\" exists already");
    }
  }
  auto item = std::make_unique<Item>();
  item->settings = std::move(settings);
  item->app = app;
  item->identifier = identifier_;
  item->title = title_;
  if (item->settings.icon) {
    const Icon& icon = *item->settings.icon;
    item->argb = rgba_to_argb32_network_order(icon.width, icon.height, icon.rgba);
    if (!item->argb) return make_error("the tray icon's pixels do not match its size");
    item->icon_width = icon.width;
    item->icon_height = icon.height;
    item->settings.icon.reset();  // the converted copy is kept; the span may not outlive the call
  }
  StatusItem handle{item->settings.id, std::move(app)};
  if (bus == nullptr) {
    // No session bus: nothing can show the icon, but the program goes on without it.
    platform::write_stderr_line("no session bus: the tray icon is not shown");
    items_.push_back(std::move(item));
    return handle;
  }

  // The menu, exported by libdbusmenu on the session bus.
  item->menu_server.reset(dbusmenu_server_new(kMenuPath));
  GObjectPtr<DbusmenuMenuitem> root(dbusmenu_menuitem_new());
  for (const MenuItem& entry : item->settings.menu.items) {
    GObjectPtr<DbusmenuMenuitem> mi(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(mi.get(), DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
    dbusmenu_menuitem_property_set_bool(mi.get(), DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    item->menu_ids.emplace_back(dbusmenu_menuitem_get_id(mi.get()), entry.id);
    g_signal_connect(mi.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(+[](DbusmenuMenuitem* activated, guint, gpointer data) {
                       static_cast<Item*>(data)->menu_event(dbusmenu_menuitem_get_id(activated));
                     }),
                     item.get());
    dbusmenu_menuitem_child_append(root.get(), mi.get());
  }
  dbusmenu_server_set_root(item->menu_server.get(), root.get());

  // The item itself.
  item->bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  static const GDBusInterfaceVTable vtable = {&Item::on_method_call, &Item::on_get_property, nullptr, {}};
  ErrorSlot error;
  item->object_id =
      g_dbus_connection_register_object(bus, kItemPath, item_interface_info(), &vtable, item.get(), nullptr, error.out());
  if (item->object_id == 0) {
    return make_error(std::string("the tray icon could not be put on the session bus: ") +
                      (error ? error->message : "unknown error"));
  }
  item->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(items_.size() + 1);
  // Once the name is ours, the watcher (now, or whenever one appears later) is told about the item.
  item->own_id = g_bus_own_name_on_connection(
      bus, item->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection* connection, const gchar*, gpointer data) {
        auto* it = static_cast<Item*>(data);
        if (it->watch_id != 0) return;
        it->watch_id = g_bus_watch_name_on_connection(
            connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, gpointer d) {
              static_cast<Item*>(d)->register_with_watcher();
            },
            nullptr, it, nullptr);
      },
      +[](GDBusConnection*, const gchar* name, gpointer) {
        platform::write_stderr_line(std::string("the tray icon's bus name is not ours: ") + name);
      },
      item.get(), nullptr);
  items_.push_back(std::move(item));
  return handle;
}

}  // namespace qorva::platform::gtk
