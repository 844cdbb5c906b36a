#!/usr/bin/env python3
"""Frontmost-application figure: runs frontmost_bench on each desktop the program reads the
frontmost application from, with a few windows open and one of them active; the active one is a
test application that an installed desktop entry names ("Quill Notes").

  x11      a private X server under openbox, with an X11 window active (the window manager's
           active-window property is read on each query)
  wayland  the headless sway of the Wayland end-to-end test (tests/e2e/test_wayland.py) with three
           GTK 4 windows, one focused (the compositor's toplevel list is kept on the main thread and
           read on each query)

Usage: /usr/bin/python3 bench/workspace/frontmost_bench.py [--desktop x11|wayland|both] [--rounds 2000]
       [--bench build/bench/workspace/frontmost_bench]
Needs: a build with QORVA_BUILD_GTK and QORVA_BUILD_BENCH (scripts/build.sh); Xvfb, openbox and
xdotool for x11; sway and python3-gi (GTK 4) for wayland.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
E2E = os.path.join(ROOT, "tests", "e2e")
sys.path.insert(0, E2E)
# The end-to-end worlds want these; the figure starts neither the program nor the fixture server.
os.environ.setdefault("QORVA_BIN", "/bin/false")
os.environ.setdefault("QORVA_E2E_ORIGIN", "https://localhost")
os.environ.setdefault("QORVA_E2E_CERT", os.path.join(tempfile.gettempdir(), "unused-cert.pem"))
ARTIFACTS = None
if not os.environ.get("QORVA_E2E_ARTIFACTS"):
    ARTIFACTS = os.environ["QORVA_E2E_ARTIFACTS"] = tempfile.mkdtemp(prefix="qorva-frontmost-")
import harness  # noqa: E402
from test_wayland import WaylandSession  # noqa: E402

X11_WINDOW = os.path.join(E2E, "x11_window.py")
WAYLAND_WINDOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wayland_window.py")
ACTIVE_NAME = "Quill Notes"
# The Wayland windows: (app id, title); the first is focused.
WAYLAND_WINDOWS = [("bench.quill", "Quill window"), ("bench.ledger", "Ledger window"), ("bench.atlas", "Atlas window")]


class X11Desktop(harness.Session):
    """The end-to-end tests' X server and session bus, without the fixture server."""

    def _start_server(self):
        pass


class WaylandDesktop(WaylandSession):
    """The Wayland end-to-end test's headless sway and session bus, without the fixture server."""

    def _start_server(self):
        pass


def install_entry(desktop, desktop_id, extra=""):
    applications = os.path.join(desktop.data_home, "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, desktop_id), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=true\n%s" % (ACTIVE_NAME, extra))


def run_bench(desktop, args):
    subprocess.run([args.bench, str(args.rounds)], env=desktop.env(), check=True, timeout=120)


def x11_figure(args):
    desktop = X11Desktop("frontmost-x11")
    try:
        install_entry(desktop, "bench-quill.desktop", "StartupWMClass=XqWin\n")
        desktop.launch("--sm-disable", name="openbox", program="openbox")
        # The window opens once openbox manages the screen, so that openbox frames it from the start.
        harness.wait_for(lambda: "window id" in desktop.x11("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                         what="openbox to manage the screen")
        desktop.launch(X11_WINDOW, "Quill window", "xq", "XqWin", name="window", program=sys.executable)
        window = desktop.wait_for_window("Quill window")
        desktop.x11("xdotool", "windowactivate", "--sync", window)
        print("x11: Xvfb under openbox, one window active", flush=True)
        run_bench(desktop, args)
    finally:
        desktop.close()


def wayland_figure(args):
    desktop = WaylandDesktop("frontmost-wayland")
    try:
        active = WAYLAND_WINDOWS[0][0]
        install_entry(desktop, active + ".desktop")
        for app_id, title in WAYLAND_WINDOWS:
            desktop.launch(WAYLAND_WINDOW, app_id, title, name=app_id, program=sys.executable)
        for app_id, _ in WAYLAND_WINDOWS:
            harness.wait_for(lambda: desktop.views(app_id), what="the window of %s in sway" % app_id)
        desktop.swaymsg('[app_id="%s"]' % active, "focus")
        harness.wait_for(lambda: any(v.get("focused") for v in desktop.views(active)), what="%s focused" % active)
        print("wayland: headless sway %s, %d toplevels, %s focused"
              % (sway_version(), len(WAYLAND_WINDOWS), active), flush=True)
        run_bench(desktop, args)
    finally:
        desktop.close()


def sway_version():
    r = subprocess.run(["sway", "--version"], capture_output=True, text=True)
    return r.stdout.split()[-1] if r.returncode == 0 and r.stdout.strip() else "?"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "bench", "workspace", "frontmost_bench"))
    ap.add_argument("--rounds", type=int, default=2000)
    ap.add_argument("--desktop", choices=("x11", "wayland", "both"), default="both")
    args = ap.parse_args()
    if not os.access(args.bench, os.X_OK):
        sys.exit("needs %s (scripts/build.sh)" % args.bench)
    try:
        if args.desktop in ("x11", "both"):
            x11_figure(args)
        if args.desktop == "both":
            print()
        if args.desktop in ("wayland", "both"):
            wayland_figure(args)
    finally:
        if ARTIFACTS:
            shutil.rmtree(ARTIFACTS, ignore_errors=True)


if __name__ == "__main__":
    main()
