"""The focus coach on KDE Plasma under Wayland: the real program under a headless KWin.

KWin lists other windows only to clients it trusts: those whose installed desktop entry asks for
its window-management protocol and names the client's executable by its absolute path. Such a
program reads the list; any other learns the active window from a script it loads into KWin over
the session bus, which reports each activation back. The tests run KWin's own virtual backend
with the private session bus, a window of a known app id whose desktop entry names it, and watch
the focus coach nudge about it, once without the grant and once with it.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import harness
from test_bridge import BridgeSession, navigate

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = "com.qorva.hq"
PLUGIN = APP_ID + ".active-window"
KWIN = shutil.which("kwin_wayland")
QUILL_ID = "org.example.Xq"  # the window's app id; only its desktop entry calls it Quill Notes


class PlasmaSession(BridgeSession):
    """A bridge session whose display is a headless KWin (its virtual backend) instead of Xvfb.
    KWin shares the program's runtime folder and the private session bus, where it owns
    org.kde.KWin before the program starts."""

    def __init__(self, name, grant=False):
        self.grant = grant
        super().__init__(name)

    def _start_display(self):
        self.display = None

    def _start_bus(self):
        super()._start_bus()
        self.kwin_root = os.path.join(self.root, "kwin")
        os.makedirs(os.path.join(self.kwin_root, "home"))
        # Debian gives kwin_wayland a file capability (raising its resource limits); where the
        # capability is outside the container's bounding set the file cannot be run at all. A copy
        # has no capability and runs everywhere; KWin only misses the higher limits.
        kwin = os.path.join(self.kwin_root, "kwin_wayland")
        shutil.copy(KWIN, kwin)
        self.wayland_display = "wayland-kwin"
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(self.kwin_root, "home"),
               "XDG_RUNTIME_DIR": self.runtime_dir, "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
               "KWIN_COMPOSE": "Q"}  # QPainter: no GPU needed
        if self.grant:
            # The program's entry as an install writes it, where KWin looks; KWin finds entries
            # through the desktop's service cache, built here as a session does on login.
            applications = os.path.join(self.kwin_root, "home", ".local", "share", "applications")
            os.makedirs(applications)
            with open(os.path.join(applications, APP_ID + ".desktop"), "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=QORVA\nExec=\"%s\" %%U\n"
                        "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management\n" % self.binary)
            subprocess.run(["kbuildsycoca5", "--noincremental"], env=env, stdout=self._log("kbuildsycoca"),
                           stderr=subprocess.STDOUT, timeout=harness.DEFAULT_TIMEOUT, check=True)
        self._spawn([kwin, "--virtual", "--socket", self.wayland_display, "--width", str(harness.SCREEN[0]),
                     "--height", str(harness.SCREEN[1]), "--no-lockscreen", "--no-global-shortcuts",
                     "--no-kactivities"], "kwin", env=env, stdout=self._log("kwin"), stderr=subprocess.STDOUT)
        socket = os.path.join(self.runtime_dir, self.wayland_display)
        harness.wait_for(lambda: os.path.exists(socket) and self.kwin_scripting_ready(), what="KWin on the bus")

    def kwin_scripting_ready(self):
        try:
            return self.script_loaded("qorva-e2e-nothing") is False
        except Exception:
            return False

    def script_loaded(self, plugin):
        return self.bus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded", (plugin,),
                             "(s)")[0]

    def env(self):
        env = super().env()
        env.pop("DISPLAY", None)
        env.update({"WAYLAND_DISPLAY": self.wayland_display, "GDK_BACKEND": "wayland"})
        return env

    def start(self, extra_env=None):
        self.process = self.launch(extra_env=extra_env)
        return self.process, self.wait_for_page("/app/?desktop=7")

    def open_window(self, app_id, title):
        return self._spawn([sys.executable, os.path.join(HERE, "wayland_window.py"), app_id, title], app_id,
                           env=self.env(), stdout=self._log(app_id), stderr=subprocess.STDOUT)


@unittest.skipUnless(KWIN, "kwin_wayland is not installed")
class PlasmaFocusCoachTest(unittest.TestCase):
    def session(self, name, grant=False, extra_env=None):
        s = PlasmaSession(name, grant)
        self.addCleanup(s.close)
        s.start_notification_server(("body",))
        applications = os.path.join(s.data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, QUILL_ID + ".desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Quill Notes\nExec=true\n")
        process, _ = s.start(extra_env)
        return s, process

    def nudged_about_quill(self, s):
        """Starts a focus session that lists Quill, opens Quill's window and waits for the nudge."""
        s.run(navigate("/__app/focus?op=start&title=Essay&apps=quill&checkin=0&after=1"))
        s.open_window(QUILL_ID, "Quill window")
        started = time.monotonic()
        note = harness.wait_for(lambda: s.notification_calls("Notify"), timeout=120, what="the nudge")
        waited = time.monotonic() - started
        # The name is the desktop entry's: the window's own app id does not contain "quill".
        self.assertEqual([(n["summary"], n["body"]) for n in note],
                         [("Back to Essay?", "You've been in Quill notes for a bit. No stress, just a gentle nudge.")])
        self.assertGreaterEqual(waited, 50)

    def test_the_window_kwin_activates_gets_its_nudge_and_only_kwin_is_believed(self):
        s, process = self.session("plasma-focus-nudge")

        with self.subTest("the program hands KWin its script"):
            harness.wait_for(lambda: s.script_loaded(PLUGIN), what="the script to be loaded into KWin")
            scripts = glob.glob(os.path.join(s.runtime_dir, APP_ID, "*.js"))
            self.assertEqual(len(scripts), 1, scripts)
            self.assertEqual(os.stat(scripts[0]).st_mode & 0o777, 0o600)
            self.assertEqual(os.stat(os.path.dirname(scripts[0])).st_mode & 0o777, 0o700)

        program = s.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", (APP_ID,), "(s)")[0]
        with self.subTest("a report from anyone but KWin is refused"):
            from gi.repository import GLib
            with self.assertRaises(GLib.Error) as refused:
                s.bus_call(program, "/com/qorva/hq/ActiveWindow", APP_ID + ".ActiveWindow", "Activated",
                           (QUILL_ID, QUILL_ID), "(ss)")
            self.assertIn("org.freedesktop.DBus.Error.AccessDenied", refused.exception.message)

        self.nudged_about_quill(s)

        with self.subTest("the program takes its script out of KWin when it ends"):
            s.end(process)
            self.assertFalse(s.script_loaded(PLUGIN))
            self.assertEqual(glob.glob(os.path.join(s.runtime_dir, APP_ID, "*.js")), [])

    def test_a_program_kwin_grants_its_window_list_reads_it_and_loads_no_script(self):
        s, process = self.session("plasma-granted-nudge", grant=True, extra_env={"WAYLAND_DEBUG": "client"})
        log = os.path.join(s.artifacts, "qorva.log")

        def bound():
            with open(log, encoding="utf-8", errors="replace") as f:
                return re.search(r'wl_registry@\d+\.bind\(\d+, "org_kde_plasma_window_management", 16,', f.read())
        harness.wait_for(bound, what="KWin's window list to be bound")
        self.nudged_about_quill(s)
        self.assertFalse(s.script_loaded(PLUGIN))
        self.assertEqual(glob.glob(os.path.join(s.runtime_dir, APP_ID, "*.js")), [])


if __name__ == "__main__":
    unittest.main()
