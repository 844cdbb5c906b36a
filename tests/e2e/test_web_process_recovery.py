"""A page whose web process dies comes back: the main window on its start page, the mail pane on
its mail page, a few times a minute at most. The web processes are the program's own children
(inside WebKit's sandbox, its grandchildren); the test kills them with SIGKILL, or has the page
follow a redirect to file:, which WebKit answers by ending the web process.
"""
import os
import re
import signal
import time
import unittest
import urllib.parse

import harness
from test_bridge import BridgeSession, navigate
from test_mail_pane import MAIL_PATH, MAIL_URL, PANE_COLOUR, PaneSession, colour_bounds, mail_request

START = "/app/?desktop=7"
PAGE_BACKGROUND = "#1d3557"  # the bridge page's
MARK = "#ff00ff"             # what the test paints over the page before its web process dies
LIMIT_PAGE_BACKGROUND = "#f4f4f2"
LIMIT_LINE = re.compile(r'web view "main": its web process ended again after 3 reloads within 60 s; '
                        r'its page is not loaded again')
FILE_REDIRECT = "/redirect?to=" + urllib.parse.quote("file:///etc/passwd", safe="")


def web_processes(pid):
    """The process ids of the WebKit web processes below the process `pid`."""
    found, todo = set(), [pid]
    while todo:
        for child in harness.Session.child_states(todo.pop()):
            todo.append(child)
            try:
                with open("/proc/%d/comm" % child) as f:
                    if f.read().strip().startswith("WebKitWebProces"):
                        found.add(child)
            except OSError:
                pass
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def kill(pid):
    os.kill(pid, signal.SIGKILL)
    harness.wait_for(lambda: not alive(pid), what="web process %d to end" % pid)


class RecoverySession(BridgeSession):
    def pages(self, at=START):
        """The ids of the pages that loaded at `at`, in order."""
        rx = re.compile(r"/loaded\?page=(\w+)&at=" + re.escape(urllib.parse.quote(at, safe="")))
        return [m.group(1) for m in map(rx.fullmatch, self.requests()) if m]

    def wait_for_new_page(self, known):
        return harness.wait_for(lambda: next((p for p in self.pages() if p not in known), None),
                                what="a new page at %s (seen: %r)" % (START, self.pages()))

    def probe(self):
        """A point of the window where each page shows its background."""
        x, y, width, height = self.window_geometry(self.window)
        return x + width - 60, y + height // 2

    def wait_for_colour(self, colour, what):
        harness.wait_for(lambda: self.pixel(*self.probe()) == colour, what=what)

    def mark(self):
        """Paints the page in MARK: a page shown afresh is told from the last picture of a dead one."""
        self.run('document.body.style.background = "%s"; await pause(200); return "marked";' % MARK)
        self.wait_for_colour(MARK, "the marked page")

    def main_web_process(self):
        found = web_processes(self.process.pid)
        if len(found) != 1:
            raise AssertionError("the window's web process is not the only one: %r" % found)
        return found.pop()

    def reported(self, n):
        """Whether a page reported command n done."""
        return any(r.startswith("/__test/done?n=%d&" % n) for r in self.requests())

    def stderr_lines(self, rx):
        with open(os.path.join(self.artifacts, "qorva.log"), encoding="utf-8", errors="replace") as f:
            return [line for line in f.read().splitlines() if rx.search(line)]


class RecoveryTestCase(unittest.TestCase):
    def session(self, cls=RecoverySession):
        s = cls(self.id().rsplit(".", 1)[-1])
        self.addCleanup(s.close)
        return s


