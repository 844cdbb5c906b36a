#include "platform/gtk/downloads.hpp"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/backend_common/download_names.hpp"
#include "platform/gtk/download_files.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {
namespace fs = std::filesystem;
namespace {

constexpr const char* kInputKey = "qorva-user-input";
constexpr const char* kDownloadKey = "qorva-download";
// A navigation that the user's click started may become a download when its response comes:
// that may take a while.
constexpr gint64 kClickedNavigationLife = 60 * G_USEC_PER_SEC;
// A download that comes this soon after the user's input, not through a navigation seen here (a
// redirect's, say), counts as the input's.
constexpr gint64 kInputWindow = 3 * G_USEC_PER_SEC;
// A navigation is the input's when it begins this soon after it.
constexpr gint64 kGestureWindow = G_USEC_PER_SEC;
constexpr std::size_t kMaxClickedNavigations = 8;

struct ClickedNavigation {
  std::string uri;
  gint64 at;
};

// The user's latest input in one view; each input lets at most one download through.
struct UserInput {
  gint64 at = 0;
  bool spent = true;
  std::deque<ClickedNavigation> navigations;

  bool fresh(gint64 now, gint64 window) const { return !spent && now - at <= window; }
};

struct Download {
  DownloadNotice notice;
  fs::path folder;
  fs::path temp;
  std::string name;
  bool failed = false;
};

std::string_view without_fragment(const char* uri) {
  std::string_view s = uri != nullptr ? uri : "";
  return s.substr(0, s.find('#'));
}

UserInput* input_of(WebKitWebView* view) {
  return view != nullptr ? static_cast<UserInput*>(g_object_get_data(G_OBJECT(view), kInputKey)) : nullptr;
}

bool is_activation(GdkEvent* event) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      return true;
    case GDK_KEY_PRESS:
      switch (gdk_key_event_get_keyval(event)) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
        case GDK_KEY_space:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

gboolean on_input(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  if (is_activation(event)) {
    auto* input = static_cast<UserInput*>(data);
    input->at = g_get_monotonic_time();
    input->spent = false;
  }
  return FALSE;  // the page gets every event as before
}

// Remembers a navigation that the user's input started: a download of its URL is the user's,
// however long the response takes.
gboolean on_policy_seen(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  UserInput* input = input_of(view);
  const gint64 now = g_get_monotonic_time();
  if (input == nullptr || !input->fresh(now, kGestureWindow)) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (!webkit_navigation_action_is_user_gesture(action)) return FALSE;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (request == nullptr) return FALSE;
  if (input->navigations.size() == kMaxClickedNavigations) input->navigations.pop_front();
  input->navigations.push_back({std::string(without_fragment(webkit_uri_request_get_uri(request))), now});
  return FALSE;  // only looked at: the view's own handler decides
}

// Whether the download follows the user's input in its view; the input is spent if so.
bool follows_user_input(WebKitDownload* download) {
  UserInput* input = input_of(webkit_download_get_web_view(download));
  if (input == nullptr) return false;
  const gint64 now = g_get_monotonic_time();
  std::erase_if(input->navigations,
                [now](const ClickedNavigation& n) { return now - n.at > kClickedNavigationLife; });
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string_view uri = without_fragment(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
  auto clicked = std::find_if(input->navigations.begin(), input->navigations.end(),
                              [uri](const ClickedNavigation& n) { return !uri.empty() && n.uri == uri; });
  if (clicked != input->navigations.end()) {
    input->navigations.erase(clicked);
  } else if (!input->fresh(now, kInputWindow)) {
    return false;
  }
  input->spent = true;
  return true;
}

Download* state_of(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), kDownloadKey));
}

void remove_temp(Download& d) {
  if (!d.temp.empty()) ::unlink(d.temp.c_str());  // gone already when WebKit removed it
  d.temp.clear();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Download* d = state_of(download);
  if (d == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  auto folder = downloads_folder();
  auto temp = folder ? make_download_file(*folder) : std::unexpected(folder.error());
  if (!temp) {
    write_stderr_line("download not saved: " + temp.error().message);
    d->failed = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  d->folder = *folder;
  d->temp = *temp;
  d->name = safe_download_name(suggested != nullptr ? suggested : "");
  // The destination is the empty file made for it just now, which WebKit may only write over.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, d->temp.c_str());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  Download* d = state_of(download);
  if (d == nullptr) return;
  d->failed = true;
  write_stderr_line(std::string("download failed: ") + (error != nullptr ? error->message : "unknown error"));
}

void on_finished(WebKitDownload* download, gpointer) {
  Download* d = state_of(download);
  if (d == nullptr) return;
  if (d->failed || d->temp.empty()) {
    remove_temp(*d);
    return;
  }
  auto kept = keep_download_file(d->folder, d->temp, d->name);
  if (!kept) {
    write_stderr_line("download not saved: " + kept.error().message);
    remove_temp(*d);
    return;
  }
  d->temp.clear();
  if (d->notice) d->notice("Download complete", "Saved to " + kept->string());
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
  // Whatever happens below, no destination is given to a download that is not the user's.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  if (!follows_user_input(download)) {
    write_stderr_line("download refused: it does not follow a click in its view");
    webkit_download_cancel(download);
    return;
  }
  auto* d = new Download{*static_cast<DownloadNotice*>(data), {}, {}, {}, false};
  g_object_set_data_full(G_OBJECT(download), kDownloadKey, d, [](gpointer p) { delete static_cast<Download*>(p); });
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void track_user_input(WebKitWebView* view) {
  auto* input = new UserInput;
  g_object_set_data_full(G_OBJECT(view), kInputKey, input, [](gpointer p) { delete static_cast<UserInput*>(p); });
  GtkEventController* controller = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  g_signal_connect(controller, "event", G_CALLBACK(on_input), input);
  gtk_widget_add_controller(GTK_WIDGET(view), controller);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy_seen), nullptr);
}

void watch_downloads(WebKitNetworkSession* session, DownloadNotice notice) {
  g_signal_connect_data(session, "download-started", G_CALLBACK(on_download_started),
                        new DownloadNotice(std::move(notice)),
                        [](gpointer p, GClosure*) { delete static_cast<DownloadNotice*>(p); }, GConnectFlags{});
}

}  // namespace qorva::platform::gtk
