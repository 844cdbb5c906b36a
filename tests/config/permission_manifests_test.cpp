#include "config/permission_manifests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qorva::config {
namespace {

const PermissionManifests& all() {
  static const PermissionManifests manifests = build_permission_manifests();
  return manifests;
}
const PermissionManifest& manifest(const std::string& key) { return all().at(key); }
std::vector<std::string> ids(const PermissionManifest& m) {
  std::vector<std::string> out;
  for (const auto& [id, permission] : m.permissions) out.push_back(id);
  return out;
}

TEST(PermissionManifests, KeysAndCountsPerManifest) {
  struct Row {
    const char* key;
    std::size_t members, permissions;
  };
  const Row rows[] = {
      {"core", 9, 0},          {"core:app", 8, 32},       {"core:event", 4, 8},
      {"core:image", 5, 10},   {"core:menu", 22, 44},     {"core:path", 8, 16},
      {"core:resources", 1, 2}, {"core:tray", 12, 24},    {"core:webview", 4, 36},
      {"core:window", 28, 158}, {"deep-link", 1, 8},      {"notification", 17, 34},
      {"opener", 3, 7},        {"updater", 4, 8},
  };
  ASSERT_EQ(all().size(), std::size(rows));
  std::size_t members = 0, permissions = 0, i = 0;
  for (const auto& [key, m] : all()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key, rows[i].key);
    ASSERT_TRUE(m.default_group.has_value());
    EXPECT_EQ(m.default_group->members.size(), rows[i].members);
    EXPECT_EQ(m.permissions.size(), rows[i].permissions);
    members += m.default_group->members.size();
    permissions += m.permissions.size();
    ++i;
  }
  EXPECT_EQ(members, 126u);
  EXPECT_EQ(permissions, 387u);
}

TEST(PermissionManifests, EveryPermissionFollowsTheRuleAndCarriesNoExtras) {
  for (const auto& [key, m] : all()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(m.default_group->group_id, "default");
    EXPECT_EQ(m.default_group->description, "");
    EXPECT_TRUE(m.groups.empty());
    EXPECT_FALSE(m.scope_schema.has_value());

    std::size_t allows = 0;
    bool seen_deny = false;
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(id);
      EXPECT_EQ(p.permission_id, id);
      EXPECT_FALSE(p.description.has_value());
      EXPECT_FALSE(p.denied_scope.has_value());
      if (key == "opener" && id == "allow-default-urls") continue;
      EXPECT_FALSE(p.allowed_scope.has_value());
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      EXPECT_FALSE(allow && seen_deny) << "allow after deny";
      seen_deny |= !allow;
      const auto& commands = allow ? p.allowed_commands : p.denied_commands;
      EXPECT_TRUE((allow ? p.denied_commands : p.allowed_commands).empty());
      ASSERT_EQ(commands.size(), 1u);
      std::string expected = commands[0];
      std::replace(expected.begin(), expected.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + expected);
      EXPECT_TRUE(std::all_of(commands[0].begin(), commands[0].end(),
                              [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }));
      // Every allow has its deny counterpart with the same command.
      if (allow) {
        ++allows;
        const auto deny = m.permissions.find("deny-" + expected);
        ASSERT_NE(deny, m.permissions.end());
        EXPECT_EQ(deny->second.denied_commands, commands);
      }
    }
    EXPECT_EQ(allows * 2 + (key == "opener" ? 1 : 0), m.permissions.size());
  }
}

