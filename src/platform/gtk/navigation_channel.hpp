// The program's side of the navigation check: a private D-Bus server that the web process
// extension (navigation_extension/) asks, for each document request before it leaves, whether
// it may go. The answer comes from `judge`, called on the main thread.
//
// The server listens on a socket in a folder of its own that only the user can enter, and it
// accepts only peers of the same user. Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace qorva::platform::gtk {

class NavigationChannel {
 public:
  // view: the label of the asking view; frame: the request is a frame's rather than the page's
  // own; uri: the request's URL. True lets it go.
  using Judge = std::function<bool(const char* view, bool frame, const char* uri)>;

  explicit NavigationChannel(Judge judge) : judge_(std::move(judge)) {}
  ~NavigationChannel();
  NavigationChannel(const NavigationChannel&) = delete;
  NavigationChannel& operator=(const NavigationChannel&) = delete;

  // Tells the web context of the view labelled `label` where the extension is and how to reach
  // the server (started on first use); before the context's first web process. Without a server
  // or without the extension the web processes refuse every document request (a line on stderr
  // says why).
  void attach(WebKitWebContext* context, const std::string& label);
  // Whether the web processes can ask: the extension is installed and the server runs. Known
  // after the first attach.
  bool ready() const { return ready_; }

 private:
  void start();
  static gboolean on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer self);
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  Judge judge_;
  std::string folder_;
  std::string address_;
  std::string extensions_;
  bool started_ = false;
  bool ready_ = false;
  GObjectPtr<GDBusServer> server_;
  GDBusNodeInfoPtr node_;
};

}  // namespace qorva::platform::gtk
