#include "platform/gtk/web_views.hpp"

#include <filesystem>
#include <optional>

#include "config/build_settings.hpp"
#include "platform/backend_common/opener_schemes.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/private_folders.hpp"
#include "platform/gtk/render_setup.hpp"
#include "platform/gtk/web_process_recovery.hpp"

namespace qorva::platform::gtk {
namespace {

// Asks the view's handler about a URL: true lets it load. A handler that throws refuses it, as
// does a URL that does not parse.
bool ask_handler(WebviewRecord& v, const url::Url& u) {
  try {
    return v.navigation_handler(u);
  } catch (...) {
    return false;
  }
}

bool ask_handler(WebviewRecord& v, const char* uri) {
  if (uri == nullptr) return false;
  auto parsed = url::parse_url(uri);
  return parsed && ask_handler(v, *parsed);
}

// WebKit does not say, when it asks about a navigation, whether it is for the page or for one of
// its frames. The handlers judge the page's navigations, so a navigation that could be a frame's
// is let through unjudged, and judged once WebKit shows that it is the page's: by a response for
// the page's main resource, or by a failure of the page's load (WebKit reports only the page's).
// A frame's loads as in a browser and is never handed on.
//
// Judged at once: a click (the user's own navigation), anything on the shown page's own host,
// whatever the scheme or port, which is where the page's requests to the program go, and every
// URL of a scheme that the opener does not hand out, other than about:srcdoc and data: (frame
// documents). A mailto: URL without a click waits like another host's page: a frame must not
// reach the mail client, and WebKit, which cannot show it, fails the page's load on it.
bool judge_at_once(const WebviewRecord& v, WebKitNavigationAction* action, const url::Url& u) {
  if (webkit_navigation_action_is_user_gesture(action)) return true;
  const url::UrlParts parts = url::read_url_parts(u);
  if (parts.scheme == "http" || parts.scheme == "https") {
    return parts.host && !v.shown_host.empty() && *parts.host == v.shown_host;
  }
  if (is_openable_scheme(parts.scheme)) return false;
  return !(parts.text == "about:srcdoc" || parts.scheme == "data");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* v = static_cast<WebviewRecord*>(data);
  if (!v->navigation_handler) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Every response for the page itself is judged, whatever was decided when its navigation
    // began: so nothing is shown unjudged, and the URL judged is the one shown, after any
    // redirect. A handler acts only on what it refuses, and what it refused at once never gets a
    // response, so judging again what it allowed at once changes nothing.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    if (ask_handler(*v, request != nullptr ? webkit_uri_request_get_uri(request) : nullptr)) {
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
  if (parsed && !judge_at_once(*v, action, *parsed)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (parsed && ask_handler(*v, *parsed)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A failed load of the page: judged now, so that the page's navigation that gets no response (a
// host that cannot be reached, a mailto: URL) is handed on. Not when a policy decision is what
// stopped it: that load was judged already (refused by its handler, which handed it on once), or
// WebKit itself declined its response. When the handler refuses it, WebKit shows no error page.
gboolean judge_failed_load(WebviewRecord& v, const char* uri, const GError* error) {
  if (!v.navigation_handler) return FALSE;
  if (error != nullptr &&
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  return ask_handler(v, uri) ? FALSE : TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  return judge_failed_load(*static_cast<WebviewRecord*>(data), failing_uri, error);
}

gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags,
                                        gpointer data) {
  // Refused, it is handed on here; allowed, WebKit reports it again through load-failed.
  return judge_failed_load(*static_cast<WebviewRecord*>(data), failing_uri, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* v = static_cast<WebviewRecord*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  v->shown_host.clear();
  if (uri == nullptr) return;
  if (auto parsed = url::parse_url(uri)) {
    if (auto host = url::read_url_parts(*parsed).host) v->shown_host = std::string(*host);
  }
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

WebKitWebView* WebViews::new_view(WebKitUserContentManager* content) {
  WebKitWebView* view =
      content == nullptr
          ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", network_session(), nullptr))
          : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", network_session(),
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
