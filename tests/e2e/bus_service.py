"""Serves one D-Bus object under a well-known name on a private bus until SIGTERM.

Shared by the test's own desktop services (notification server, tray watcher, stand-in KWin). Once the name is
owned, the process id is written to `ready_file` (through a rename, so a reader never sees half a
file); losing the name, or failing to own it, ends the loop with a line on standard error."""
import argparse
import json
import os
import signal
import sys

from gi.repository import Gio, GLib


def peer_arguments(ready_file_required=False):
    """A parser with the options every test peer takes: the bus address, the file it logs its
    calls to, and the file it writes once it is ready."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready-file", required=ready_file_required)
    return parser


def call_log(path):
    """A function that appends each entry given to it to `path` as one JSON line, at once."""
    log = open(path, "a", encoding="utf-8")

    def record(entry):
        log.write(json.dumps(entry) + "\n")
        log.flush()
    return record


def serve(address, name, path, interface_xml, on_call, on_get=None, ready_file=None):
    """Returns 0 when the loop ends."""
    loop = GLib.MainLoop()
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    info = Gio.DBusNodeInfo.new_for_xml(interface_xml).interfaces[0]
    connection.register_object(path, info, on_call, on_get, None)

    def acquired(*_):
        if ready_file:
            with open(ready_file + ".tmp", "w") as f:
                f.write(str(os.getpid()))
            os.replace(ready_file + ".tmp", ready_file)

    def lost(*_):
        print("lost or could not own %s" % name, file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    return 0
