"""The mail pane and the focus coach in the real program, under a window manager that publishes
the active window (openbox).

The mail host is routed to the fixture server through a test-only proxy (the test build reads
QORVA_TEST_PROXY), so the pane loads the fixture's own mail page: one colour edge to edge with a
frame, both reporting whether the caps-lock rule reached them.
"""
import json
import os
import re
import subprocess
import sys
import time
import unittest
import urllib.parse

import harness
from test_bridge import BridgeSession, navigate

HERE = os.path.dirname(os.path.abspath(__file__))
MAIL_HOST = "mail.zoho.com"
MAIL_URL = "https://%s/mailbox/inbox" % MAIL_HOST
MAIL_PATH = "/mailbox/inbox"
RECT_COLOUR = b"\xe9\xc4\x6a"  # the page's rectangle under the pane
PANE_COLOUR = b"\x2a\x9d\x8f"  # the fixture's mail page
# The focus coach's test application, as its desktop entry names it, and its nudge in a session
# titled Essay that lists "quill".
QUILL_NAME = "Quill Notes"
QUILL_NUDGE = ("Back to Essay?", "You've been in Quill notes for a bit. No stress, just a gentle nudge.")


def mail_request(op, x=None, y=None, w=None, h=None, url=None):
    query = {"op": op}
    if url is not None:
        query["u"] = url
    if x is not None:
        query.update({"x": x, "y": y, "w": w, "h": h})
    return "/__app/mail?" + urllib.parse.urlencode(query)


def colour_bounds(png, colour):
    """(left, top, width, height, count) of the pixels of exactly `colour` in a screenshot, or
    None when there are none."""
    ppm = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                         timeout=harness.DEFAULT_TIMEOUT).stdout
    fields = ppm.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    data = fields[4]
    stride = width * 3
    left, right, top, bottom, count = width, -1, height, -1, 0
    for y in range(height):
        row = data[y * stride:(y + 1) * stride]
        i = row.find(colour)
        first = None
        while i != -1:
            if i % 3 == 0:
                if first is None:
                    first = i // 3
                last = i // 3
                count += 1
                i = row.find(colour, i + 3)
            else:
                i = row.find(colour, i + 1)
        if first is not None:
            left, right = min(left, first), max(right, last)
            top, bottom = min(top, y), max(bottom, y)
    if right < 0:
        return None
    return (left, top, right - left + 1, bottom - top + 1, count)


class PaneSession(BridgeSession):
    """A bridge session under openbox, with the mail host routed to the fixture server."""

    def __init__(self, name, **kwargs):
        super().__init__(name, proxied_hosts=[MAIL_HOST], **kwargs)

    def _start_server(self):
        super()._start_server()
        self.start_window_manager()

    def mail_reports(self, where):
        """The caps-lock rules each document of the mail page reported, by frame kind."""
        found = []
        for r in self.requests():
            if r.startswith("/mailbox/report?"):
                q = urllib.parse.parse_qs(urllib.parse.urlsplit(r).query)
                if q["in"][0] == where:
                    found.append((q["host"][0], json.loads(q["rules"][0])))
        return found

    def page_loads(self):
        return self.requests().count(MAIL_PATH)

    def wait_for_bounds(self, name, colour, expected, timeout=harness.DEFAULT_TIMEOUT):
        """Takes screenshots until the colour covers `expected` ((l, t, w, h) or None) and, when
        the bounds are right, every pixel inside them too (the mail page's 1-pixel frame paints a
        moment after the page); returns the last screenshot's path and bounds."""
        seen = {}

        def check():
            path = self.screenshot(name)
            b = colour_bounds(path, colour)
            seen["last"] = (path, b)
            if expected is None:
                return b is None
            return b is not None and b[:4] == expected and b[4] == expected[2] * expected[3]
        try:
            harness.wait_for(check, timeout, "%s at %r" % (name, expected), interval=0.2)
        except AssertionError:
            raise AssertionError("%s: wanted %r, the screen shows %r" % (name, expected, seen.get("last")))
        return seen["last"]


