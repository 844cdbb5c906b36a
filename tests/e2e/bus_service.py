"""Serves one D-Bus object under a well-known name on a private bus until SIGTERM.

Shared by the test's own desktop services (notification server, tray watcher). Once the name is
owned, the process id is written to `ready_file` (through a rename, so a reader never sees half a
file); losing the name, or failing to own it, ends the loop with a line on standard error."""
import os
import signal
import sys

from gi.repository import Gio, GLib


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
