// The permission manifests of the shell's core modules and plugins: for each module, the commands
// that exist and the named permissions that allow or deny them, plus the module's default group.
//
// The content is constant; building the table reads no input. Built once on the configuration
// thread and read-only afterwards, so it needs no lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qorva::config {

// A named set of permissions. Members are permission identifiers of the same manifest or, in the
// "core" umbrella manifest only, "<manifest key>:default" references to another manifest's group.
// Members keep the order they were written in, which is not the table's order.
struct PermissionGroup {
  std::string group_id;
  std::string description;  // empty in every group (empty, not absent)
  std::vector<std::string> members;
};

// One permission: the commands it allows or denies and the scope values that go with it.
struct CommandPermission {
  std::string permission_id;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> allowed_scope;
  std::optional<std::vector<nlohmann::json>> denied_scope;
};

// Keys are compared byte by byte, so a key that is a proper prefix of another comes first.
using PermissionTable = std::map<std::string, CommandPermission, std::less<>>;
using PermissionGroupTable = std::map<std::string, PermissionGroup, std::less<>>;

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  PermissionTable permissions;
  PermissionGroupTable groups;  // empty in every manifest
  std::optional<nlohmann::json> scope_schema;  // absent in every manifest
};

// Manifest key ("core", "core:window", "opener", ...) to manifest, in byte order of the keys.
using PermissionManifests = std::map<std::string, PermissionManifest, std::less<>>;

// The command of "core:app" that reports the version of the desktop shell itself.
inline constexpr std::string_view SHELL_VERSION_COMMAND = "shell_version";

// Builds the 14 manifests: "core" and its nine core modules, and the four plugins.
PermissionManifests build_permission_manifests();

}  // namespace qorva::config
