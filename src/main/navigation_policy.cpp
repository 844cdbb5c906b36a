#include "main/navigation_policy.hpp"

#include <utility>

#include "config/build_settings.hpp"
#include "main/focus_session.hpp"
#include "main/query.hpp"
#include "main/url_rules.hpp"
#include "platform/backend_common/opener_schemes.hpp"
#include "updates/update_checks.hpp"

namespace qorva {
namespace {

struct Rectangle {
  double x, y, w, h;
};

// "x", "y", "w", "h", read in this order; none unless all four are valid.
std::optional<Rectangle> read_pane_rectangle(const url::Url& url) {
  const auto x = get_query_coordinate(url, "x");
  if (!x) return std::nullopt;
  const auto y = get_query_coordinate(url, "y");
  if (!y) return std::nullopt;
  const auto w = get_query_coordinate(url, "w");
  if (!w) return std::nullopt;
  const auto h = get_query_coordinate(url, "h");
  if (!h) return std::nullopt;
  return Rectangle{*x, *y, *w, *h};
}

bool is_server_host(const std::optional<std::string_view>& host) { return host && *host == config::SERVER_HOST; }

bool is_reserved_request(const url::UrlParts& parts) {
  return is_server_host(parts.host) &&
         (parts.path == MAIL_ROUTE || parts.path == FOCUS_ROUTE || parts.path == UPDATE_ROUTE);
}

}  // namespace

bool is_reserved_request(const url::Url& url) { return is_reserved_request(url::read_url_parts(url)); }

bool judge_frame_navigation(const url::Url& url) {
  const url::UrlParts parts = url::read_url_parts(url);
  if (is_reserved_request(parts)) return false;
  return !(platform::is_openable_scheme(parts.scheme) && parts.scheme != "http" && parts.scheme != "https");
}

std::optional<MailPaneCommand> read_mail_request(const url::Url& url) {
  const auto op = get_query_value(url, "op");
  if (!op) return std::nullopt;
  if (*op == "browser") return MailPaneCommand{MailPaneCommand::Browser{}};
  if (*op == "reload") return MailPaneCommand{MailPaneCommand::Reload{}};
  if (*op == "hide") return MailPaneCommand{MailPaneCommand::Hide{}};
  if (*op == "move") {
    const auto r = read_pane_rectangle(url);
    if (!r) return std::nullopt;
    return MailPaneCommand{MailPaneCommand::Move{r->x, r->y, r->w, r->h}};
  }
  if (*op == "show") {
    const auto u = get_query_value(url, "u");
    if (!u) return std::nullopt;
    auto mail_url = url::parse_url(*u);
    if (!mail_url || !is_mail_url(*mail_url)) return std::nullopt;
    const auto r = read_pane_rectangle(url);
    if (!r) return std::nullopt;
    return MailPaneCommand{MailPaneCommand::Show{std::move(*mail_url), r->x, r->y, r->w, r->h}};
  }
  return std::nullopt;
}

bool on_main_navigation(const platform::AppHandle& app, const url::Url& url, platform::NavigationSource source) {
  if (source == platform::NavigationSource::Frame) return judge_frame_navigation(url);
  const url::UrlParts parts = url::read_url_parts(url);

  if (is_reserved_request(parts)) {
    // 1. Mail request: https only. An invalid one falls through to the later tests.
    if (parts.scheme == "https" && parts.path == MAIL_ROUTE) {
      if (auto command = read_mail_request(url)) {
        send_mail_command(std::move(*command));
        return false;
      }
    }
    // 2. Focus request, whatever the scheme.
    if (parts.path == FOCUS_ROUTE) {
      const auto op = get_query_value(url, "op");
      if (op == "start") {
        store_focus_session(app, form_focus_session(url));
        return false;
      }
      if (op == "stop") {
        clear_focus_session();
        return false;
      }
    }
    // 3. Update request, whatever the scheme; the query is not read.
    if (parts.path == UPDATE_ROUTE) {
      spawn_update_check(app, UpdateTrigger::UserRequest);
      return false;
    }
  }

  if (parts.scheme == "blob") {
    // 4. A blob created by a page of the product server.
    if (auto inner = url::parse_url(parts.path)) {
      const url::UrlParts inner_parts = url::read_url_parts(*inner);
      if (inner_parts.scheme == "https" && is_server_host(inner_parts.host)) return true;
    }
  } else if (parts.scheme == "about") {
    // 5. Only the empty page itself.
    if (parts.text == "about:blank") return true;
  } else if (parts.scheme == "https") {
    // 6. The product's own hosts and Google's sign-in page.
    if (parts.host && (*parts.host == GOOGLE_SIGNIN_HOST || *parts.host == config::SERVER_HOST ||
                       *parts.host == config::BACKEND_HOST)) {
      return true;
    }
  }

  // 7. Everything else leaves the window.
  open_in_browser(app, url);
  return false;
}

void on_new_window_request(const platform::AppHandle& app, const url::Url& url) { open_in_browser(app, url); }

}  // namespace qorva
