// Web views: the network session they share, the navigation and new-window signals that ask the
// program's handlers, and the operations on a web view by label.
//
// Main thread only, except get_url, which a program thread may call: it posts the work to the main
// thread and waits for its answer. The other operations refuse a call from another thread.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/navigation_channel.hpp"
#include "platform/gtk/notifier.hpp"
#include "platform/gtk/registry.hpp"
#include "platform/platform.hpp"

namespace qorva::platform::gtk {

std::string url_text(const url::Url& u);

class WebViews {
 public:
  // `notifier` tells the user what they must know of the web views; it need only be constructed
  // by the time the first view is made.
  WebViews(MainThread& main_thread, Registry& registry, Notifier& notifier, std::string identifier)
      : main_thread_(main_thread), registry_(registry), notifier_(notifier), identifier_(std::move(identifier)) {}

  // A new web view on the shared network session, in a web context of its own; `content` (may be
  // null) holds its scripts.
  WebKitWebView* new_view(const std::string& label, WebKitUserContentManager* content);
  // Connects the navigation-policy and new-window signals to the record's handlers.
  void connect_signals(WebviewRecord* record);
  // Drops the network session (its process ends with the last web view). After the loop only.
  void release_network_session() { session_.reset(); }

  [[nodiscard]] VoidResult navigate(const Webview& webview, const url::Url& u);
  [[nodiscard]] VoidResult show(const Webview& webview);
  [[nodiscard]] VoidResult hide(const Webview& webview);
  [[nodiscard]] VoidResult focus(const Webview& webview);
  [[nodiscard]] Result<url::Url> get_url(const Webview& webview);

 private:
  WebKitNetworkSession* network_session();
  // The answer to the web process's question about a document request of the view `label`.
  bool judge_request(const char* label, bool frame, const char* uri);
  template <class F>
  [[nodiscard]] VoidResult with_webview(const Webview& webview, F fn);

  MainThread& main_thread_;
  Registry& registry_;
  Notifier& notifier_;
  std::string identifier_;
  GObjectPtr<WebKitNetworkSession> session_;
  // Each document request waits in its web process until the view's handler has judged it.
  NavigationChannel channel_{[this](const char* label, bool frame, const char* uri) {
    return judge_request(label, frame, uri);
  }};
};

}  // namespace qorva::platform::gtk
