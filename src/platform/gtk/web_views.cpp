#include "platform/gtk/web_views.hpp"

#include <filesystem>
#include <optional>

#include "config/build_settings.hpp"
#include "platform/backend_common/opener_schemes.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/navigation_protocol.hpp"
#include "platform/gtk/private_folders.hpp"
#include "platform/gtk/render_setup.hpp"
#include "platform/gtk/web_process_recovery.hpp"

namespace qorva::platform::gtk {
namespace {

// Asks the view's handler about a URL: true lets it load. A handler that throws refuses it, as
// does a URL that does not parse.
bool ask_handler(WebviewRecord& v, const url::Url& u, NavigationSource source) {
  try {
    return v.navigation_handler(u, source);
  } catch (...) {
    return false;
  }
}

bool ask_handler(WebviewRecord& v, const char* uri, NavigationSource source) {
  if (uri == nullptr) return false;
  auto parsed = url::parse_url(uri);
  return parsed && ask_handler(v, *parsed, source);
}

// The host that an allowed page URL keeps in the view: a credentials challenge is shown for it.
void keep_host(WebviewRecord& v, const url::Url& u) {
  if (auto host = url::read_url_parts(u).host) v.kept_hosts.insert(std::string(*host));
}

// The page's own navigation, judged by its handler, which may act on it.
bool judge_page(WebviewRecord& v, const char* uri) {
  if (uri == nullptr) return false;
  auto parsed = url::parse_url(uri);
  if (!parsed || !ask_handler(v, *parsed, NavigationSource::Page)) return false;
  keep_host(v, *parsed);
  return true;
}

// Where each navigation is judged.
//
// Before any request leaves: the web process extension (navigation_extension/) holds every
// document request, the page's and its frames', redirect hops included, and asks judge_request,
// which tells the page's (judged by the handler, which may act on it) from a frame's (judged
// without acting on anything) by the request's fetch destination. An http request to a host that
// is not potentially trustworthy carries none: it is the page's when it asks for the URL that
// WebKit has made the page's by then (its navigation's, or for a redirect hop the hop before).
// A request that it refuses never leaves; its load fails and is not judged again, and the page
// keeps what it shows.
//
// At once, here, before WebKit starts the navigation (starting one stops the page's own loads):
// - a click: the user's own navigation, wherever it is in the page;
// - a request that a frame may not make (a reserved request) when a document of the page's own
//   origin started it, as its Referer says: so the page's requests act without touching its
//   loads. Started by a document of another origin it is refused and acts on nothing; without a
//   Referer it is left to the extension;
// - a URL of a scheme that makes no request: it could be a frame's, and WebKit does not say, so
//   it must pass both judgements, the frame's and the page's, neither of which acts on it.
//
// Left to WebKit: about:srcdoc and data: (frame documents), and a mailto: URL without a click,
// which WebKit cannot show: it fails the page's load, which is judged then, and a frame's fails
// without a word.
//
// At the response, a last fence: every response for the page's own document is judged by the
// handler again; so is a failed load of the page that no policy stopped.
//
// Not covered: a frame's http request for the very URL that the page is showing or loading (so
// without a fetch destination) is judged as the page's. A redirect to a scheme that no view loads
// (file:) is stopped by WebKit before any request for it is made, so the extension never sees
// it; WebKit ends the page's web process instead.

// False when the web processes cannot ask (the extension is not installed): then nothing that
// would wait for their question is let through.
bool requests_are_checked = false;

// Whether a document of the page's own origin started the navigation, as its Referer says; none
// when the request has no Referer.
std::optional<bool> started_by_page_origin(const WebviewRecord& v, WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if (referer == nullptr) return std::nullopt;
  auto parsed = url::parse_url(referer);
  return parsed && !v.shown_origin.empty() && parsed->origin() == v.shown_origin;
}

// A navigation without a click: none lets it go on, to be judged later; otherwise the answer.
std::optional<bool> judge_without_click(WebviewRecord& v, WebKitURIRequest* request, const url::Url& u) {
  const url::UrlParts parts = url::read_url_parts(u);
  if (parts.scheme == "http" || parts.scheme == "https") {
    if (ask_handler(v, u, NavigationSource::Frame)) return std::nullopt;  // before its request leaves
    const std::optional<bool> by_page = started_by_page_origin(v, request);
    if (!by_page) return std::nullopt;
    return *by_page && judge_page(v, webkit_uri_request_get_uri(request));
  }
  if (is_openable_scheme(parts.scheme) || parts.text == "about:srcdoc" || parts.scheme == "data") {
    return std::nullopt;
  }
  return ask_handler(v, u, NavigationSource::Frame) && ask_handler(v, u, NavigationSource::Page);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* v = static_cast<WebviewRecord*>(data);
  if (!v->navigation_handler) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    if (judge_page(*v, request != nullptr ? webkit_uri_request_get_uri(request) : nullptr)) {
      return FALSE;  // what WebKit does with any response it is given
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  std::optional<url::Url> parsed;
  if (uri != nullptr) {
    if (auto u = url::parse_url(uri)) parsed = std::move(*u);
  }
  bool allowed = false;
  if (parsed && webkit_navigation_action_is_user_gesture(action)) {
    allowed = judge_page(*v, uri);
  } else if (parsed) {
    if (const std::optional<bool> answer = judge_without_click(*v, request, *parsed)) {
      allowed = *answer;
    } else {
      // An http or https navigation waits for the extension; without it, it does not go on.
      const std::string_view scheme = url::read_url_parts(*parsed).scheme;
      allowed = requests_are_checked || !(scheme == "http" || scheme == "https");
    }
  }
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A failed load of the page: judged now, so that the page's navigation that makes no request (a
// mailto: URL) is handed on. Not when a policy decision stopped it (that load was judged already,
// or WebKit itself declined its response), nor when the navigation check refused it (the handler
// judged it then); the page stays as it was. When the handler refuses it, WebKit shows no error
// page.
gboolean judge_failed_load(WebviewRecord& v, const char* uri, const GError* error) {
  if (!v.navigation_handler) return FALSE;
  if (g_strcmp0(uri, navigation_protocol::REFUSED_URI) == 0 ||
      (uri != nullptr && !v.refused_by_check.empty() && v.refused_by_check == uri)) {
    v.refused_by_check.clear();
    return TRUE;
  }
  if (error != nullptr &&
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  return judge_page(v, uri) ? FALSE : TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  return judge_failed_load(*static_cast<WebviewRecord*>(data), failing_uri, error);
}

gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags,
                                        gpointer data) {
  // Refused, it is handed on here; allowed, WebKit reports it again through load-failed.
  return judge_failed_load(*static_cast<WebviewRecord*>(data), failing_uri, nullptr);
}

// A credentials challenge is shown only for a host that the view's handler let the page load; any
// other (a frame's or a subresource's host) goes on without credentials, so that the page sees the
// server's answer as it is. A proxy's challenge is the user's own and is shown as WebKit does.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  auto* v = static_cast<WebviewRecord*>(data);
  if (!v->navigation_handler || webkit_authentication_request_is_for_proxy(request)) return FALSE;
  const char* host = webkit_authentication_request_get_host(request);
  if (host != nullptr && v->kept_hosts.contains(host)) return FALSE;
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* v = static_cast<WebviewRecord*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  v->shown_origin.clear();
  if (uri == nullptr) return;
  if (auto parsed = url::parse_url(uri); parsed && parsed->origin() != "null") v->shown_origin = parsed->origin();
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* v = static_cast<WebviewRecord*>(data);
  if (!v->new_window_handler) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return nullptr;
  if (auto parsed = url::parse_url(uri)) {
    try {
      v->new_window_handler(*parsed);
    } catch (...) {
    }
  }
  return nullptr;  // no window is made for the page
}

// Test builds only: QORVA_TEST_PROXY (an http:// proxy on loopback) carries the session's
// traffic, except the server's own hosts, and the test certificate is accepted for each host of
// QORVA_TEST_PROXIED_HOSTS (comma-separated), so that pages of outside hosts come from the test's
// own server. Without the variables nothing changes.
void route_test_hosts(WebKitNetworkSession* session, GTlsCertificate* cert) {
  const char* proxy = g_getenv("QORVA_TEST_PROXY");
  const char* hosts = g_getenv("QORVA_TEST_PROXIED_HOSTS");
  if (proxy == nullptr || hosts == nullptr) return;
  if (!g_str_has_prefix(proxy, "http://127.0.0.1:")) {
    write_stderr_line("QORVA_TEST_PROXY must be an http proxy on 127.0.0.1");
    return;
  }
  std::string server_host(config::SERVER_HOST);
  std::string backend_host(config::BACKEND_HOST);
  const char* direct[] = {server_host.c_str(), backend_host.c_str(), "127.0.0.1", nullptr};
  const std::unique_ptr<WebKitNetworkProxySettings,
                        GFreeWith<WebKitNetworkProxySettings, webkit_network_proxy_settings_free>>
      settings(webkit_network_proxy_settings_new(proxy, direct));
  webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings.get());
  g_auto(GStrv) list = g_strsplit(hosts, ",", -1);
  for (char** h = list; *h != nullptr; ++h) {
    if (**h != '\0') webkit_network_session_allow_tls_certificate_for_host(session, cert, *h);
  }
}

}  // namespace

std::string url_text(const url::Url& u) { return std::string(u.href()); }

WebKitNetworkSession* WebViews::network_session() {
  if (session_) return session_.get();
  namespace fs = std::filesystem;
  const fs::path data_root = fs::path(g_get_user_data_dir()) / identifier_;
  const fs::path cache_root = fs::path(g_get_user_cache_dir()) / identifier_;
  // The cookies are the sign-ins of the product and of the web mail in the pane: the folders are
  // the user's alone before WebKit puts anything in them, and an install whose folders an earlier
  // version left open to other accounts is closed now, its data kept. When they cannot be made
  // so, nothing is kept on disk at all: the user signs in again at the next start.
  if (VoidResult made = make_private_folders({data_root, data_root / "WebKit", cache_root, cache_root / "WebKit"})) {
    std::string cache = (cache_root / "WebKit" / "NetworkCache").string();
    std::string data = (data_root / "WebKit").string();
    session_.reset(webkit_network_session_new(data.c_str(), cache.c_str()));
    // Cookies live in memory unless given a file: kept in the data folder, lasting cookies (a
    // sign-in) outlive a restart and the network cache's removal; session cookies do not.
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session_.get()),
                                                 (fs::path(data) / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    write_stderr_line("cannot make the web data folder private, so nothing is kept on disk: " +
                      made.error().message);
    notifier_.post("Sign-in won't be remembered",
                   "A folder for your sign-in could not be made yours alone (" + made.error().message +
                       "), so nothing is stored on disk. You will need to sign in again next time.");
    session_.reset(webkit_network_session_new_ephemeral());
  }
  watch_downloads(session_.get(), [this](std::string title, std::string body) {
    notifier_.post(std::move(title), std::move(body));
  });
  if (!config::TEST_TRUSTED_CERT.empty()) {
    // Test builds only: the fixture server's self-signed certificate, for the server's host.
    ErrorSlot error;
    std::string path(config::TEST_TRUSTED_CERT);
    GObjectPtr<GTlsCertificate> cert(g_tls_certificate_new_from_file(path.c_str(), error.out()));
    if (cert) {
      webkit_network_session_allow_tls_certificate_for_host(session_.get(), cert.get(),
                                                            std::string(config::SERVER_HOST).c_str());
    } else {
      write_stderr_line("cannot read the test certificate " + path + ": " + (error ? error->message : ""));
    }
    if (cert) route_test_hosts(session_.get(), cert.get());
  }
  return session_.get();
}

WebKitWebView* WebViews::new_view(const std::string& label, WebKitUserContentManager* content) {
  WebKitNetworkSession* session = network_session();
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new());
  channel_.attach(context.get(), label);
  requests_are_checked = channel_.ready();
  WebKitWebView* view =
      content == nullptr
          ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session", session,
                                         nullptr))
          : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session", session,
                                         "user-content-manager", content, nullptr));
  apply_rendering_choice(view);
  return view;
}