class WindowRecoveryTest(RecoveryTestCase):
    def check_page_is_back(self, s, known):
        """A new page at the start address runs its timers (it takes the next command) and is
        painted in its own colours; returns its id."""
        page = s.wait_for_new_page(known)
        ran_on, result = s.run("return 'alive';")
        self.assertEqual((ran_on, result), (page, "alive"))
        s.wait_for_colour(PAGE_BACKGROUND, "the new page to be painted")
        return page

    def test_the_window_comes_back_after_its_web_process_is_killed_or_ended_by_a_redirect_to_file(self):
        s = self.session()
        _, first = s.start()

        s.mark()
        kill(s.main_web_process())
        second = self.check_page_is_back(s, {first})
        s.screenshot("after-kill")

        # The page's own navigation, without a click, to a same-host address that redirects to
        # file:. WebKit ends the web process for it, unless the redirect is refused before
        # WebKit sees it; either way a live page of the program shows, and no file is opened.
        s.mark()
        process = s.main_web_process()
        n = s.send(navigate(s.origin + FILE_REDIRECT))
        s.wait_for_request(re.escape(FILE_REDIRECT))
        harness.wait_for(lambda: not alive(process) or s.reported(n), what="the redirect to be dealt with")
        if alive(process):
            self.assertEqual(s.done(n)[0], second, "the page that stayed answers")
            self.assertEqual(s.run("return 'alive';"), (second, "alive"))
        else:
            self.check_page_is_back(s, {first, second})
        s.screenshot("after-file-redirect")
        self.assertEqual(s.opened(), [])
        self.assertEqual(s.stderr_lines(LIMIT_LINE), [])
        self.assertTrue(s.alive())

    def test_past_three_reloads_a_minute_the_window_stops_and_says_so(self):
        s = self.session()
        _, first = s.start()
        known = {first}
        for _ in range(3):
            kill(s.main_web_process())
            known.add(self.check_page_is_back(s, known))

        kill(s.main_web_process())
        s.wait_for_colour(LIMIT_PAGE_BACKGROUND, "the page that says the page stopped")
        s.screenshot("stopped")
        time.sleep(2.0)
        with self.subTest("no fourth reload"):
            self.assertEqual(len(s.pages()), 4, s.pages())
        with self.subTest("one line on the standard error stream"):
            harness.wait_for(lambda: s.stderr_lines(LIMIT_LINE), what="the line on stderr")
            self.assertEqual(len(s.stderr_lines(LIMIT_LINE)), 1)
        with self.subTest("the page that says so is not handed out as a URL"):
            self.assertEqual(s.opened(), [])
        # Its web process killed too, nothing more happens within the minute.
        kill(s.main_web_process())
        time.sleep(2.0)
        self.assertEqual(len(s.pages()), 4)
        self.assertEqual(len(s.stderr_lines(LIMIT_LINE)), 1)
        self.assertTrue(s.alive())


class RecoveryPaneSession(PaneSession, RecoverySession):
    pass


class PaneRecoveryTest(RecoveryTestCase):
    """The mail pane: its page comes back on the mail page that the program last asked for."""

    def mail_loads(self, s):
        return [r for r in s.requests() if r.startswith("/mailbox/report?in=top")]

    def test_the_pane_comes_back_after_its_web_process_is_killed_or_ended_by_a_redirect_to_file(self):
        s = self.session(RecoveryPaneSession)
        _, page = s.start()
        main_process = s.main_web_process()
        rect = (100, 120, 300, 200)
        s.run(navigate(mail_request("show", *rect, MAIL_URL)))
        harness.wait_for(lambda: len(self.mail_loads(s)) == 1, what="the mail page")
        pane = harness.wait_for(lambda: web_processes(s.process.pid) - {main_process},
                                what="the pane's web process")
        self.assertEqual(len(pane), 1, pane)

        kill(pane.pop())
        harness.wait_for(lambda: len(self.mail_loads(s)) == 2, what="the mail page to load again")
        pane_process = harness.wait_for(lambda: web_processes(s.process.pid) - {main_process},
                                        what="the pane's new web process").pop()
        self.assertEqual(s.requests().count(MAIL_PATH), 2)
        self.assertIsNotNone(colour_bounds(s.screenshot("pane-after-kill"), PANE_COLOUR))

        # The pane's page goes by itself to a same-host address that redirects to file:, once.
        then = "/redirect-once?to=" + urllib.parse.quote("file:///etc/passwd", safe="")
        s.run(navigate(mail_request("show", *rect, MAIL_URL + "?" + urllib.parse.urlencode({"then": then}))))
        s.wait_for_request(re.escape(then))
        try:
            harness.wait_for(lambda: not alive(pane_process), timeout=5.0, what="the pane's web process to end")
        except AssertionError:
            pass
        if alive(pane_process):
            # Refused before WebKit saw it: the page stayed.
            self.assertEqual(len(self.mail_loads(s)), 3)
        else:
            # The web process ended: the pane loads its mail page again, which now goes on to the
            # mail page proper.
            harness.wait_for(lambda: s.requests().count(then) == 2 and len(self.mail_loads(s)) == 5,
                             what="the mail page to load again (seen: %r)" % s.requests())
        self.assertIsNotNone(colour_bounds(s.screenshot("pane-after-file-redirect"), PANE_COLOUR))
        self.assertEqual(s.opened(), [])
        self.assertEqual(s.stderr_lines(re.compile("its page is not loaded again")), [])
        self.assertEqual(s.run("return 'alive';")[0], page, "the window's page is untouched")
        self.assertIn(main_process, web_processes(s.process.pid))
        self.assertTrue(s.alive())


if __name__ == "__main__":
    unittest.main()
