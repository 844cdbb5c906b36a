#include "main/url_rules.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "main/navigation_policy.hpp"
#include "platform/backend_common/opener_schemes.hpp"

namespace qorva {
namespace {

template <std::size_t N>
bool host_in(const std::array<std::string_view, N>& table, std::string_view host) {
  return std::ranges::find(table, host) != table.end();
}

[[noreturn]] void fatal(std::string_view what) {
  platform::write_stderr_line(what);
  std::abort();
}

}  // namespace

bool is_mail_url(const url::Url& url) {
  const url::UrlParts parts = url::read_url_parts(url);
  if (parts.scheme != "https") return false;
  if (!parts.host) return false;
  return host_in(MAIL_HOSTS, *parts.host);
}

bool is_mail_pane_url(const url::Url& url) {
  const url::UrlParts parts = url::read_url_parts(url);
  if (parts.scheme == "blob") {
    // The blob URL's path is the URL of the document that created it; the blob's own query and
    // fragment are not part of it.
    auto inner = url::parse_url(parts.path);
    return inner && is_mail_url(*inner);
  }
  if (parts.scheme == "https") {
    if (is_mail_url(url)) return true;
    return parts.host && host_in(MAIL_SIGNIN_HOSTS, *parts.host);
  }
  if (parts.scheme == "about") return parts.text == "about:blank";
  return false;
}

url::Url mail_entry_url(const url::Url& url) {
  const url::UrlParts parts = url::read_url_parts(url);
  if (!parts.host || *parts.host != GOOGLE_MAIL_HOST) return url;
  auto signin = url::parse_url(MAIL_SIGNIN_URL);
  if (!signin) fatal("the built-in sign-in URL does not parse");
  // The whole mail URL, fragment included, travels form-encoded inside "continue"; the sign-in
  // URL itself has no fragment.
  url::append_query_pairs(*signin, "continue", parts.text);
  return std::move(*signin);
}

bool on_mail_navigation(const platform::AppHandle& app, const url::Url& url, platform::NavigationSource source) {
  if (source == platform::NavigationSource::Frame) return judge_frame_navigation(url);
  const bool allowed = is_mail_pane_url(url);
  if (!allowed) open_in_browser(app, url);
  return allowed;
}

void open_in_browser(const platform::AppHandle& app, const url::Url& url) {
  if (!platform::is_openable_url(url)) return;
  // The opener plugin is added at start, so its state always exists.
  if (!platform::look_up_plugin_state(app, platform::PluginKind::Opener)) fatal("opener plugin state is missing");
  // Hands the URL over without waiting for the system's handler; a failure is not ours to report.
  auto opened = platform::open_url_with_default_handler(app, std::string(url.href()));
  static_cast<void>(opened);
}

}  // namespace qorva
