// The web process side of the navigation check: loaded by WebKit into every web process of the
// program, it stops each document request (the page's and its frames', redirect hops included)
// until the program has judged it. Subresources are left alone.
//
// The program's address and the label of the view come in the initialization data. Every
// question goes to the program over one private D-Bus connection and waits for the answer for a
// bounded time; no connection, no answer in time, or any answer other than "allow" refuses the
// request.
#include <webkit/webkit-web-process-extension.h>

#include <cstring>
#include <initializer_list>

#include "platform/gtk/navigation_protocol.hpp"

namespace {

GDBusConnection* program = nullptr;
// The label of the view whose pages this process shows.
char* view_label = nullptr;

// What a request's fetch destination says about it: the page's own document, a frame's, or
// neither (a subresource, left alone).
//
// WebKit gives no fetch destination for a URL that is not potentially trustworthy (http to a host
// other than localhost). Such a request that asks for an upgrade to https is a navigation; it is
// the page's own when the page's URL is the one it asks for (WebKit moves the page's URL to its
// navigation's URL when that navigation starts, before its request is sent) or, for a redirect
// hop, the one that was redirected (the page's URL still names the hop before). Any other is
// judged as a frame's, which acts on nothing.
enum class Kind { Page, Frame, Other };

Kind kind_of(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (headers == nullptr) return Kind::Other;
  const char* dest = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  if (dest == nullptr) {
    if (soup_message_headers_get_one(headers, "Upgrade-Insecure-Requests") == nullptr) return Kind::Other;
    const char* asked =
        redirected != nullptr ? webkit_uri_response_get_uri(redirected) : webkit_uri_request_get_uri(request);
    const char* shown = webkit_web_page_get_uri(page);
    return asked != nullptr && shown != nullptr && std::strcmp(asked, shown) == 0 ? Kind::Page : Kind::Frame;
  }
  if (std::strcmp(dest, "document") == 0) return Kind::Page;
  for (const char* nested : {"iframe", "frame", "object", "embed"}) {
    if (std::strcmp(dest, nested) == 0) return Kind::Frame;
  }
  return Kind::Other;
}

bool allowed(bool frame, const char* uri) {
  using namespace qorva::platform::gtk::navigation_protocol;
  if (program == nullptr || uri == nullptr) return false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      program, nullptr, OBJECT_PATH, INTERFACE, METHOD,
      g_variant_new("(sbs)", view_label, frame ? TRUE : FALSE, uri),
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, ANSWER_TIMEOUT_MS, nullptr, &error);
  if (reply == nullptr) {
    g_printerr("navigation check: no answer for a request (%s); it is refused\n", error->message);
    g_error_free(error);
    return false;
  }
  gboolean allow = FALSE;
  g_variant_get(reply, "(b)", &allow);
  g_variant_unref(reply);
  return allow != FALSE;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirect, gpointer) {
  const Kind kind = kind_of(page, request, redirect);
  if (kind == Kind::Other) return FALSE;
  if (allowed(kind == Kind::Frame, webkit_uri_request_get_uri(request))) return FALSE;
  // Cancelling a document's request (returning TRUE) leaves the frame on an empty document, the
  // page's scripts gone. A request for a scheme that nothing loads fails instead, as an
  // unreachable address does, and the frame keeps the document it shows.
  webkit_uri_request_set_uri(request, qorva::platform::gtk::navigation_protocol::REFUSED_URI);
  return FALSE;
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, GVariant* data) {
  const char* address = "";
  const char* label = "";
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) {
    g_variant_get(data, "(&s&s)", &address, &label);
  }
  view_label = g_strdup(label);
  GError* error = nullptr;
  program = g_dbus_connection_new_for_address_sync(address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr,
                                                   nullptr, &error);
  if (program == nullptr) {
    g_printerr("navigation check: cannot reach the program (%s); documents will not load\n", error->message);
    g_error_free(error);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
