/*
 * Turns capability grants into a lookup table of allowed and denied commands, then answers
 * permission checks from it. Each capability becomes one grant holding its windows and origins. A
 * `Resolver` expands every permission reference of that capability against the manifests,
 * following default groups into other manifests to a bounded depth. It appends the grant under
 * each (module, command) the permission allows or denies. A check needs an applying allow and no
 * applying deny.
 */
#include "config/command_permissions.hpp"

#include <algorithm>

namespace qorva::config {
namespace {

// Group references nest only one level deep ("core:default" names other modules' default groups);
// the limit keeps a reference cycle in hand-made grants from recursing without end.
constexpr int MAX_GROUP_DEPTH = 4;

// Binds one grant, so every permission reached while resolving a capability records that same set
// of windows and origins.
struct Resolver {
  const PermissionManifests& manifests;
  const CommandGrant& grant;
  CommandPermissionTable& table;

  // One command can collect several grants, one for each capability that reaches it.
  void add(const std::string& module, const CommandPermission& permission) {
    for (const std::string& command : permission.allowed_commands)
      table.allowed[{module, command}].push_back(grant);
    for (const std::string& command : permission.denied_commands)
      table.denied[{module, command}].push_back(grant);
  }

  // `reference` is "<manifest key>:<permission id or "default">".
  void resolve(std::string_view reference, int depth) {
    if (depth > MAX_GROUP_DEPTH) return;
    // Splits at the last colon, so "core:window:default" gives the manifest key "core:window" and
    // the name "default". A reference with no colon, or with an unknown manifest, adds nothing.
    const auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) return;
    const auto manifest_it = manifests.find(reference.substr(0, colon));
    if (manifest_it == manifests.end()) return;
    const std::string& module = manifest_it->first;
    const PermissionManifest& manifest = manifest_it->second;
    const std::string_view name = reference.substr(colon + 1);

    // Default group members containing a colon are references into other manifests. Bare members
    // are looked up in this manifest, and unknown ones are skipped.
    if (name == "default") {
      if (!manifest.default_group) return;
      for (const std::string& member : manifest.default_group->members) {
        if (member.find(':') != std::string::npos) {
          resolve(member, depth + 1);  // another manifest's group ("core" only)
        } else if (const auto it = manifest.permissions.find(member); it != manifest.permissions.end()) {
          add(module, it->second);
        }
      }
      return;
    }
    if (const auto it = manifest.permissions.find(name); it != manifest.permissions.end()) {
      add(module, it->second);
    }
  }
};

// The window and the origin must both match within the same grant. A grant that matches only the
// window does not apply.
bool applies(const std::vector<CommandGrant>& grants, std::string_view window_label,
             std::string_view origin) {
  return std::any_of(grants.begin(), grants.end(), [&](const CommandGrant& grant) {
    const bool window = std::find(grant.windows.begin(), grant.windows.end(), window_label) !=
                        grant.windows.end();
    const bool from = std::find(grant.origins.begin(), grant.origins.end(), origin) !=
                      grant.origins.end();
    return window && from;
  });
}

}  // namespace

CommandPermissionTable build_command_permissions(const PermissionManifests& manifests,
                                                 const CapabilityTables& capabilities) {
  CommandPermissionTable table;
  for (const Capability& capability : capabilities.capabilities) {
    const CommandGrant grant{capability.windows, capability.origins};
    Resolver resolver{manifests, grant, table};
    for (const std::string& permission : capability.permissions) resolver.resolve(permission, 0);
  }
  return table;
}

// A deny only overrides an allow when it applies to the same window and origin. For example, an
// allow for window "main" combined with a deny for window "other" still allows the command in
// "main".
bool is_command_allowed(const CommandPermissionTable& table, std::string_view window_label,
                        std::string_view origin, std::string_view module, std::string_view command) {
  const std::pair<std::string, std::string> key{module, command};
  const auto allowed = table.allowed.find(key);
  if (allowed == table.allowed.end() || !applies(allowed->second, window_label, origin)) return false;
  const auto denied = table.denied.find(key);
  return denied == table.denied.end() || !applies(denied->second, window_label, origin);
}

}  // namespace qorva::config
