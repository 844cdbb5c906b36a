// The web process side of the navigation check: loaded by WebKit into every web process of the
// program, it stops each document request (the page's and its frames', redirect hops included)
// until the program has judged it. Subresources are left alone.
//
// The program's address comes in the initialization data. Every question goes to the program over
// one private D-Bus connection and waits for the answer for a bounded time; no connection, no
// answer in time, or any answer other than "allow" cancels the request.
#include <webkit/webkit-web-process-extension.h>

#include <cstring>
#include <initializer_list>

#include "platform/gtk/navigation_protocol.hpp"

namespace {

GDBusConnection* program = nullptr;

// What a request's fetch destination says about it: the page's own document, a frame's, or
// neither (a subresource, left alone).
enum class Kind { Page, Frame, Other };

Kind kind_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* dest = headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (dest == nullptr) return Kind::Other;
  if (std::strcmp(dest, "document") == 0) return Kind::Page;
  for (const char* nested : {"iframe", "frame", "object", "embed"}) {
    if (std::strcmp(dest, nested) == 0) return Kind::Frame;
  }
  return Kind::Other;
}

bool allowed(WebKitWebPage* page, bool frame, const char* uri) {
  using namespace qorva::platform::gtk::navigation_protocol;
  if (program == nullptr || uri == nullptr) return false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      program, nullptr, OBJECT_PATH, INTERFACE, METHOD,
      g_variant_new("(tbs)", static_cast<guint64>(webkit_web_page_get_id(page)), frame ? TRUE : FALSE, uri),
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, ANSWER_TIMEOUT_MS, nullptr, &error);
  if (reply == nullptr) {
    g_printerr("navigation check: no answer for a request (%s); it is cancelled\n", error->message);
    g_error_free(error);
    return false;
  }
  gboolean allow = FALSE;
  g_variant_get(reply, "(b)", &allow);
  g_variant_unref(reply);
  return allow != FALSE;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const Kind kind = kind_of(request);
  if (kind == Kind::Other) return FALSE;
  if (allowed(page, kind == Kind::Frame, webkit_uri_request_get_uri(request))) return FALSE;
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
  const char* address =
      data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING) ? g_variant_get_string(data, nullptr) : "";
  GError* error = nullptr;
  program = g_dbus_connection_new_for_address_sync(address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr,
                                                   nullptr, &error);
  if (program == nullptr) {
    g_printerr("navigation check: cannot reach the program (%s); documents will not load\n", error->message);
    g_error_free(error);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
