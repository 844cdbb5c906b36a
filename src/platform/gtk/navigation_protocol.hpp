// The question that the web process extension asks the program about each document request, on
// a private D-Bus connection: Judge(label of the view, is a frame's, URL) -> allow.
//
// Each web view has a web context of its own, whose web processes are told the server's address
// and the view's label when they start: a view's pages keep its label when WebKit moves them to
// another process (a page's id does not).
#pragma once

namespace qorva::platform::gtk::navigation_protocol {

inline constexpr const char* OBJECT_PATH = "/com/qorva/hq/Navigation";
inline constexpr const char* INTERFACE = "com.qorva.hq.Navigation";
inline constexpr const char* METHOD = "Judge";
inline constexpr const char* INTROSPECTION =
    "<node><interface name='com.qorva.hq.Navigation'><method name='Judge'>"
    "<arg type='s' name='view' direction='in'/><arg type='b' name='frame' direction='in'/>"
    "<arg type='s' name='uri' direction='in'/><arg type='b' name='allow' direction='out'/>"
    "</method></interface></node>";
// What a refused document request is turned into: a URL that no part of WebKit loads, so that the
// load fails without leaving the process.
inline constexpr const char* REFUSED_URI = "qorva-refused:";
// The longest the web process waits for an answer before it cancels the request.
inline constexpr int ANSWER_TIMEOUT_MS = 5000;
// The folder next to the executable that holds the extension, and the extension's file.
inline constexpr const char* EXTENSIONS_FOLDER = "web-extensions";
inline constexpr const char* EXTENSION_FILE = "libqorva-navigation.so";

}  // namespace qorva::platform::gtk::navigation_protocol
