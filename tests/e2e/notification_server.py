#!/usr/bin/env python3
"""A desktop notification server for the end-to-end tests.

Owns org.freedesktop.Notifications on the given bus, answers GetCapabilities with the given list
and GetServerInformation, and records every call as one JSON line in the log file, flushed at once:

    {"call": "GetCapabilities"}
    {"call": "Notify", "app_name": ..., "replaces_id": ..., "app_icon": ..., "summary": ..., "body": ...,
     "actions": [...], "hints": {...}, "expire_timeout": ...}

Notify answers with a new id each time. The ready file is written once the name is owned.

Usage: notification_server.py --address BUS --log FILE [--capabilities body,body-markup]
                              [--capabilities-delay SECONDS] [--ready-file FILE]
"""
import sys

from gi.repository import GLib

import bus_service

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


def main():
    ap = bus_service.peer_arguments()
    ap.add_argument("--capabilities", default="body")
    ap.add_argument("--capabilities-delay", type=float, default=0.0,
                    help="seconds to wait before answering GetCapabilities")
    args = ap.parse_args()
    capabilities = [c for c in args.capabilities.split(",") if c]
    record = bus_service.call_log(args.log)

    last_id = [0]

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            record({"call": method})
            answer = GLib.Variant("(as)", (capabilities,))
            if args.capabilities_delay > 0:
                def late():
                    invocation.return_value(answer)
                    return GLib.SOURCE_REMOVE
                GLib.timeout_add(int(args.capabilities_delay * 1000), late)
            else:
                invocation.return_value(answer)
        elif method == "Notify":
            app_name, replaces_id, icon, summary, body, actions, hints, timeout = params.unpack()
            record({"call": method, "app_name": app_name, "replaces_id": replaces_id, "app_icon": icon,
                    "summary": summary, "body": body, "actions": actions,
                    "hints": {k: (v if isinstance(v, (str, int, float, bool)) else repr(v))
                              for k, v in hints.items()},
                    "expire_timeout": timeout})
            last_id[0] += 1
            invocation.return_value(GLib.Variant("(u)", (last_id[0],)))
        elif method == "CloseNotification":
            record({"call": method})
            invocation.return_value(None)
        elif method == "GetServerInformation":
            record({"call": method})
            invocation.return_value(GLib.Variant("(ssss)", ("e2e-notifications", "qorva-tests", "1", "1.2")))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    return bus_service.serve(args.address, NAME, PATH, INTERFACE_XML, on_call, None, args.ready_file)


if __name__ == "__main__":
    sys.exit(main())