TEST(PermissionManifests, CoreIsOnlyAnUmbrella) {
  const PermissionManifest& core = manifest("core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_EQ(core.permissions.find("allow-close"), core.permissions.end());
  const std::vector<std::string> expected = {
      "core:path:default", "core:event:default",     "core:window:default",
      "core:webview:default", "core:app:default",    "core:image:default",
      "core:resources:default", "core:menu:default", "core:tray:default"};
  EXPECT_EQ(core.default_group->members, expected);
  for (const std::string& member : expected) {
    EXPECT_TRUE(all().contains(member.substr(0, member.size() - std::string(":default").size())))
        << member;
  }
}

TEST(PermissionManifests, WindowManifestRunsFromFirstAllowToLastDeny) {
  const auto window = ids(manifest("core:window"));
  ASSERT_EQ(window.size(), 158u);
  EXPECT_EQ(window.front(), "allow-activity-name");
  EXPECT_EQ(window[78], "allow-unminimize");
  EXPECT_EQ(window[79], "deny-activity-name");
  EXPECT_EQ(window.back(), "deny-unminimize");
}

TEST(PermissionManifests, OpenerHoldsDefaultUrlsFirstWithItsFourScopes) {
  const PermissionManifest& opener = manifest("opener");
  const std::vector<std::string> expected = {
      "allow-default-urls", "allow-open-path",  "allow-open-url",          "allow-reveal-item-in-dir",
      "deny-open-path",     "deny-open-url",    "deny-reveal-item-in-dir"};
  EXPECT_EQ(ids(opener), expected);
  EXPECT_FALSE(opener.permissions.contains("deny-default-urls"));

  const CommandPermission& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty());
  EXPECT_TRUE(urls.denied_commands.empty());
  ASSERT_TRUE(urls.allowed_scope.has_value());
  const std::vector<nlohmann::json> scopes = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(*urls.allowed_scope, scopes);
  for (const nlohmann::json& scope : *urls.allowed_scope) {
    EXPECT_TRUE(scope.is_object());
    EXPECT_EQ(scope.size(), 1u);
    EXPECT_TRUE(scope.at("url").is_string());
  }
}

TEST(PermissionManifests, DefaultGroupsKeepTheirStoredOrder) {
  struct Row {
    const char* key;
    std::vector<std::string> members;
  };
  const Row rows[] = {
      {"core:path",
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
        "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:app",
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
        "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
        "allow-supports-multiple-windows"}},
      {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"deep-link", {"allow-get-current"}},
      {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"updater", {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
      {"core:webview",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(manifest(row.key).default_group->members, row.members);
  }
  EXPECT_EQ(manifest("core:path").permissions.begin()->first, "allow-basename");
  EXPECT_EQ(manifest("core:window").default_group->members.front(), "allow-get-all-windows");
  EXPECT_EQ(manifest("core:window").default_group->members.back(), "allow-internal-toggle-maximize");
}

TEST(PermissionManifests, EveryMemberOutsideCoreNamesAnAllowOfItsOwnManifest) {
  for (const auto& [key, m] : all()) {
    if (key == "core") continue;
    for (const std::string& member : m.default_group->members) {
      SCOPED_TRACE(key + " " + member);
      EXPECT_TRUE(member.starts_with("allow-"));
      EXPECT_TRUE(m.permissions.contains(member));
    }
  }
}

TEST(PermissionManifests, ShellVersionCommandSitsInByteOrder) {
  const auto app = ids(manifest("core:app"));
  const auto at = std::find(app.begin(), app.end(), "allow-shell-version");
  ASSERT_NE(at, app.end());
  EXPECT_EQ(*(at - 1), "allow-set-dock-visibility");
  EXPECT_EQ(*(at + 1), "allow-supports-multiple-windows");
  EXPECT_EQ(manifest("core:app").permissions.at("allow-shell-version").allowed_commands,
            std::vector<std::string>{std::string(SHELL_VERSION_COMMAND)});
}

TEST(PermissionManifests, IdentifiersAreSharedAcrossManifestsForTheirOwnModules) {
  struct Row {
    const char* id;
    std::vector<std::string> keys;
    const char* command;
  };
  const Row rows[] = {
      {"allow-new", {"core:image", "core:menu", "core:tray"}, "new"},
      {"allow-close", {"core:resources", "core:window"}, "close"},
      {"allow-show", {"core:window", "notification"}, "show"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> holders;
    for (const auto& [key, m] : all()) {
      if (const auto it = m.permissions.find(row.id); it != m.permissions.end()) {
        holders.push_back(key);
        EXPECT_EQ(it->second.allowed_commands, std::vector<std::string>{row.command}) << key;
      }
    }
    EXPECT_EQ(holders, row.keys) << row.id;
  }
}

}  // namespace
}  // namespace qorva::config
