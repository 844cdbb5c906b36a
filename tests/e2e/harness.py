"""The world one end-to-end test runs the real program in.

Each Session starts, for one test: a private X server (Xvfb), a private session bus, the HTTPS
fixture server on the port that the test build's server origin names, and private HOME and XDG
folders. It starts `qorva` inside that world, waits (always with a bound) for what the test
expects, and ends every process it started.

Settings come from the environment that CTest gives the driver:
  QORVA_BIN            the program under test
  QORVA_E2E_ORIGIN     the server origin compiled into it (https://localhost:<port>)
  QORVA_E2E_CERT       the fixture certificate compiled into it (its key.pem lies beside it)
  QORVA_E2E_ARTIFACTS  a folder for screenshots and logs that outlive the test
"""
import ctypes
import ctypes.util
import functools
import glob
import json
import os
import platform
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TIMEOUT = 30.0
PORT_WAIT = 120.0  # the fixture port may be held by another run on the same machine
SCREEN = (1920, 1080)


def settings_for_tools(binary, cert, origin, artifacts_prefix):
    """For scripts run outside CTest (the benches): the settings CTest gives the tests, unless they
    are set already; artifacts go to a new temporary folder."""
    os.environ.setdefault("QORVA_BIN", binary)
    os.environ.setdefault("QORVA_E2E_ORIGIN", origin)
    os.environ.setdefault("QORVA_E2E_CERT", cert)
    os.environ.setdefault("QORVA_E2E_ARTIFACTS", tempfile.mkdtemp(prefix=artifacts_prefix))


