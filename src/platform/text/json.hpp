#pragma once
// JSON for the program's own small needs: reading the list of links that the deep-link service
// delivers, and building the JSON settings that the configuration record hands to plugins.
// No function here lets an exception escape, except std::bad_alloc from building values.

#include <nlohmann/json.hpp>

#include <expected>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/url/url.hpp"

namespace qorva::text {

// Reads `payload` as one JSON text (RFC 8259) whose value is an array of strings, each an absolute
// URL; returns the parsed URLs in array order. Any defect is one error for the whole payload: not
// JSON, a byte order mark, a value other than an array, an element that is not a string, a string
// that does not parse as a URL without a base, a lone surrogate escape, ill-formed UTF-8, or
// anything but JSON white space (space, tab, line feed, carriage return) after the array.
// Nesting is refused at the first inner "[" or "{", so depth costs nothing.
[[nodiscard]] std::expected<std::vector<qorva::url::Url>, std::string> parse_json_url_list(
    std::string_view payload) noexcept;

// The settings of each plugin by plugin name; a plugin without an entry gets the JSON null.
using PluginSettings = std::map<std::string, nlohmann::json, std::less<>>;

// A JSON object with the given members; a member name given twice keeps the later
// value. build_json_config_values({{"installMode", json_string("passive")}})
nlohmann::json build_json_config_values(
    std::initializer_list<std::pair<std::string_view, nlohmann::json>> members);

// A JSON string holding `text` (copied).
nlohmann::json json_string(std::string_view text);

// A JSON array of the given values, in order.
nlohmann::json json_array(std::initializer_list<nlohmann::json> values);

// Puts `settings` under `plugin`; inserting a name twice keeps the later value.
void insert_plugin_settings(PluginSettings& plugin_settings, std::string_view plugin,
                            nlohmann::json settings);

}  // namespace qorva::text
