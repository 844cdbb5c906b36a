"""The real program on GTK's Wayland backend, under a headless sway (a wlroots compositor): its
start, the mail pane's place, the focus coach reading the compositor's focused window, and the
deep-link and close-to-tray round trips of the X11 tests, run with the same steps."""
import glob
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import harness
import test_deep_links
import test_tray
from test_bridge import navigate
from test_mail_pane import QUILL_NAME, QUILL_NUDGE, PaneSession, check_pane_over_rectangle, install_desktop_entry

PAGE_BACKGROUND = "#1d3557"  # the fixture page's body
APP_ID = "com.qorva.hq"
QUILL_APP_ID = "net.example.Quill"  # the focus coach's test application; its desktop entry names it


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

    def all_views(self):
        """The windows of the sway tree (a hidden window has none: hiding unmaps it)."""
        found, stack = [], [self.swaymsg("-t", "get_tree") or {}]
        while stack:
            node = stack.pop()
            if node.get("app_id") is not None:
                found.append(node)
            stack.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return found

    def views(self, app_id):
        """The windows of the sway tree with this app id."""
        return [v for v in self.all_views() if v.get("app_id") == app_id]

    def focus(self, app_id):
        """Focuses the one window with this app id, as a click on it would."""
        self.swaymsg('[app_id="^%s$"] focus' % re.escape(app_id))
        harness.wait_for(lambda: any(v.get("focused") for v in self.views(app_id)),
                         what="%s to have the focus" % app_id)

    # The window operations of the X11 session, for the steps that both sessions share; a window
    # is a sway container id.
    def start_window_manager(self):
        pass  # sway manages the windows and knows the focused one

    def wait_for_window(self, title, timeout=harness.DEFAULT_TIMEOUT):
        def find():
            found = [v for v in self.all_views() if v.get("name") == title and v.get("visible")]
            return str(found[0]["id"]) if len(found) == 1 else None
        return harness.wait_for(find, timeout, "a visible window titled %r" % title)

    def visible_windows(self, app_id):
        return [str(v["id"]) for v in self.views(app_id) if v.get("visible")]

    def window_geometry(self, window):
        rect = next(v["rect"] for v in self.all_views() if str(v["id"]) == window)
        return rect["x"], rect["y"], rect["width"], rect["height"]

    def request_close(self, window):
        """Asks the window to close, as the compositor's close binding does (the toplevel's close
        event), which the program may refuse."""
        self.swaymsg("[con_id=%s] kill" % window)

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
        with self.subTest("it asks for its size and minimum size; the compositor places it"):
            harness.wait_for(lambda: heard(r'xdg_surface@\d+\.set_window_geometry\(0, 0, 1280, 820\)'),
                             what="the window's geometry")
            harness.wait_for(lambda: heard(r'xdg_toplevel@\d+\.set_min_size\(420, 560\)'), what="the minimum size")
        with self.subTest("and hears of its own window from the compositor"):
            harness.wait_for(lambda: heard(r'zwlr_foreign_toplevel_handle_v1@\d+\.app_id\("%s"\)' % re.escape(APP_ID)),
                             what="its own window's app id")


class WaylandPaneSession(WaylandSession, PaneSession):
    """The mail-pane world of the X11 tests (the driven page, the mail host through the proxy),
    under sway."""


class WaylandShellTest(unittest.TestCase):
    """The X11 tests' steps, under sway."""
    CASES = [  # (artifacts folder, what, session, steps)
        ("pane", "the pane covers the page's rectangle", WaylandPaneSession,
         lambda test, s: check_pane_over_rectangle(test, s, 520, 160, 320, 200)),
        ("deep-link", "a second start hands its link to the running copy", WaylandSession,
         test_deep_links.check_link_into_running_copy),
        ("tray", "closing hides to the tray and the item brings the window back", WaylandSession,
         test_tray.check_close_to_tray),
    ]

    def test_the_pane_deep_links_and_the_tray(self):
        for name, what, session_class, check in self.CASES:
            with self.subTest(what):
                s = session_class(name)
                try:
                    check(self, s)
                finally:
                    s.close()


class WaylandFocusCoachTest(unittest.TestCase):
    def test_the_focused_listed_application_is_nudged_once_per_stay(self):
        s = WaylandPaneSession("focus-nudge")
        self.addCleanup(s.close)
        s.start_notification_server(("body",))
        # The window's app id is not the name; only its desktop entry names the application.
        install_desktop_entry(s, QUILL_APP_ID + ".desktop", QUILL_NAME)
        s.start()
        s.run(navigate("/__app/focus?op=start&title=Essay&apps=quill&checkin=2&after=1"))
        s.stop_server()  # the coach needs no server for the three minutes that follow
        s._spawn([sys.executable, os.path.join(harness.HERE, "wayland_window.py"), QUILL_APP_ID, "Quill window"],
                 "quill", env=s.env(), stdout=s._log("quill"), stderr=subprocess.STDOUT)
        harness.wait_for(lambda: s.views(QUILL_APP_ID), what="the Quill window in sway")

        def notices(summary):
            return [(n["summary"], n["body"]) for n in s.notification_calls("Notify") if n["summary"] == summary]

        def nudged_after_a_stay(count):
            s.focus(QUILL_APP_ID)
            started = time.monotonic()
            harness.wait_for(lambda: len(notices(QUILL_NUDGE[0])) >= count, timeout=120, what="nudge %d" % count)
            self.assertGreaterEqual(time.monotonic() - started, 50)  # a minute's stay, less one pass
            self.assertEqual(notices(QUILL_NUDGE[0]), [QUILL_NUDGE] * count)

        nudged_after_a_stay(1)
        s.screenshot("nudged")
        # Another window in front ends the stay and brings no nudge. The check-in, two minutes into
        # the session, shows that the coach went on reading the focused window meanwhile.
        s.focus(APP_ID)
        harness.wait_for(lambda: notices("Still on Essay?"), timeout=120, what="the check-in")
        self.assertEqual([(n["summary"], n["body"]) for n in s.notification_calls("Notify")],
                         [QUILL_NUDGE, ("Still on Essay?", "2 minutes in. Nice going. Take a breath, then keep at it.")])
        # Back in front: a new stay, nudged a minute later (the old stay was nudged already, so a
        # coach that missed the other window would stay silent).
        nudged_after_a_stay(2)
        self.assertTrue(s.alive())


if __name__ == "__main__":
    unittest.main()
