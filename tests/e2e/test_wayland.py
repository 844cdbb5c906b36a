"""The real program on GTK's Wayland backend, under a headless sway (a wlroots compositor)."""
import glob
import json
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import unittest

import harness

PAGE_BACKGROUND = "#1d3557"  # the fixture page's body
APP_ID = "com.qorva.hq"


class WaylandSession(harness.Session):
    """A Session whose display is a headless sway instead of Xvfb: its own runtime folder and socket,
    software rendering, one 1920 x 1080 output and no Xwayland. Sway refuses to run as root, so
    under root (as CI runs) it runs as nobody; root can still reach its sockets."""

    def _start_display(self):
        self.sway_root = tempfile.mkdtemp(prefix="qorva-sway-")
        runtime = os.path.join(self.sway_root, "runtime")
        os.makedirs(runtime, mode=0o700)
        config = os.path.join(self.sway_root, "config")
        with open(config, "w") as f:
            f.write("xwayland disable\n"
                    "output HEADLESS-1 resolution %dx%d position 0 0\n"
                    "default_border none\n"
                    # Floating: the program's window keeps the size it asks for.
                    "for_window [app_id=\"%s\"] floating enable\n" % (*harness.SCREEN, APP_ID))
        command = ["sway", "-c", config]
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for path in (self.sway_root, runtime, config):
                os.chown(path, nobody.pw_uid, nobody.pw_gid)
            command = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups",
                       "--", *command]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.sway_root, "XDG_RUNTIME_DIR": runtime,
               "WLR_BACKENDS": "headless", "WLR_HEADLESS_OUTPUTS": "1", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman"}
        self._spawn(command, "sway", env=env, stdout=self._log("sway"), stderr=subprocess.STDOUT)

        def sockets():
            display = [p for p in glob.glob(os.path.join(runtime, "wayland-*")) if not p.endswith(".lock")]
            ipc = glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))
            return (display[0], ipc[0]) if display and ipc else None
        socket, self.swaysock = harness.wait_for(sockets, what="sway's sockets")
        # The program finds the socket in its own runtime folder, where WebKit's sandbox lets its
        # web processes reach it too.
        self.wayland_display = "wayland-0"
        os.symlink(socket, os.path.join(self.runtime_dir, self.wayland_display))

    def close(self):
        super().close()
        if getattr(self, "sway_root", None):
            shutil.rmtree(self.sway_root, ignore_errors=True)

    def env(self):
        env = super().env()
        env.pop("DISPLAY", None)
        env.update({"WAYLAND_DISPLAY": self.wayland_display, "GDK_BACKEND": "wayland"})
        return env

    def swaymsg(self, *args):
        r = subprocess.run(["swaymsg", "-s", self.swaysock, "-r", *args], capture_output=True, text=True,
                           timeout=harness.DEFAULT_TIMEOUT)
        return json.loads(r.stdout) if r.returncode == 0 and r.stdout.strip() else None

    def views(self, app_id):
        """The windows of the sway tree with this app id."""
        found, stack = [], [self.swaymsg("-t", "get_tree") or {}]
        while stack:
            node = stack.pop()
            if node.get("app_id") == app_id:
                found.append(node)
            stack.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return found

    def screenshot(self, name):
        path = os.path.join(self.artifacts, name + ".png")
        subprocess.run(["grim", path], env=self.env(), check=True, capture_output=True, timeout=harness.DEFAULT_TIMEOUT)
        return path

    def pixel(self, x, y):
        path = self.screenshot("pixel")
        out = subprocess.run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                             capture_output=True, text=True, timeout=harness.DEFAULT_TIMEOUT).stdout
        m = re.search(r"#([0-9A-Fa-f]{6})", out)
        return ("#" + m.group(1).lower()) if m else None


class WaylandStartTest(unittest.TestCase):
    def setUp(self):
        self.session = WaylandSession(self.id().rsplit(".", 1)[-1])
        self.addCleanup(self.session.close)

    def test_start_on_wayland_shows_the_page_and_follows_the_compositors_toplevels(self):
        s = self.session
        # The client side of the protocol traffic, to see what the program binds and hears.
        s.launch(extra_env={"WAYLAND_DEBUG": "client"})
        loaded = s.wait_for_request(r"/loaded\?w=\d+&h=\d+")
        with self.subTest("the page's viewport is the window's content: 1280 x 820"):
            self.assertEqual(loaded, "/loaded?w=1280&h=820")

        view = harness.wait_for(lambda: next(iter(s.views(APP_ID)), None), what="the program's window in sway")
        rect = view["rect"]
        with self.subTest("the window is a Wayland toplevel with the application's id"):
            self.assertEqual(view.get("shell"), "xdg_shell")
        with self.subTest("the compositor focuses it"):
            harness.wait_for(lambda: any(v.get("focused") for v in s.views(APP_ID)), what="the window to be focused")

        centre = (rect["x"] + rect["width"] // 2, rect["y"] + rect["height"] // 2)
        harness.wait_for(lambda: s.pixel(*centre) == PAGE_BACKGROUND, what="the page to be painted")
        s.screenshot("main-window")

        log = os.path.join(s.artifacts, "qorva.log")

        def heard(pattern):
            with open(log, encoding="utf-8", errors="replace") as f:
                return re.search(pattern, f.read())
        with self.subTest("the program binds the compositor's toplevel list"):
            harness.wait_for(lambda: heard(r'wl_registry@\d+\.bind\(\d+, "zwlr_foreign_toplevel_manager_v1", 3,'),
                             what="the toplevel manager to be bound")
        with self.subTest("and hears of its own window from the compositor"):
            harness.wait_for(lambda: heard(r'zwlr_foreign_toplevel_handle_v1@\d+\.app_id\("%s"\)' % re.escape(APP_ID)),
                             what="its own window's app id")


if __name__ == "__main__":
    unittest.main()
