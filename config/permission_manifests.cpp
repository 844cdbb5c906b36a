#include "config/permission_manifests.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "platform/text/json.hpp"

namespace qorva::config {
namespace {

using Names = std::span<const std::string_view>;

// ---- "core": the umbrella whose default group pulls in the core modules' default groups ----
constexpr std::string_view CORE_MEMBERS[] = {
    "core:path:default",  "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",     "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

// ---- "core:app" ----
constexpr std::string_view APP_MEMBERS[] = {
    "allow-version",          "allow-name",           "allow-shell-version",
    "allow-identifier",       "allow-bundle-type",    "allow-register-listener",
    "allow-remove-listener",  "allow-supports-multiple-windows",
};
constexpr std::string_view APP_COMMANDS[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
    "fetch_data_store_identifiers", "identifier", "name", "register_listener",
    "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
    SHELL_VERSION_COMMAND, "supports_multiple_windows", "version",
};

// ---- "core:event" ----
constexpr std::string_view EVENT_MEMBERS[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                              "allow-emit-to"};
constexpr std::string_view EVENT_COMMANDS[] = {"emit", "emit_to", "listen", "unlisten"};

// ---- "core:image" ----
constexpr std::string_view IMAGE_MEMBERS[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                              "allow-rgba", "allow-size"};
constexpr std::string_view IMAGE_COMMANDS[] = {"from_bytes", "from_path", "new", "rgba", "size"};

// ---- "core:menu" ----
constexpr std::string_view MENU_MEMBERS[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon",
};
constexpr std::string_view MENU_COMMANDS[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};

// ---- "core:path" ----
constexpr std::string_view PATH_MEMBERS[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute",
};
constexpr std::string_view PATH_COMMANDS[] = {"basename", "dirname", "extname", "is_absolute",
                                              "join", "normalize", "resolve", "resolve_directory"};

// ---- "core:resources" ----
constexpr std::string_view RESOURCES_MEMBERS[] = {"allow-close"};
constexpr std::string_view RESOURCES_COMMANDS[] = {"close"};

// ---- "core:tray" ----
constexpr std::string_view TRAY_MEMBERS[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};
constexpr std::string_view TRAY_COMMANDS[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible",
};

// ---- "core:webview" ----
constexpr std::string_view WEBVIEW_MEMBERS[] = {"allow-get-all-webviews", "allow-webview-position",
                                                "allow-webview-size",
                                                "allow-internal-toggle-devtools"};
constexpr std::string_view WEBVIEW_COMMANDS[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
    "webview_position", "webview_show", "webview_size",
};

// ---- "core:window" ----
constexpr std::string_view WINDOW_MEMBERS[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
    "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
    "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
    "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
    "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize",
};
constexpr std::string_view WINDOW_COMMANDS[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_fullscreen_on_monitor", "set_icon", "set_ignore_cursor_events",
    "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
    "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize",
};

// ---- plugins ----
constexpr std::string_view DEEP_LINK_MEMBERS[] = {"allow-get-current"};
constexpr std::string_view DEEP_LINK_COMMANDS[] = {"get_current", "is_registered", "register",
                                                   "unregister"};

constexpr std::string_view NOTIFICATION_MEMBERS[] = {
    "allow-is-permission-granted", "allow-request-permission", "allow-notify",
    "allow-register-action-types", "allow-register-listener", "allow-remove-listener",
    "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
    "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels",
    "allow-delete-channel", "allow-create-channel", "allow-permission-state",
};
constexpr std::string_view NOTIFICATION_COMMANDS[] = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "remove_listener",
    "request_permission", "show",
};

constexpr std::string_view OPENER_MEMBERS[] = {"allow-open-url", "allow-reveal-item-in-dir",
                                               "allow-default-urls"};
constexpr std::string_view OPENER_COMMANDS[] = {"open_path", "open_url", "reveal_item_in_dir"};

constexpr std::string_view UPDATER_MEMBERS[] = {"allow-check", "allow-download", "allow-install",
                                                "allow-download-and-install"};
constexpr std::string_view UPDATER_COMMANDS[] = {"check", "download", "download_and_install",
                                                 "install"};

// The URL patterns that "allow-default-urls" of "opener" puts in scope, in this order.
constexpr std::string_view DEFAULT_URL_PATTERNS[] = {"mailto:*", "tel:*", "http://*",
                                                     "https://*"};

struct ManifestSource {
  std::string_view key;
  Names members;
  Names commands;
  bool with_default_urls = false;  // "opener" only
};

// In key order, which is also the order in which they are inserted.
constexpr ManifestSource MANIFESTS[] = {
    {"core", CORE_MEMBERS, {}},
    {"core:app", APP_MEMBERS, APP_COMMANDS},
    {"core:event", EVENT_MEMBERS, EVENT_COMMANDS},
    {"core:image", IMAGE_MEMBERS, IMAGE_COMMANDS},
    {"core:menu", MENU_MEMBERS, MENU_COMMANDS},
    {"core:path", PATH_MEMBERS, PATH_COMMANDS},
    {"core:resources", RESOURCES_MEMBERS, RESOURCES_COMMANDS},
    {"core:tray", TRAY_MEMBERS, TRAY_COMMANDS},
    {"core:webview", WEBVIEW_MEMBERS, WEBVIEW_COMMANDS},
    {"core:window", WINDOW_MEMBERS, WINDOW_COMMANDS},
    {"deep-link", DEEP_LINK_MEMBERS, DEEP_LINK_COMMANDS},
    {"notification", NOTIFICATION_MEMBERS, NOTIFICATION_COMMANDS},
    {"opener", OPENER_MEMBERS, OPENER_COMMANDS, true},
    {"updater", UPDATER_MEMBERS, UPDATER_COMMANDS},
};

// "allow-" or "deny-" followed by the command with every "_" turned into "-".
std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id.append(command);
  std::replace(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), '_', '-');
  return id;
}

void insert_permission(PermissionTable& table, CommandPermission permission) {
  std::string key = permission.permission_id;
  table.insert_or_assign(std::move(key), std::move(permission));
}

CommandPermission default_urls_permission() {
  CommandPermission permission;
  permission.permission_id = "allow-default-urls";
  std::vector<nlohmann::json> scope;
  scope.reserve(std::size(DEFAULT_URL_PATTERNS));
  for (std::string_view pattern : DEFAULT_URL_PATTERNS) {
    scope.push_back(
        qorva::text::build_json_config_values({{"url", qorva::text::json_string(pattern)}}));
  }
  permission.allowed_scope = std::move(scope);
  return permission;
}

PermissionManifest build_manifest(const ManifestSource& source) {
  PermissionManifest manifest;
  PermissionGroup group;
  group.group_id = "default";
  group.members.assign(source.members.begin(), source.members.end());
  manifest.default_group = std::move(group);

  if (source.with_default_urls) insert_permission(manifest.permissions, default_urls_permission());
  for (std::string_view command : source.commands) {
    CommandPermission allow;
    allow.permission_id = permission_id("allow-", command);
    allow.allowed_commands.emplace_back(command);
    insert_permission(manifest.permissions, std::move(allow));

    CommandPermission deny;
    deny.permission_id = permission_id("deny-", command);
    deny.denied_commands.emplace_back(command);
    insert_permission(manifest.permissions, std::move(deny));
  }
  return manifest;
}

}  // namespace

PermissionManifests build_permission_manifests() {
  PermissionManifests manifests;
  for (const ManifestSource& source : MANIFESTS) {
    manifests.insert_or_assign(std::string(source.key), build_manifest(source));
  }
  return manifests;
}

}  // namespace qorva::config
