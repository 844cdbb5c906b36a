#include "config/command_permissions.hpp"

#include <gtest/gtest.h>

namespace qorva::config {
namespace {

const PermissionManifests& manifests() {
  static const PermissionManifests all = build_permission_manifests();
  return all;
}

struct Call {
  const char* window;
  const char* origin;
  const char* module;
  const char* command;
};

constexpr Call CALLS[] = {
    {"main", "https://app.qorva.example", "core:window", "close"},
    {"main", "https://app.qorva.example", "core:app", "version"},
    {"main", "https://evil.example", "core:webview", "create_webview_window"},
    {"mail", "https://mail.google.com", "opener", "open_url"},
    {"mail", "https://mail.google.com", "core:path", "resolve_directory"},
    {"main", "qorva://localhost", "updater", "download_and_install"},
    {"main", "", "notification", "notify"},
    {"", "", "deep-link", "register"},
    {"main", "https://app.qorva.example", "core:event", "emit"},
    {"main", "https://app.qorva.example", "nonexistent", "anything"},
};

TEST(CommandPermissions, NoGrantsRefuseEveryCommand) {
  const CommandPermissionTable table = build_command_permissions(manifests(), CapabilityTables{});
  EXPECT_TRUE(table.allowed.empty());
  EXPECT_TRUE(table.denied.empty());
  for (const Call& call : CALLS) {
    EXPECT_FALSE(is_command_allowed(table, call.window, call.origin, call.module, call.command))
        << call.window << " " << call.origin << " " << call.module << " " << call.command;
  }
  // Every command of every manifest, from the main window on the product's own server.
  for (const auto& [key, m] : manifests()) {
    for (const auto& [id, p] : m.permissions) {
      for (const std::string& command : p.allowed_commands) {
        EXPECT_FALSE(is_command_allowed(table, "main", "https://app.qorva.example", key, command))
            << key << " " << command;
      }
    }
  }
}

// The refusal above means something only if a grant can allow: a grant resolves through groups,
// stays with its own window, origin and module, and a deny wins over an allow.
TEST(CommandPermissions, GrantsResolveThroughGroupsAndDenyWins) {
  const std::string origin = "https://app.qorva.example";
  CapabilityTables grants;
  grants.capabilities.push_back({"main-page", {"main"}, {origin},
                                 {"core:default", "opener:default", "opener:deny-open-url",
                                  "updater:allow-check", "nowhere:allow-x", "updater:allow-none"}});
  const CommandPermissionTable table = build_command_permissions(manifests(), grants);

  struct Case {
    Call call;
    bool allowed;
  };
  const Case cases[] = {
      {{"main", origin.c_str(), "core:window", "title"}, true},        // core:default -> core:window:default
      {{"main", origin.c_str(), "core:path", "resolve_directory"}, true},
      {{"main", origin.c_str(), "core:window", "close"}, false},       // not in the default group
      {{"main", origin.c_str(), "opener", "reveal_item_in_dir"}, true},
      {{"main", origin.c_str(), "opener", "open_url"}, false},         // denied explicitly
      {{"main", origin.c_str(), "updater", "check"}, true},
      {{"main", origin.c_str(), "updater", "install"}, false},
      {{"main", origin.c_str(), "core:menu", "title"}, false},         // command of another module
      {{"mail", origin.c_str(), "core:window", "title"}, false},       // another window
      {{"main", "https://evil.example", "core:window", "title"}, false},  // another origin
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_command_allowed(table, c.call.window, c.call.origin, c.call.module, c.call.command),
              c.allowed)
        << c.call.window << " " << c.call.origin << " " << c.call.module << " " << c.call.command;
  }
}

}  // namespace
}  // namespace qorva::config