void WebViews::connect_signals(WebviewRecord* v) {
  track_user_input(v->view);  // first: it looks at each navigation before the handler decides
  g_signal_connect(v->view, "decide-policy", G_CALLBACK(on_decide_policy), v);
  g_signal_connect(v->view, "create", G_CALLBACK(on_create), v);
  g_signal_connect(v->view, "load-failed", G_CALLBACK(on_load_failed), v);
  g_signal_connect(v->view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), v);
  g_signal_connect(v->view, "load-changed", G_CALLBACK(on_load_changed), v);
  g_signal_connect(v->view, "authenticate", G_CALLBACK(on_authenticate), v);
}

bool WebViews::judge_request(const char* label, bool frame, const char* uri) {
  WebviewRecord* v = label != nullptr ? registry_.find_webview(label) : nullptr;
  if (v == nullptr) return false;  // not a view of the program's
  if (!v->navigation_handler) return true;
  if (frame) return ask_handler(*v, uri, NavigationSource::Frame);
  if (judge_page(*v, uri)) return true;
  // Its load fails next, reported with this URL when WebKit had moved the page to another process.
  v->refused_by_check = uri != nullptr ? uri : "";
  return false;
}

template <class F>
VoidResult WebViews::with_webview(const Webview& webview, F fn) {
  if (!main_thread_.is_current()) return make_error("web-view operations run on the main thread");
  WebviewRecord* v = registry_.find_webview(webview.label);
  if (v == nullptr) return make_error("no web view labelled \"" + webview.label + "\"");
  fn(*v);
  return {};
}

