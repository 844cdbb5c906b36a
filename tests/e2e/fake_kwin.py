#!/usr/bin/env python3
"""A stand-in for KWin's script loader on a private bus, for tests that need no compositor.

Owns org.kde.KWin and serves /Scripting (org.kde.kwin.Scripting: loadScript, unloadScript,
isScriptLoaded, start). It runs nothing: when a loaded script is run, it reads the script's
report target from the file and calls it as the script would on start, with the desktop-file name
and resource class given by --report. The loaded script is served where Plasma 6 puts it
(/Scripting/Script<id>) or where Plasma 5 does (/<id>), as --layout says. `start` runs every
loaded script that is not running yet, as KWin's does.

--loaded PLUGIN    a script of someone else's, loaded (and not running) before anyone calls
--run-fails        a script's own run method answers with an error
--stall-unloads S  an unloadScript of a loaded script is recorded at once but answered only after S
                   seconds (a stuck KWin); the late answer is recorded as it is sent

Every call is recorded as one JSON line in the log file, flushed at once:
    {"call": "loadScript", "args": [...], "mode": "0o600"}    (mode: the script file's permissions)
    {"call": "run", "path": "/Scripting/Script0", "target": {...}, "reported": true}
    {"call": "started", "plugin": "...", "by": "run"|"start"}    (a script begins to run)

Usage: fake_kwin.py --address BUS --log FILE --ready-file FILE [--layout plasma6|plasma5]
                    [--report DESKTOP_FILE,CLASS] [--refuse-loads N] [--loaded PLUGIN] [--run-fails]
                    [--stall-unloads SECONDS]
"""
import os
import re
import signal
import sys

from gi.repository import Gio, GLib

import bus_service

SCRIPTING_XML = """
<node>
  <interface name="org.kde.kwin.Scripting">
    <method name="loadScript">
      <arg type="s" name="filePath" direction="in"/><arg type="s" name="pluginName" direction="in"/>
      <arg type="i" direction="out"/>
    </method>
    <method name="unloadScript"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
    <method name="isScriptLoaded"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
    <method name="start"/>
  </interface>
</node>"""
SCRIPT_XML = """<node><interface name="org.kde.kwin.Script"><method name="run"/><method name="stop"/></interface></node>"""


def main():
    parser = bus_service.peer_arguments(ready_file_required=True)
    parser.add_argument("--layout", choices=("plasma6", "plasma5"), default="plasma6")
    parser.add_argument("--report", default=",")
    parser.add_argument("--refuse-loads", type=int, default=0)
    parser.add_argument("--loaded")
    parser.add_argument("--run-fails", action="store_true")
    parser.add_argument("--stall-unloads", type=int, default=None)
    args = parser.parse_args()
    report = args.report.split(",", 1)
    record = bus_service.call_log(args.log)

    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    connection = Gio.DBusConnection.new_for_address_sync(args.address, flags, None, None)
    scripts = {}  # plugin name -> (id, file, registration)
    running = set()  # plugin names
    state = {"next_id": 0, "refusals": args.refuse_loads}
    script_info = Gio.DBusNodeInfo.new_for_xml(SCRIPT_XML).interfaces[0]

    def start_script(plugin, by):
        """Runs a loaded script that is not running yet: reports as the script would."""
        if plugin in running:
            return
        running.add(plugin)
        record({"call": "started", "plugin": plugin, "by": by})
        sid, file_path, _ = scripts[plugin]
        run(script_path(sid), file_path)

    def run(path, file_path):
        entry = {"call": "run", "path": path}
        try:
            with open(file_path, encoding="utf-8") as f:
                text = f.read()
        except OSError as e:
            entry["error"] = str(e)
            record(entry)
            return
        m = re.search(r'var target = \{service: "([^"]*)", path: "([^"]*)", iface: "([^"]*)", method: "([^"]*)"\};',
                      text)
        if not m:
            entry["error"] = "no target in the script"
            record(entry)
            return
        target = dict(zip(("service", "path", "interface", "method"), m.groups()))
        entry["target"] = target
        try:
            connection.call_sync(target["service"], target["path"], target["interface"], target["method"],
                                 GLib.Variant("(ss)", tuple(report)), None, Gio.DBusCallFlags.NONE, 5000, None)
            entry["reported"] = True
        except GLib.Error as e:
            entry["reported"] = False
            entry["error"] = e.message
        record(entry)

    def on_script_call(conn, sender, path, interface, method, params, invocation):
        record({"call": method, "path": path})
        if args.run_fails:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", "no method " + method)
            return
        invocation.return_value(None)
        if method == "run":
            for plugin, (sid, _, _) in list(scripts.items()):
                if script_path(sid) == path:
                    start_script(plugin, "run")

    def script_path(sid):
        return ("/Scripting/Script%d" if args.layout == "plasma6" else "/%d") % sid

    def load(file_path, plugin):
        sid = state["next_id"]
        state["next_id"] += 1
        registration = connection.register_object(script_path(sid), script_info, on_script_call, None, None)
        scripts[plugin] = (sid, file_path, registration)
        return sid

    def on_call(conn, sender, path, interface, method, params, invocation):
        values = list(params.unpack())
        entry = {"call": method, "args": values}
        if method == "loadScript":
            file_path, plugin = values
            try:
                entry["mode"] = oct(os.stat(file_path).st_mode & 0o777)
            except OSError:
                entry["mode"] = None
            if state["refusals"] > 0 or plugin in scripts:
                state["refusals"] -= 1
                entry["result"] = -1
                record(entry)
                invocation.return_value(GLib.Variant("(i)", (-1,)))
                return
            entry["result"] = load(file_path, plugin)
            record(entry)
            invocation.return_value(GLib.Variant("(i)", (entry["result"],)))
        elif method == "unloadScript":
            if args.stall_unloads is not None and values[0] in scripts:
                entry["result"] = "stalled"
                record(entry)

                def answer_late():
                    record({"call": "unloadScript answered", "args": values})
                    invocation.return_value(GLib.Variant("(b)", (True,)))
                    return GLib.SOURCE_REMOVE

                GLib.timeout_add_seconds(args.stall_unloads, answer_late)
                return
            found = scripts.pop(values[0], None)
            running.discard(values[0])
            if found:
                conn.unregister_object(found[2])
            entry["result"] = found is not None
            record(entry)
            invocation.return_value(GLib.Variant("(b)", (found is not None,)))
        elif method == "isScriptLoaded":
            record(entry)
            invocation.return_value(GLib.Variant("(b)", (values[0] in scripts,)))
        else:  # start: runs every loaded script that is not running yet
            record(entry)
            invocation.return_value(None)
            for plugin in list(scripts):
                start_script(plugin, "start")

    if args.loaded:
        load(os.path.join(os.path.dirname(os.path.abspath(args.log)), args.loaded + ".js"), args.loaded)
    connection.register_object("/Scripting", Gio.DBusNodeInfo.new_for_xml(SCRIPTING_XML).interfaces[0], on_call,
                               None, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        with open(args.ready_file + ".tmp", "w") as f:
            f.write(str(os.getpid()))
        os.replace(args.ready_file + ".tmp", args.ready_file)

    def lost(*_):
        print("lost or could not own org.kde.KWin", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, "org.kde.KWin", Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