def draw_rectangle(s, x, y, w, h):
    """Draws the page's rectangle at (x, y, w, h) of the page; returns its bounds on the screen
    once it shows there."""
    s.run("""
        var r = document.createElement("div");
        r.style.cssText = "position:fixed;left:%dpx;top:%dpx;width:%dpx;height:%dpx;background:#e9c46a";
        document.body.appendChild(r);
        await pause(200);
        return "drawn";
    """ % (x, y, w, h))
    return harness.wait_for(lambda: colour_bounds(s.screenshot("rectangle"), RECT_COLOUR),
                            what="the page's rectangle on the screen")


def check_pane_over_rectangle(test, s, x, y, w, h):
    """Starts the program, draws the page's rectangle and asks for the pane over it: the pane must
    cover exactly that rectangle on the screen. Returns (page id, the rectangle's screen bounds)."""
    _, page = s.start()
    rect = draw_rectangle(s, x, y, w, h)
    test.assertEqual(rect[2:4], (w, h))
    test.assertEqual(rect[4], w * h)
    stayed_on, _ = s.run(navigate(mail_request("show", x, y, w, h, MAIL_URL)))
    test.assertEqual(stayed_on, page)
    s.wait_for_request(re.escape(MAIL_PATH))
    path, pane = s.wait_for_bounds("shown", PANE_COLOUR, rect[:4])
    with test.subTest("the pane covers exactly the rectangle"):
        test.assertEqual(pane[4], w * h)
        test.assertIsNone(colour_bounds(path, RECT_COLOUR))
    return page, rect


def install_desktop_entry(s, desktop_id, name, extra=""):
    """Installs a desktop entry that names an application, in the session's own data folder."""
    applications = os.path.join(s.data_home, "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, desktop_id), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=true\n%s" % (name, extra))


class MailPaneTest(unittest.TestCase):
    def session(self):
        s = PaneSession(self.id().rsplit(".", 1)[-1])
        self.addCleanup(s.close)
        return s

    def test_the_pane_covers_the_page_rectangle_and_follows_the_commands(self):
        s = self.session()
        x, y, w, h = 520, 160, 320, 200
        page, rect = check_pane_over_rectangle(self, s, x, y, w, h)
        screen_x, screen_y = rect[0] - x, rect[1] - y  # the page's origin on the screen
        with self.subTest("the caps-lock rule is in the pane's page and not in its frame"):
            top = harness.wait_for(lambda: s.mail_reports("top"), what="the mail page's report")
            frame = harness.wait_for(lambda: s.mail_reports("frame"), what="the mail frame's report")
            self.assertEqual(top[0][0], MAIL_HOST)
            self.assertEqual(len(top[0][1]), 1, top)
            self.assertTrue(top[0][1][0].startswith("adopted:input::-webkit-caps-lock-indicator"), top)
            self.assertIn("display: none !important", top[0][1][0])
            self.assertEqual(frame[0][1], [])

        # Move: the pane follows the new rectangle.
        s.run(navigate(mail_request("move", x + 100, y + 50, w - 20, h - 40)))
        s.wait_for_bounds("moved", PANE_COLOUR, (screen_x + x + 100, screen_y + y + 50, w - 20, h - 40))
        # Hide: the page's rectangle shows again.
        s.run(navigate(mail_request("hide")))
        s.wait_for_bounds("hidden", PANE_COLOUR, None)
        # Show again with the same URL: back over the rectangle, without loading the page again.
        s.run(navigate(mail_request("show", x, y, w, h, MAIL_URL)))
        s.wait_for_bounds("shown-again", PANE_COLOUR, rect[:4])
        time.sleep(1.0)
        self.assertEqual(s.page_loads(), 1)
        # Reload: the entry URL loads once more.
        s.run(navigate(mail_request("reload")))
        harness.wait_for(lambda: s.page_loads() == 2, what="the reload")
        # Browser: the pane's URL goes to the default handler.
        s.run(navigate(mail_request("browser")))
        harness.wait_for(lambda: s.opened() == [MAIL_URL], what="the pane's URL to be handed over")
        self.assertEqual(s.proxy.hosts, {MAIL_HOST})
        self.assertTrue(all(a == MAIL_HOST + ":443" for a in s.proxy.asked), s.proxy.asked)
        self.assertTrue(s.alive())

    def test_a_mailto_frame_in_the_pane_opens_nothing(self):
        s = self.session()
        _, page = s.start()
        s.run(navigate(mail_request("show", 100, 120, 300, 200, MAIL_URL + "?mailto-frame")))
        harness.wait_for(lambda: s.mail_reports("top"), what="the mail page to load")
        time.sleep(1.0)
        self.assertEqual(s.opened(), [])
        self.assertEqual(s.run("return location.href;")[0], page)

    def test_a_burst_of_pane_requests_leaves_one_pane_and_a_responsive_window(self):
        s = self.session()
        _, page = s.start()
        requests = [mail_request("show", 100 + i % 7, 120, 300, 200, MAIL_URL + "?n=%d" % (i % 3)) if i % 3 == 0 else
                    mail_request("move", 10 + i % 50, 100 + i % 30, 200, 150) if i % 3 == 1 else
                    mail_request("hide") for i in range(1000)]
        stayed_on, result = s.run("""
            var requests = %s;
            for (var i = 0; i < requests.length; i++) location.assign(requests[i]);
            await pause(500);
            return "burst";
        """ % json.dumps(requests), timeout=60)
        self.assertEqual((stayed_on, result), (page, "burst"))
        # The window still answers, and one last Show puts one pane at its rectangle.
        x, y, w, h = 600, 300, 240, 160
        rect = draw_rectangle(s, x, y, w, h)
        s.run(navigate(mail_request("show", x, y, w, h, MAIL_URL)))
        path, pane = s.wait_for_bounds("after-burst", PANE_COLOUR, (rect[0], rect[1], w, h), timeout=60)
        self.assertEqual(pane[4], w * h)
        self.assertTrue(s.alive())

    def test_a_pane_page_that_never_loads_holds_up_nothing(self):
        s = self.session()
        _, page = s.start()
        x, y, w, h = 300, 200, 280, 180
        rect = draw_rectangle(s, x, y, w, h)
        s.run(navigate(mail_request("show", x, y, w, h, "https://%s/mailbox/hang" % MAIL_HOST)))
        s.wait_for_request(re.escape("/mailbox/hang"))
        # While that page is still loading: Move, Hide, and a Show of another page all take effect.
        s.run(navigate(mail_request("move", x + 40, y + 30, w, h)))
        s.run(navigate(mail_request("hide")))
        s.wait_for_bounds("hidden", RECT_COLOUR, rect[:4])
        s.run(navigate(mail_request("show", x, y, w, h, MAIL_URL)))
        path, pane = s.wait_for_bounds("other-page", PANE_COLOUR, rect[:4])
        self.assertEqual(pane[4], w * h)
        self.assertEqual(s.run("return document.title;")[1], "QORVA bridge fixture")
        self.assertTrue(s.alive())


