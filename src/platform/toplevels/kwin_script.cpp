#include "platform/toplevels/kwin_script.hpp"

#include <algorithm>

namespace qorva::platform::toplevels {
namespace {

// Letters, digits and the punctuation of bus names (":" "." "_" "-") and object paths ("/").
bool bus_safe(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '.' ||
           c == '_' || c == '-' || c == '/';
  });
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Plasma 5 names the active window `activeClient` and its signal `clientActivated`; Plasma 6
// renamed them `activeWindow` and `windowActivated`. Plasma 5 also hands the names over as byte
// arrays, which the script decodes as UTF-8 (an undecodable one counts as empty).
constexpr std::string_view kScriptBody = R"js(
function text(value) {
  if (value === undefined || value === null) return "";
  if (value instanceof ArrayBuffer) {
    var bytes = new Uint8Array(value), raw = "";
    for (var i = 0; i < bytes.length; ++i) raw += String.fromCharCode(bytes[i]);
    try { return decodeURIComponent(escape(raw)); } catch (e) { return ""; }
  }
  return String(value);
}
function report(window) {
  callDBus(target.service, target.path, target.iface, target.method,
           window ? text(window.desktopFileName) : "", window ? text(window.resourceClass) : "");
}
(workspace.windowActivated || workspace.clientActivated).connect(report);
report(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);
)js";

}  // namespace

std::optional<std::string> kwin_active_window_script(const KWinReportTarget& target) {
  for (std::string_view part : {target.service, target.path, target.interface, target.method}) {
    if (!bus_safe(part)) return std::nullopt;
  }
  std::string script = "var target = {service: " + quoted(target.service) + ", path: " + quoted(target.path) +
                       ", iface: " + quoted(target.interface) + ", method: " + quoted(target.method) + "};";
  script += kScriptBody;
  return script;
}

std::optional<std::string> kwin_window_key(std::string_view desktop_file_name, std::string_view resource_class) {
  std::string_view name = desktop_file_name;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  constexpr std::string_view kEnding = ".desktop";
  if (name.ends_with(kEnding)) name.remove_suffix(kEnding.size());
  if (!name.empty()) return std::string(name);
  if (!resource_class.empty()) return std::string(resource_class);
  return std::nullopt;
}

}  // namespace qorva::platform::toplevels
