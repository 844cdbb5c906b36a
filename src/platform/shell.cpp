// The shell's builder, its plugins and the process operations that both backends share.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/async_runtime.hpp"
#include "platform/platform.hpp"
#include "platform/updater/updater.hpp"

namespace qorva::platform {
namespace {

// Builds the one error text that every plugin check uses, naming the plugin by its configured
// name. For a plugin named "updater" and the reason "expected an object", it gives: plugin
// "updater" refused its settings: expected an object.
std::string plugin_error(const Plugin& plugin, std::string_view reason) {
  std::string text = "plugin \"";
  text += plugin.name;
  text += "\" refused its settings: ";
  text += reason;
  return text;
}

// A URL scheme as RFC 3986 writes it: a letter, then letters, digits, "+", "-" or ".".
bool is_scheme_text(std::string_view s) {
  // An empty text is refused at once, so s[0] below is always in range.
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Only the first character must be a letter; the loop then checks it again with the rest. So
  // "web+app" passes, while "1app" and "my app" fail.
  if (!alpha(s[0])) return false;
  for (char c : s) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Requires settings of the shape {"desktop": {"schemes": [...]}}. Each element must be a string
// that passes is_scheme_text, and it is copied into the state in order. An empty schemes array
// passes and yields no schemes, while the first bad element refuses the whole plugin.
[[nodiscard]] Result<PluginState> set_up_deep_link(const Plugin& plugin, const nlohmann::json& settings) {
  // The state keeps a copy of the raw settings alongside the fields filled in below.
  PluginState state{plugin.kind, settings, {}, {}, {}};
  if (!settings.is_object()) return make_error(plugin_error(plugin, "expected an object"));
  auto desktop = settings.find("desktop");
  if (desktop == settings.end() || !desktop->is_object()) {
    return make_error(plugin_error(plugin, "\"desktop\" must be an object"));
  }
  auto schemes = desktop->find("schemes");
  if (schemes == desktop->end() || !schemes->is_array()) {
    return make_error(plugin_error(plugin, "\"desktop.schemes\" must be an array"));
  }
  for (const auto& scheme : *schemes) {
    if (!scheme.is_string() || !is_scheme_text(scheme.get_ref<const std::string&>())) {
      return make_error(plugin_error(plugin, "\"desktop.schemes\" must hold URL scheme names"));
    }
    state.deep_link_schemes.push_back(scheme.get<std::string>());
  }
  return state;
}

// Checks the settings in a fixed order (endpoints, then pubkey, then windows) and reports only the
// first problem. Each endpoint must be a string that parses as a URL whose scheme reads "https".
// Each accepted endpoint is stored as its original text, not as the parsed URL.
[[nodiscard]] Result<PluginState> set_up_updater(const Plugin& plugin, const nlohmann::json& settings) {
  PluginState state{plugin.kind, settings, {}, {}, {}};
  if (!settings.is_object()) return make_error(plugin_error(plugin, "expected an object"));
  auto endpoints = settings.find("endpoints");
  if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty()) {
    return make_error(plugin_error(plugin, "\"endpoints\" must be a non-empty array"));
  }
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return make_error(plugin_error(plugin, "an endpoint is not a string"));
    const auto& text = endpoint.get_ref<const std::string&>();
    auto parsed = url::parse_url(text);
    if (!parsed) return make_error(plugin_error(plugin, "endpoint \"" + text + "\" is not a URL"));
    if (url::read_url_parts(*parsed).scheme != "https") {
      return make_error(plugin_error(plugin, "endpoint \"" + text + "\" is not https"));
    }
    state.update_endpoints.push_back(text);
  }
  auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) {
    return make_error(plugin_error(plugin, "\"pubkey\" must be a string"));
  }
  // The key is decoded only to prove that it is one; the state stores the undecoded string.
  if (auto key = updater::decode_public_key(pubkey->get_ref<const std::string&>()); !key) {
    return make_error(plugin_error(plugin, "\"pubkey\" is not a public key: " + key.error().message));
  }
  state.update_pubkey = pubkey->get<std::string>();
  // "windows" is optional, and only its type is checked here. Its contents reach the plugin
  // through the raw settings kept in the state.
  if (auto windows = settings.find("windows"); windows != settings.end() && !windows->is_object()) {
    return make_error(plugin_error(plugin, "\"windows\" must be an object"));
  }
  return state;
}

}  // namespace

// The name each factory gives is the key that set_up_plugins uses to look up that plugin's
// settings in the configuration.
Plugin deep_link_plugin() { return {PluginKind::DeepLink, "deep-link"}; }
Plugin opener_plugin() { return {PluginKind::Opener, "opener"}; }
Plugin notification_plugin() { return {PluginKind::Notification, "notification"}; }
Plugin updater_plugin() { return {PluginKind::Updater, "updater"}; }

ShellBuilder create_shell_builder() { return ShellBuilder{}; }

// Appends without checking for duplicates, so a plugin added twice is listed twice.
void add_shell_plugin(ShellBuilder& builder, Plugin plugin) { builder.plugins.push_back(std::move(plugin)); }

// A later call replaces the hook set by an earlier one.
void set_setup_hook(ShellBuilder& builder, SetupHook hook) { builder.setup_hook = std::move(hook); }

// Dispatches on the plugin's kind to its settings check and wraps the whole check. Any
// std::exception thrown while reading the JSON or parsing a value comes back as an error naming
// the plugin.
Result<PluginState> set_up_plugin(const Plugin& plugin, const nlohmann::json& settings) {
  try {
    switch (plugin.kind) {
      case PluginKind::DeepLink:
        return set_up_deep_link(plugin, settings);
      case PluginKind::Updater:
        return set_up_updater(plugin, settings);
      case PluginKind::Opener:
      case PluginKind::Notification:
        // Both run with their defaults; they take no settings of their own.
        if (!settings.is_null() && !settings.is_object()) {
          return make_error(plugin_error(plugin, "expected null or an object"));
        }
        return PluginState{plugin.kind, settings, {}, {}, {}};
    }
    // Reached only for a kind value outside the listed enumerators.
    return make_error(plugin_error(plugin, "unknown plugin"));
  } catch (const std::exception& e) {
    return make_error(plugin_error(plugin, e.what()));
  }
}

// Sets up the plugins in the given order. The first plugin that refuses its settings ends the call
// with that plugin's error, and the states already built are dropped.
Result<std::vector<PluginState>> set_up_plugins(const std::vector<Plugin>& plugins,
                                                const config::AppConfiguration& configuration) {
  std::vector<PluginState> states;
  states.reserve(plugins.size());
  for (const auto& plugin : plugins) {
    auto state = set_up_plugin(plugin, config::plugin_config(configuration, plugin.name));
    if (!state) return std::unexpected(state.error());
    states.push_back(std::move(*state));
  }
  return states;
}

void write_stderr_line(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  // One write call for the whole line, so lines of several threads do not interleave; a short
  // write (a pipe that is nearly full) continues with the rest.
  std::string_view rest = text;
  // Each pass writes whatever is left. A call interrupted by a signal is retried, and any other
  // error drops the rest of the line without a report.
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void exit_process(int status) {
  // The program's detached threads run until the very end; static destructors must not run
  // under them, so the process ends without unwinding anything. Buffered output goes first.
  std::fflush(nullptr);
  ::_exit(status);
}

// Never returns; the message is written before the process ends with FATAL_EXIT_STATUS.
void fatal_stop(std::string_view message) {
  write_stderr_line(message);
  exit_process(FATAL_EXIT_STATUS);
}

}  // namespace qorva::platform
