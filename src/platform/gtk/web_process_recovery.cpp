#include "platform/gtk/web_process_recovery.hpp"

#include <chrono>
#include <cstring>

#include "platform/gtk/crash_reload_limit.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {
namespace {

constexpr const char* RECOVERY_KEY = "qorva-web-process-recovery";

// The page shown once the limit is reached: local text only. Its policy lets no script run and
// nothing load from anywhere; the styles are its own.
constexpr const char* LIMIT_PAGE = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>This page stopped</title>
<style>
  html, body { margin: 0; height: 100%; }
  body { background: #f4f4f2; color: #2b2b2b; font: 16px/1.5 sans-serif; display: flex;
         align-items: center; justify-content: center; }
  main { max-width: 32em; padding: 2em; }
  h1 { font-size: 1.4em; margin: 0 0 0.5em 0; }
</style>
</head>
<body>
<main>
<h1>This page stopped</h1>
<p>The page closed unexpectedly several times in a row, so QORVA stopped loading it again.
Quit QORVA and start it again to retry.</p>
</main>
</body>
</html>
)";
// The address WebKit gives a page loaded from text without a base address.
constexpr const char* LIMIT_PAGE_URI = "about:blank";

struct Recovery {
  std::string label;
  std::string reload_uri;
  ReloadOf reload_of;
  CrashReloadLimit limit;
  // From the load of the limit page until it has loaded, or until another load replaced it.
  bool limit_page_loading = false;
};

const char* decision_uri(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  WebKitURIRequest* request = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    request = webkit_navigation_action_get_request(action);
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return nullptr;
    request = webkit_response_policy_decision_get_request(response);
  }
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

// Runs before the view's navigation policy. The view has no page when the limit page is loaded (its
// web process has just died), so the first navigation that follows is that load.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* r = static_cast<Recovery*>(data);
  if (!r->limit_page_loading) return FALSE;
  const char* uri = decision_uri(decision, type);
  if (uri != nullptr && std::strcmp(uri, LIMIT_PAGE_URI) == 0) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) r->limit_page_loading = false;  // another load
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Recovery*>(data)->limit_page_loading = false;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // Ended by the program itself: at its exit, or on its own request.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* r = static_cast<Recovery*>(data);
  switch (r->limit.on_crash(CrashReloadLimit::Clock::now())) {
    case AfterCrash::Reload:
      r->limit_page_loading = false;
      webkit_web_view_load_uri(view, r->reload_uri.c_str());
      return;
    case AfterCrash::GiveUp:
      write_stderr_line("web view \"" + r->label + "\": its web process ended again after " +
                        std::to_string(r->limit.max_reloads()) + " reloads within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(r->limit.window()).count()) +
                        " s; its page is not loaded again");
      r->limit_page_loading = true;
      webkit_web_view_load_html(view, LIMIT_PAGE, nullptr);
      return;
    case AfterCrash::Nothing:
      return;
  }
}

void delete_recovery(gpointer data) { delete static_cast<Recovery*>(data); }

}  // namespace

void watch_web_process(WebKitWebView* view, std::string label, std::string start_uri, ReloadOf reload_of) {
  auto* r = new Recovery{std::move(label), std::move(start_uri), reload_of, CrashReloadLimit(), false};
  // Freed with the view, which also drops the handlers below.
  g_object_set_data_full(G_OBJECT(view), RECOVERY_KEY, r, delete_recovery);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), r);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), r);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), r);
}

void note_requested_load(WebKitWebView* view, const std::string& uri) {
  auto* r = static_cast<Recovery*>(g_object_get_data(G_OBJECT(view), RECOVERY_KEY));
  if (r != nullptr && r->reload_of == ReloadOf::LastRequested) r->reload_uri = uri;
}

}  // namespace qorva::platform::gtk
