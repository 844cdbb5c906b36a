#!/usr/bin/env python3
"""Mail-pane Show figure: from the Show request leaving the page to the pane painted at its
rectangle, for the first Show of a run and for a later Show (after a Hide, same URL).

Each round starts the program of the test-settings build afresh under Xvfb and openbox (the
world of tests/e2e/test_mail_pane.py: the mail host routed to the fixture server, whose mail page
is one colour edge to edge), draws a rectangle on the page and then:
  first Show   the page asks for the pane over the rectangle (/__app/mail?op=show...)
  later Show   after a Hide has uncovered the rectangle again, the page asks once more
  start        the page's wall clock (performance.timeOrigin + performance.now()) just before
               location.assign() of the request
  end          the first grab of the rectangle's pixels (XGetImage on the root window, in a tight
               loop) in which every pixel has the mail page's colour, stamped with the wall clock
               right after the grab
The figure's precision is bounded by the polling interval (printed: the time between the grab that
saw the pane and the grab before it) and by the page's clock resolution.

The goal of the first Show is the time a bare WebKitGTK view (bench/startup/reference.c) needs
for its first page: measured here from its launch to its page's load event (reached before the
page is painted, so the goal is on the strict side).

Usage: bench/mailpane/pane_show_bench.py [--rounds 20] [--reference-rounds 5]
Needs: scripts/build.sh e2e. The reference is taken from a build tree when one has it, else
compiled into a temporary folder (gcc and the GTK 4 / WebKitGTK development files).
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
from test_bridge import navigate  # noqa: E402
from test_mail_pane import MAIL_URL, PANE_COLOUR, RECT_COLOUR, PaneSession, colour_bounds, mail_request  # noqa: E402

ORIGIN = "https://localhost:18443"
FRAME_MS = 16.0
RECT = (520, 160, 320, 200)  # x, y, w, h on the page


class Grabber:
    """Grabs a screen region through Xlib and tells whether it is all of one colour."""

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise SystemExit("cannot open the display " + display)
        self.root = x.XDefaultRootWindow(self.display)

    class _Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                    ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                    ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.c_void_p)]

    def all_of(self, region, rgb):
        """True when every pixel of region (x, y, w, h) has the colour rgb (3 bytes)."""
        x, y, w, h = region
        ptr = self.x.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFF, 2)  # ZPixmap
        if not ptr:
            return False
        image = self._Image.from_address(ptr)
        try:
            if image.bits_per_pixel != 32:
                raise SystemExit("expected a 32-bit screen, got %d bits per pixel" % image.bits_per_pixel)
            data = ctypes.string_at(image.data, image.bytes_per_line * h)
        finally:
            ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(image.destroy_image)(ptr)
        row = w * 4
        pixels = data if image.bytes_per_line == row else b"".join(
            data[i * image.bytes_per_line:i * image.bytes_per_line + row] for i in range(h))
        n = w * h
        r, g, b = rgb
        return (pixels[0::4] == bytes([b]) * n and pixels[1::4] == bytes([g]) * n
                and pixels[2::4] == bytes([r]) * n)

    def close(self):
        self.x.XCloseDisplay(self.display)


def wait_painted(grabber, region, rgb, timeout=30.0):
    """(time of the first grab that showed region all of rgb, the grab intervals seen)."""
    intervals, last = [], time.time()
    deadline = last + timeout
    while True:
        done = grabber.all_of(region, rgb)
        now = time.time()
        intervals.append(now - last)
        last = now
        if done:
            return now, intervals
        if now > deadline:
            raise SystemExit("the pane was not painted at %r within %.0f s" % (region, timeout))


def show_script(url):
    return ("var t0 = performance.timeOrigin + performance.now(); location.assign(%r); await pause(300);"
            " return String(t0);" % url)


def one_round(session, grabber):
    """(first Show ms, later Show ms, for each the time between the grab that saw the pane and the
    grab before it) of one fresh run of the program."""
    _, page = session.start()
    x, y, w, h = RECT
    session.run("""
        var r = document.createElement("div");
        r.style.cssText = "position:fixed;left:%dpx;top:%dpx;width:%dpx;height:%dpx;background:#e9c46a";
        document.body.appendChild(r);
        await pause(200);
        return "drawn";
    """ % (x, y, w, h))
    rect = harness.wait_for(lambda: colour_bounds(session.screenshot("rectangle"), RECT_COLOUR),
                            what="the page's rectangle on the screen")
    region = rect[:4]
    figures, last_gaps = [], []
    for label in ("first", "later"):
        if label == "later":
            session.run(navigate(mail_request("hide")))
            harness.wait_for(lambda: grabber.all_of(region, RECT_COLOUR), what="the rectangle uncovered")
            time.sleep(0.3)
        n = session.send(show_script(mail_request("show", x, y, w, h, MAIL_URL)))
        painted, seen = wait_painted(grabber, region, PANE_COLOUR)
        _, started = session.done(n)
        figures.append(painted * 1000 - float(started))
        last_gaps.append(seen[-1])
    return figures[0], figures[1], last_gaps


def fresh_round(session):
    """Forgets the previous run: its requests, its page scripts, its caches and web data."""
    open(session.request_log, "w").close()  # the server appends, so it goes on at the start
    session.commands = 0
    for d in os.listdir(session.downloads):
        if d.startswith("command-"):
            os.remove(os.path.join(session.downloads, d))
    shutil.rmtree(session.cache_home, ignore_errors=True)
    os.makedirs(session.cache_home)
    shutil.rmtree(os.path.join(session.data_home, "com.qorva.hq"), ignore_errors=True)


def reference_binary(explicit):
    if explicit:
        return explicit
    for tree in ("build", "build-e2e"):
        p = os.path.join(ROOT, tree, "bench", "startup", "qorva_startup_reference")
        if os.access(p, os.X_OK):
            return p
    out = os.path.join(tempfile.mkdtemp(prefix="qorva-bench-ref-"), "qorva_startup_reference")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk4", "webkitgtk-6.0"], capture_output=True,
                           text=True, check=True).stdout.split()
    subprocess.run(["gcc", "-O2", "-o", out, os.path.join(ROOT, "bench", "startup", "reference.c"), *flags],
                   check=True)
    return out


def reference_first_page_ms(session, program, rounds):
    """Launch of the bare view to its page's load event (ms), median of `rounds`."""
    times = []
    for _ in range(rounds):
        t0 = time.time()
        p = session.launch(ORIGIN + "/app/?desktop=7", session.cert, "localhost", name="reference", program=program)
        try:
            loaded, _ = harness.wait_for(lambda: session.request_after(t0, lambda p: p.startswith("/loaded")),
                                         timeout=60, what="the reference's page", interval=0.01)
            times.append((loaded - t0) * 1000)
        finally:
            session.end(p)
    return times


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--reference-rounds", type=int, default=5)
    ap.add_argument("--qorva", default=os.path.join(ROOT, "build-e2e", "src", "main", "qorva"))
    ap.add_argument("--cert", default=os.path.join(ROOT, "build-e2e", "fixture", "cert.pem"))
    ap.add_argument("--reference", default=None, help="the bare web view (built or compiled when not given)")
    args = ap.parse_args()
    if not os.access(args.qorva, os.X_OK) or not os.path.isfile(args.cert):
        sys.exit("needs the test-settings build (scripts/build.sh e2e)")
    harness.settings_for_tools(args.qorva, args.cert, ORIGIN, "qorva-bench-")
    reference = reference_binary(args.reference)

    first, later, intervals = [], [], []
    session = PaneSession("pane-show-bench")
    grabber = Grabber(session.display)
    try:
        reference_ms = reference_first_page_ms(session, reference, args.reference_rounds)
        for r in range(args.rounds):
            fresh_round(session)
            a, b, seen = one_round(session, grabber)
            session.end(session.process)
            first.append(a)
            later.append(b)
            intervals.extend(seen)
            print("  round %2d  first Show %7.1f ms  later Show %6.1f ms" % (r + 1, a, b), flush=True)
    finally:
        grabber.close()
        session.close()

    ref = statistics.median(reference_ms)
    poll = statistics.median(intervals) * 1000
    first_m, later_m = statistics.median(first), statistics.median(later)
    print()
    print("mail pane Show, %d rounds (a fresh program each), %d CPUs, rectangle %dx%d" % (
        args.rounds, os.cpu_count(), RECT[2], RECT[3]))
    print("  start: the page's clock just before location.assign() of /__app/mail?op=show")
    print("  end:   the first screen grab (XGetImage of the rectangle) with every pixel in the mail page's colour")
    print("  polling: the grab that saw the pane came %.2f ms after the one before it (median; worst %.2f ms):"
          " each figure is late by at most that" % (poll, max(intervals) * 1000))
    print("  first Show: median %.1f ms, worst %.1f ms (goal: under the bare view's first page, %.1f ms: %s)"
          % (first_m, max(first), ref, "met" if first_m < ref else "MISSED"))
    print("  later Show: median %.1f ms, worst %.1f ms (goal: under one frame, %.0f ms: %s)"
          % (later_m, max(later), FRAME_MS, "met" if later_m < FRAME_MS else "MISSED"))
    print("  bare WebKitGTK view (bench/startup/reference.c), launch to its page's load event: median %.1f ms of %d"
          % (ref, len(reference_ms)))


if __name__ == "__main__":
    main()
