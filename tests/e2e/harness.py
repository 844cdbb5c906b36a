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
import functools
import os
import re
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


class Session:
    def __init__(self, name):
        self.name = name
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
                     "--ready-file", ready, "--bind-timeout", str(PORT_WAIT)], "fixture server",
                    stdout=self._log("server"), stderr=subprocess.STDOUT)
        self.wait_for_ready_file(ready, "the fixture server")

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
