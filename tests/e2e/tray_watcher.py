#!/usr/bin/env python3
"""A StatusNotifierWatcher for the end-to-end tests: stands in for the desktop's tray host.

Owns org.kde.StatusNotifierWatcher on the given bus and records every registration as one JSON
line in the log file, flushed at once:

    {"call": "RegisterStatusNotifierItem", "service": ..., "sender": ...}

The ready file is written once the name is owned.

Usage: tray_watcher.py --address BUS --log FILE [--ready-file FILE]
"""
import sys

from gi.repository import GLib

import bus_service

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
INTERFACE_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""


def main():
    args = bus_service.peer_arguments().parse_args()
    record = bus_service.call_log(args.log)
    items = []

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            record({"call": method, "service": service, "sender": sender})
            items.append(service)
            invocation.return_value(None)
            connection.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    return bus_service.serve(args.address, NAME, PATH, INTERFACE_XML, on_call, on_get, args.ready_file)


if __name__ == "__main__":
    sys.exit(main())
