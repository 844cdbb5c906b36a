// The shell's command-permission check: which window's page, from which origin, may call which
// command of a core module or plugin.
//
// Grants (`CapabilityTables`) name permissions of the manifests; `build_command_permissions`
// resolves them once into a table keyed by module and command, and `is_command_allowed` answers
// from that table alone. A command is allowed only when a grant for the window and origin allows
// it and no grant for them denies it; with no grants nothing is allowed. Build once, then read
// from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/permission_manifests.hpp"

namespace qorva::config {

// One grant: the permissions that pages of the listed windows hold when they come from one of
// the listed origins. A permission is named "<manifest key>:<permission id>" ("opener:allow-open-url")
// or "<manifest key>:default" for the manifest's default group.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // window labels, compared exactly
  std::vector<std::string> origins;      // page origins ("https://host[:port]"), compared exactly
  std::vector<std::string> permissions;
};

// Every grant of the program. The program grants nothing.
struct CapabilityTables {
  std::vector<Capability> capabilities;
};

// Where a resolved allow or deny applies.
struct CommandGrant {
  std::vector<std::string> windows;
  std::vector<std::string> origins;
};

struct CommandPermissionTable {
  // (manifest key, command) to the grants that allow or deny it.
  std::map<std::pair<std::string, std::string>, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::pair<std::string, std::string>, std::vector<CommandGrant>, std::less<>> denied;
};

// Resolves every grant against the manifests. A reference to a manifest or permission that does
// not exist grants nothing.
CommandPermissionTable build_command_permissions(const PermissionManifests& manifests,
                                                 const CapabilityTables& capabilities);

// True only when a grant for `window_label` and `origin` allows `command` of `module` (a manifest
// key such as "core:window" or "opener") and none denies it.
bool is_command_allowed(const CommandPermissionTable& table, std::string_view window_label,
                        std::string_view origin, std::string_view module, std::string_view command);

}  // namespace qorva::config