class FocusCoachTest(unittest.TestCase):
    def test_a_listed_frontmost_application_gets_its_nudge(self):
        s = PaneSession("focus-nudge")
        self.addCleanup(s.close)
        s.start_notification_server(("body",))
        # An application whose desktop entry names it; its window's class is not that name.
        install_desktop_entry(s, "qorva-e2e-quill.desktop", QUILL_NAME, "StartupWMClass=XqWin\n")
        _, page = s.start()
        s.run(navigate("/__app/focus?op=start&title=Essay&apps=quill&checkin=0&after=1"))
        s._spawn([sys.executable, os.path.join(HERE, "x11_window.py"), "Quill window", "xq", "XqWin"],
                         "quill", env=s.env(), stdout=s._log("quill"), stderr=subprocess.STDOUT)
        quill = s.wait_for_window("Quill window")
        s.x11("xdotool", "windowactivate", "--sync", quill)
        active = s.x11("xprop", "-root", "_NET_ACTIVE_WINDOW")
        self.assertIn(hex(int(quill)), active)
        started = time.monotonic()
        note = harness.wait_for(lambda: s.notification_calls("Notify"), timeout=120, what="the nudge")
        waited = time.monotonic() - started
        s.screenshot("nudged")
        self.assertEqual([(n["summary"], n["body"]) for n in note], [QUILL_NUDGE])
        self.assertGreaterEqual(waited, 50)
        # One nudge per stay.
        time.sleep(12)
        self.assertEqual(len(s.notification_calls("Notify")), 1)
        self.assertTrue(s.alive())


if __name__ == "__main__":
    unittest.main()
