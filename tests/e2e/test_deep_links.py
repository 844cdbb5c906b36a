"""Deep links into the running program: a second start hands its links over and ends, a link
opened through the installed launcher arrives the same way, and a bad link changes nothing."""
import os
import subprocess
import unittest

import harness

SCRIPTS = os.path.join(harness.HERE, "..", "..", "scripts")
APP_ID = "com.qorva.hq"  # the main window's X11 class and Wayland app id
AUTH_ID = "0123456789abcdefABCDEF0123456789"


def app_requests(session):
    return [r for r in session.requests() if r.startswith("/app")]


def start(s, *links):
    program = s.launch(*links)
    window = s.wait_for_window("QORVA")
    s.wait_for_request(r"/loaded\?w=1280&h=820")
    return program, window


def hand_over(test, s, *links, name="second"):
    """A second start with these links; it must end with status 0."""
    second = s.launch(*links, name=name)
    test.assertEqual(second.wait(timeout=harness.DEFAULT_TIMEOUT), 0)


def check_link_into_running_copy(test, s):
    """A second start hands its link to the running copy, whose hidden window comes back with the
    link's page; a second start without links only shows the window."""
    program, window = start(s)
    s.request_close(window)  # hidden: the link must bring it back
    harness.wait_for(lambda: not s.visible_windows(APP_ID), what="the window to hide")

    hand_over(test, s, "qorva://join?code=ABCD")
    s.wait_for_request(r"/app/\?join=ABCD")
    window = s.wait_for_window("QORVA")
    test.assertEqual(len(s.visible_windows(APP_ID)), 1)
    test.assertIsNone(program.poll())
    x, y, width, height = s.window_geometry(window)
    harness.wait_for(lambda: s.pixel(x + width // 2, y + height // 2) == "#1d3557",
                     what="the page to be painted in the shown window")
    s.screenshot("after-deep-link")

    with test.subTest("a second start without links shows the hidden window"):
        s.request_close(window)
        harness.wait_for(lambda: not s.visible_windows(APP_ID), what="the window to hide")
        hand_over(test, s, name="third")
        s.wait_for_window("QORVA")


class DeepLinkTest(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session(self.id().rsplit(".", 1)[-1])
        self.addCleanup(self.session.close)

    def start(self, *links):
        return start(self.session, *links)

    def hand_over(self, *links, name="second"):
        hand_over(self, self.session, *links, name=name)

    def test_a_second_start_opens_its_link_in_the_running_window(self):
        check_link_into_running_copy(self, self.session)

    def test_bad_links_change_nothing_and_two_links_are_handled_in_order(self):
        s = self.session
        self.start()
        before = app_requests(s)
        self.hand_over("qorva://join?code=AB", "qorva://elsewhere?code=ABCD", "velmarins://auth?n=123",
                       "https://example.com/?code=ABCD", name="bad")
        # Two good links after the bad ones: only they reach the page, in their order.
        self.hand_over("qorva://join?code=EFGH", "velmarins://auth?n=%s#f" % AUTH_ID, name="good")
        last = "/app/?app_n=%s" % AUTH_ID
        s.wait_for_request(r"/app/\?app_n=%s" % AUTH_ID)
        new = app_requests(s)[len(before):]
        self.assertEqual(new[-1], last)
        self.assertTrue(set(new) <= {"/app/?join=EFGH", last}, new)

    def test_a_start_with_two_links_opens_them_in_order(self):
        s = self.session
        s.launch("qorva://join?code=WXYZ", "qorva://join?code=ABCD12")
        s.wait_for_window("QORVA")
        s.wait_for_request(r"/app/\?join=ABCD12")
        # The window's pages follow each other at once, so an earlier one may be left before it is
        # asked for; the last link's page is the one that stays.
        pages = app_requests(s)
        self.assertEqual(pages[-1], "/app/?join=ABCD12")
        if "/app/?join=WXYZ" in pages:
            self.assertLess(pages.index("/app/?join=WXYZ"), pages.index("/app/?join=ABCD12"))

    def test_a_link_opened_through_the_installed_launcher_reaches_the_running_program(self):
        s = self.session
        env = s.env()
        install = subprocess.run([os.path.join(SCRIPTS, "install.sh"), "-e", s.binary], env=env,
                                 capture_output=True, text=True, timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(install.returncode, 0, install.stderr)
        self.start()
        opened = subprocess.run(["gio", "open", "velmarins://auth?n=%s#f" % AUTH_ID], env=env,
                                capture_output=True, text=True, timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        s.wait_for_request(r"/app/\?app_n=%s" % AUTH_ID)
        self.assertEqual(len(s.visible_windows(APP_ID)), 1)

        with self.subTest("the uninstall takes the launcher away again"):
            removed = subprocess.run([os.path.join(SCRIPTS, "install.sh"), "--uninstall"], env=env,
                                     capture_output=True, text=True, timeout=harness.DEFAULT_TIMEOUT)
            self.assertEqual(removed.returncode, 0, removed.stderr)
            self.assertFalse(os.path.exists(os.path.join(s.data_home, "applications", "com.qorva.hq.desktop")))
            self.assertFalse(os.path.exists(os.path.join(s.data_home, "com.qorva.hq", "app")))


if __name__ == "__main__":
    unittest.main()