VoidResult WebViews::navigate(const Webview& webview, const url::Url& u) {
  return with_webview(webview, [&u](WebviewRecord& v) {
    const std::string text = url_text(u);
    note_requested_load(v.view, text);
    webkit_web_view_load_uri(v.view, text.c_str());
  });
}
VoidResult WebViews::show(const Webview& webview) {
  return with_webview(webview, [](WebviewRecord& v) { gtk_widget_set_visible(GTK_WIDGET(v.view), TRUE); });
}
VoidResult WebViews::hide(const Webview& webview) {
  return with_webview(webview, [](WebviewRecord& v) { gtk_widget_set_visible(GTK_WIDGET(v.view), FALSE); });
}
VoidResult WebViews::focus(const Webview& webview) {
  return with_webview(webview, [](WebviewRecord& v) { gtk_widget_grab_focus(GTK_WIDGET(v.view)); });
}

Result<url::Url> WebViews::get_url(const Webview& webview) {
  if (!main_thread_.is_current()) {
    return main_thread_.call_on_main_thread<Result<url::Url>>([this, webview] { return get_url(webview); });
  }
  WebviewRecord* v = registry_.find_webview(webview.label);
  if (v == nullptr) return make_error("no web view labelled \"" + webview.label + "\"");
  const char* uri = webkit_web_view_get_uri(v->view);
  if (uri == nullptr) return make_error("the web view has no URL");
  auto parsed = url::parse_url(uri);
  if (!parsed) return make_error("the web view's URL does not parse: " + parsed.error().message);
  return std::move(*parsed);
}

}  // namespace qorva::platform::gtk