def env_setting(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError("%s is not set (run the end-to-end tests through ctest)" % name)
    return value


@functools.lru_cache(maxsize=None)
def sandbox_usable():
    """Whether WebKit's bubblewrap sandbox can run here (it cannot in many containers)."""
    if not shutil.which("bwrap"):
        return False
    try:
        r = subprocess.run(["bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                            "--unshare-all", "--die-with-parent", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        return r.returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


def wait_for(predicate, timeout=DEFAULT_TIMEOUT, what="the condition", interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def platform_key():
    """The release manifest's name for this machine's platform."""
    machine = platform.machine()
    return "linux-" + {"amd64": "x86_64", "arm64": "aarch64"}.get(machine, machine)


def glib_variant(signature, value):
    """A GLib variant, for the v arguments of bus_call."""
    from gi.repository import GLib
    return GLib.Variant(signature, value)


class Session:
    def __init__(self, name, server_args=()):
        """server_args: further options of fixture_server.py (--page, --download-dir, ...)."""
        self.name = name
        self.server_args = list(server_args)
        self.binary = env_setting("QORVA_BIN")
        self.origin = env_setting("QORVA_E2E_ORIGIN")
        self.cert = env_setting("QORVA_E2E_CERT")
        self.key = os.path.join(os.path.dirname(self.cert), "key.pem")
        self.artifacts = os.path.join(env_setting("QORVA_E2E_ARTIFACTS"), name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.port = urllib.parse.urlsplit(self.origin).port or 443
        self.root = tempfile.mkdtemp(prefix="qorva-e2e-")
        self.home = os.path.join(self.root, "home")
        self.cache_home = os.path.join(self.home, ".cache")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.runtime_dir = os.path.join(self.root, "runtime")
        for d in (self.home, self.cache_home, self.data_home, self.config_home, self.runtime_dir):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        self.request_log = os.path.join(self.root, "requests.log")
        open(self.request_log, "w").close()
        self._processes = []  # (Popen, name); ended in reverse order
        self._logs = []
        self.display = None
        self.bus_address = None
        try:
            self._start_display()
            self._start_bus()
            self._start_server()
        except BaseException:
            self.close()
            raise

    # ---- the world --------------------------------------------------------------------------
    def _log(self, name):
        f = open(os.path.join(self.artifacts, name + ".log"), "wb")
        self._logs.append(f)
        return f

    def _spawn(self, args, name, **kwargs):
        p = subprocess.Popen(args, start_new_session=True, stdin=subprocess.DEVNULL, **kwargs)
        self._processes.append((p, name))
        return p

    def _start_display(self):
        read_fd, write_fd = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN,
                     "-nolisten", "tcp", "-noreset"], "Xvfb", pass_fds=(write_fd,),
                    stdout=self._log("xvfb"), stderr=subprocess.STDOUT)
        os.close(write_fd)
        data = b""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        os.set_blocking(read_fd, False)
        while not data.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise AssertionError("Xvfb did not report its display")
            try:
                chunk = os.read(read_fd, 64)
                if chunk == b"":
                    raise AssertionError("Xvfb ended before it reported its display")
                data += chunk
            except BlockingIOError:
                time.sleep(0.02)
        os.close(read_fd)
        self.display = ":" + data.decode().strip()

    def _start_bus(self):
        p = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], "dbus-daemon",
                        stdout=subprocess.PIPE, stderr=self._log("dbus"))
        line = p.stdout.readline().decode().strip()
        p.stdout.close()
        if not line:
            raise AssertionError("the session bus did not start")
        self.bus_address = line

    def _start_server(self):
        ready = os.path.join(self.root, "server.ready")
        self._spawn([sys.executable, os.path.join(HERE, "fixture_server.py"), "--port", str(self.port),
                     "--cert", self.cert, "--key", self.key, "--log", self.request_log,
                     "--ready-file", ready, "--bind-timeout", str(PORT_WAIT), *getattr(self, "server_args", [])],
                    "fixture server",
                    stdout=self._log("server"), stderr=subprocess.STDOUT)
        self.wait_for_ready_file(ready, "the fixture server")

    def start_window_manager(self):
        """Starts a window manager that publishes the active window (openbox) on the display; the
        bare X server has none."""
        self._spawn(["openbox", "--sm-disable"], "openbox", env=self.env(), stdout=self._log("openbox"),
                    stderr=subprocess.STDOUT)
        wait_for(lambda: "window id" in self.x11("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                 what="openbox to manage the screen")

    def stop_server(self):
        """Ends the fixture server, for a test that needs it no more and goes on for minutes: the
        port is shared with the runs of other build trees, which wait for it meanwhile."""
        for p, name in list(self._processes):
            if name == "fixture server":
                self.end(p)

    def wait_for_ready_file(self, path, what):
        """Waits for a started helper's ready file; fails at once when the helper has ended."""
        helper = self._processes[-1][0]

        def ready():
            if os.path.exists(path):
                return True
            if helper.poll() is not None:
                raise AssertionError("%s ended (status %s) before it was ready" % (what, helper.returncode))
            return False
        wait_for(ready, DEFAULT_TIMEOUT + PORT_WAIT, what)

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GDK_", "GTK_", "WEBKIT_"))}
        env.update({
            "HOME": self.home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "GDK_BACKEND": "x11",
            # No accessibility bus and no portals: neither exists in the test world.
            "GTK_A11Y": "none",
            "NO_AT_BRIDGE": "1",
            "GTK_USE_PORTAL": "0",
        })
        if not sandbox_usable():
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        return env

    def launch(self, *args, name="qorva", program=None, extra_env=None):
        """Starts the program (or `program`) in a process group of its own, with its web processes."""
        env = self.env()
        env.update(extra_env or {})
        return self._spawn([program or self.binary, *args], name, env=env, stdout=self._log(name),
                           stderr=subprocess.STDOUT)

    def end(self, process):
        """Ends one started process with its group and forgets it."""
        self._end(process)
        self._processes = [(p, n) for p, n in self._processes if p is not process]

    def close(self):
        for p, _ in reversed(self._processes):
            self._end(p)
        self._processes = []
        for f in self._logs:
            f.close()
        self._logs = []
        shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def _end(p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(p.pid, signal.SIGKILL)  # stragglers of the group (web processes)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass

    # ---- the fixture server -----------------------------------------------------------------
    def requests(self):
        with open(self.request_log, encoding="utf-8") as f:
            return [line.rstrip("\n").split(" ", 1)[1] for line in f if " " in line]

    def request_after(self, t0, match):
        """(time, path) of the first request logged at or after t0 (epoch seconds) whose path
        satisfies `match`, or None."""
        with open(self.request_log, encoding="utf-8") as f:
            for line in f:
                stamp, _, path = line.rstrip("\n").partition(" ")
                if match(path) and float(stamp) >= t0:
                    return float(stamp), path
        return None

    def wait_for_request(self, pattern, timeout=DEFAULT_TIMEOUT):
        """Waits until the server has seen a request path matching the regular expression."""
        rx = re.compile(pattern)
        return wait_for(lambda: next((r for r in self.requests() if rx.fullmatch(r)), None), timeout,
                        "a request matching %r (seen: %r)" % (pattern, self.requests()))

    # ---- X11 ----------------------------------------------------------------------------------
    def x11(self, *args):
        r = subprocess.run(list(args), env=self.env(), capture_output=True, text=True, timeout=DEFAULT_TIMEOUT)
        return r.stdout if r.returncode == 0 else ""

    def wait_for_window(self, title, timeout=DEFAULT_TIMEOUT):
        """The id of the one viewable top-level window with exactly this title."""
        def find():
            ids = self.x11("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)).split()
            return ids[0] if len(ids) == 1 else None
        return wait_for(find, timeout, "a visible window titled %r" % title)

    def window_geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        info = self.x11("xwininfo", "-id", window)
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(-?\d+)\s*$", info, re.M))
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def window_property(self, window, name):
        return self.x11("xprop", "-id", window, name)

    def request_close(self, window):
        """Asks the window to close as a window manager does (WM_DELETE_WINDOW), which the program
        may refuse; xdotool's windowclose destroys the window instead."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise AssertionError("cannot open the display " + self.display)
        try:
            event = ClientMessage()
            event.type = 33  # ClientMessage
            event.window = int(window)
            event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.format = 32
            event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event.data[1] = 0  # CurrentTime
            x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def screenshot(self, name):
        path = os.path.join(self.artifacts, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True,
                       capture_output=True, timeout=DEFAULT_TIMEOUT)
        return path

    def pixel(self, x, y):
        """The screen's colour at (x, y) as '#rrggbb'."""
        out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                             env=self.env(), capture_output=True, text=True, timeout=DEFAULT_TIMEOUT).stdout
        m = re.search(r"#([0-9A-Fa-f]{6})", out)
        return ("#" + m.group(1).lower()) if m else None

    def click(self, x, y):
        """A left click at (x, y) of the screen."""
        self.x11("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    def visible_windows(self, window_class):
        """The ids of the viewable top-level windows of this X11 class."""
        return self.x11("xdotool", "search", "--onlyvisible", "--class", "^%s$" % re.escape(window_class)).split()

    # ---- the desktop around the program ------------------------------------------------------
    def install_recording_handler(self, content_types, hold_until=None):
        """Makes a handler that only records what it is given the default application of each
        content type (x-scheme-handler/https, text/plain, ...) in the session's XDG folders.
        Returns the path of its record: one line per URL or file it was started with.
        With hold_until (a path), each started handler then stays until that file exists (at
        most 30 s), as a browser does that was started in the foreground."""
        record = os.path.join(self.root, "opened.log")
        open(record, "w").close()
        script = os.path.join(self.root, "record-opened")
        with open(script, "w") as f:
            # The environment first: whoever sees the record can read the environment it came with.
            f.write("#!/bin/sh\nenv > %s\n" % shlex.quote(record + ".environ"))
            f.write('for a in "$@"; do printf \'%%s\\n\' "$a" >> %s; done\n' % shlex.quote(record))
            if hold_until:
                f.write("i=0; while [ ! -e %s ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                        % shlex.quote(hold_until))
        os.chmod(script, 0o755)
        applications = os.path.join(self.data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        desktop_id = "qorva-e2e-recorder.desktop"
        with open(os.path.join(applications, desktop_id), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nNoDisplay=true\n"
                    "MimeType=%s;\n" % (script, ";".join(content_types)))
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for t in content_types:
                f.write("%s=%s\n" % (t, desktop_id))
        self.opened_record = record
        return record

    def opened(self):
        """What the recording handler was started with, in order."""
        with open(self.opened_record, encoding="utf-8") as f:
            return f.read().splitlines()

    def opened_environment(self):
        """The environment that the recording handler was last started with."""
        with open(self.opened_record + ".environ", encoding="utf-8") as f:
            return dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)

    def start_notification_server(self, capabilities=("body",), name="notifications", capabilities_delay=0.0):
        """Starts a notification server on the session bus that answers GetCapabilities with
        `capabilities` (after capabilities_delay seconds) and records each call; returns its
        process (end it with end())."""
        self.notification_record = os.path.join(self.root, "notifications.jsonl")
        ready = os.path.join(self.root, name + ".ready")
        if os.path.exists(ready):
            os.remove(ready)
        p = self._spawn([sys.executable, os.path.join(HERE, "notification_server.py"), "--address", self.bus_address,
                         "--log", self.notification_record, "--capabilities", ",".join(capabilities),
                         "--capabilities-delay", str(capabilities_delay), "--ready-file", ready],
                        name, stdout=self._log(name), stderr=subprocess.STDOUT)
        self.wait_for_ready_file(ready, "the notification server")
        return p

    def notification_calls(self, call=None):
        """The calls recorded by the notification server (dicts), optionally of one method."""
        if not os.path.exists(getattr(self, "notification_record", "")):
            return []
        with open(self.notification_record, encoding="utf-8") as f:
            calls = [json.loads(line) for line in f if line.strip()]
        return [c for c in calls if call is None or c["call"] == call]

    def start_tray_watcher(self, name="tray-watcher"):
        """Starts a StatusNotifierWatcher on the session bus that records each registration; returns
        its process (end it with end())."""
        self.tray_record = os.path.join(self.root, "tray.jsonl")
        ready = os.path.join(self.root, name + ".ready")
        if os.path.exists(ready):
            os.remove(ready)
        p = self._spawn([sys.executable, os.path.join(HERE, "tray_watcher.py"), "--address", self.bus_address,
                         "--log", self.tray_record, "--ready-file", ready],
                        name, stdout=self._log(name), stderr=subprocess.STDOUT)
        self.wait_for_ready_file(ready, "the tray watcher")
        return p

    def tray_registrations(self):
        """The services registered with the tray watcher, in order."""
        if not os.path.exists(getattr(self, "tray_record", "")):
            return []
        with open(self.tray_record, encoding="utf-8") as f:
            return [json.loads(line)["service"] for line in f if line.strip()]

    def bus_call(self, name, path, interface, method, args=None, signature=None):
        """Calls a method on the private session bus and returns its answer unpacked."""
        from gi.repository import Gio, GLib
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        connection = Gio.DBusConnection.new_for_address_sync(self.bus_address, flags, None, None)
        try:
            params = GLib.Variant(signature, args) if signature else None
            reply = connection.call_sync(name, path, interface, method, params, None, Gio.DBusCallFlags.NONE,
                                         int(DEFAULT_TIMEOUT * 1000), None)
            return reply.unpack() if reply is not None else None
        finally:
            connection.close_sync(None)

    # ---- processes ------------------------------------------------------------------------------
    @staticmethod
    def child_states(pid):
        """{child pid: state letter ('R', 'S', 'Z', ...)} of a process's children, from /proc."""
        states = {}
        for children in glob.glob("/proc/%d/task/*/children" % pid):
            try:
                with open(children) as f:
                    pids = [int(c) for c in f.read().split()]
            except OSError:
                continue
            for child in pids:
                try:
                    with open("/proc/%d/stat" % child) as f:
                        states[child] = f.read().rsplit(")", 1)[1].split()[0]
                except (OSError, IndexError):
                    pass  # ended and reaped meanwhile
        return states

    @staticmethod
    def memory_kib(pid):
        """{"Rss": KiB, "Pss": KiB} of a process, from /proc."""
        with open("/proc/%d/smaps_rollup" % pid) as f:
            fields = dict(re.findall(r"^(Rss|Pss):\s+(\d+) kB", f.read(), re.M))
        return {k: int(v) for k, v in fields.items()}
