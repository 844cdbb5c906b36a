// Plugin set-up: which settings each plugin accepts, and that a refusal names the plugin.
#include <gtest/gtest.h>

#include "config/build_settings.hpp"
#include "platform/platform.hpp"

namespace qorva::platform {
namespace {

using nlohmann::json;

json updater_settings() {
  return json{{"endpoints", json::array({"https://app.example/download/latest.json"})},
              {"pubkey", std::string(config::UPDATE_PUBKEY)},
              {"windows", json{{"installMode", "passive"}}}};
}

struct Case {
  const char* name;
  Plugin plugin;
  json settings;
  bool accepted;
};

TEST(PluginSetUp, AcceptsWellFormedSettingsAndRefusesEveryDefect) {
  json no_windows = updater_settings();
  no_windows.erase("windows");
  auto with = [](json base, const char* key, json value) {
    base[key] = std::move(value);
    return base;
  };
  const Case cases[] = {
      {"deep links", deep_link_plugin(), json::parse(R"({"desktop":{"schemes":["qorva","velmarins"]}})"), true},
      {"deep links, null", deep_link_plugin(), json(nullptr), false},
      {"deep links, no desktop", deep_link_plugin(), json::object(), false},
      {"deep links, schemes not an array", deep_link_plugin(), json::parse(R"({"desktop":{"schemes":"qorva"}})"), false},
      {"deep links, scheme not a string", deep_link_plugin(), json::parse(R"({"desktop":{"schemes":[7]}})"), false},
      {"deep links, scheme not a scheme", deep_link_plugin(), json::parse(R"({"desktop":{"schemes":["a b"]}})"), false},
      {"opener, null", opener_plugin(), json(nullptr), true},
      {"opener, object", opener_plugin(), json::object(), true},
      {"opener, string", opener_plugin(), json("x"), false},
      {"notifications, null", notification_plugin(), json(nullptr), true},
      {"notifications, array", notification_plugin(), json::array(), false},
      {"updater", updater_plugin(), updater_settings(), true},
      {"updater, no windows", updater_plugin(), no_windows, true},
      {"updater, null", updater_plugin(), json(nullptr), false},
      {"updater, no endpoints", updater_plugin(), with(updater_settings(), "endpoints", json::array()), false},
      {"updater, http endpoint", updater_plugin(),
       with(updater_settings(), "endpoints", json::array({"http://app.example/latest.json"})), false},
      {"updater, endpoint not a URL", updater_plugin(), with(updater_settings(), "endpoints", json::array({"::"})),
       false},
      {"updater, endpoint not a string", updater_plugin(), with(updater_settings(), "endpoints", json::array({1})),
       false},
      {"updater, key not a key", updater_plugin(), with(updater_settings(), "pubkey", "bm90IGEga2V5"), false},
      {"updater, key not a string", updater_plugin(), with(updater_settings(), "pubkey", 5), false},
      {"updater, windows not an object", updater_plugin(), with(updater_settings(), "windows", "passive"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = set_up_plugin(c.plugin, c.settings);
    EXPECT_EQ(state.has_value(), c.accepted) << (state ? "" : state.error().message);
    if (!state) {
      EXPECT_NE(state.error().message.find("\"" + c.plugin.name + "\""), std::string::npos) << state.error().message;
    } else {
      EXPECT_EQ(state->kind, c.plugin.kind);
      EXPECT_EQ(state->settings, c.settings);
    }
  }
}

TEST(PluginSetUp, KeepsWhatTheBackendsNeed) {
  auto deep = set_up_plugin(deep_link_plugin(), json::parse(R"({"desktop":{"schemes":["qorva","velmarins"]}})"));
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->deep_link_schemes, (std::vector<std::string>{"qorva", "velmarins"}));
  auto updater = set_up_plugin(updater_plugin(), updater_settings());
  ASSERT_TRUE(updater);
  EXPECT_EQ(updater->update_endpoints, (std::vector<std::string>{"https://app.example/download/latest.json"}));
  EXPECT_EQ(updater->update_pubkey, config::UPDATE_PUBKEY);
}

}  // namespace
}  // namespace qorva::platform
