"""Staying signed in: lasting cookies outlive a quit and a relaunch into an update; session
cookies do not; the folders that keep them are the user's alone, and where they cannot be,
nothing is kept and the user is told.

The fixture server's start page sets a cookie that lasts a day ("kept") and a session cookie
("session"); the tests read which cookies the next start page request carries.
"""
import os
import re
import signal
import stat
import unittest

import harness
from test_update import ARCHIVE_NAME, NEWER, RUNNING, UpdateSession

START = re.compile(r"/app/\?desktop=7")


def cookies_sent(log, path=START):
    """The Cookie header of each request whose path matches, in order ("-" for none)."""
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split(" ", 2) for line in f]
    return [row[2] for row in rows if len(row) == 3 and path.fullmatch(row[1])]


def open_to_others(top):
    """The entries under `top`, itself included, that another account could read or write if
    every folder above `top` let it through: the entry's own mode lets the group or others read or
    write it, and every folder from `top` down to it lets that same class through."""
    found = []
    classes = ((stat.S_IRGRP | stat.S_IWGRP, stat.S_IXGRP), (stat.S_IROTH | stat.S_IWOTH, stat.S_IXOTH))

    def walk(path, open_classes):
        st = os.lstat(path)
        if any(st.st_mode & rw for rw, _ in open_classes):
            found.append("%s %o" % (os.path.relpath(path, os.path.dirname(top)), st.st_mode & 0o7777))
        if stat.S_ISDIR(st.st_mode):
            through = [(rw, x) for rw, x in open_classes if st.st_mode & x]
            for name in sorted(os.listdir(path)):
                walk(os.path.join(path, name), through)
    walk(top, classes)
    return found


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def launch_under_umask(session, mask):
    """Starts the program with `mask` as its file-creation mask."""
    old = os.umask(mask)
    try:
        return session.launch()
    finally:
        os.umask(old)


class CookieSession(harness.Session):
    def _start_server(self):
        self.cookie_log = os.path.join(self.root, "cookies.log")
        self.server_args += ["--set-cookies", "--cookie-log", self.cookie_log]
        super()._start_server()


class CookieUpdateSession(UpdateSession):
    def _start_server(self):
        self.cookie_log = os.path.join(self.root, "cookies.log")
        self.server_args += ["--set-cookies", "--cookie-log", self.cookie_log]
        super()._start_server()


class SignedInTest(unittest.TestCase):
    def test_lasting_cookie_survives_quit_and_restart_and_session_cookie_does_not(self):
        s = CookieSession("signed_in_restart")
        self.addCleanup(s.close)
        p = s.launch()
        s.wait_for_request(r"/loaded\?w=\d+&h=\d+")
        self.assertEqual(cookies_sent(s.cookie_log), ["-"])
        # Within the run, the page's own request carries both.
        self.assertEqual(cookies_sent(s.cookie_log, re.compile(r"/loaded\?.*")), ["kept=yes; session=yes"])

        # The way a logout ends the program: SIGTERM to the program alone, which quits on its own.
        os.kill(p.pid, signal.SIGTERM)
        status = harness.wait_for(lambda: p.poll() is not None and [p.returncode], what="the program to quit")
        self.assertEqual(status, [0])
        s.end(p)
        webkit = os.path.join(s.data_home, "com.qorva.hq", "WebKit")
        self.assertTrue(os.path.isfile(os.path.join(webkit, "cookies.sqlite")), os.listdir(webkit))

        s.launch()
        harness.wait_for(lambda: len(cookies_sent(s.cookie_log)) >= 2, what="the second start page request")
        self.assertEqual(cookies_sent(s.cookie_log), ["-", "kept=yes"])

    def test_the_sign_ins_are_the_users_alone_and_an_install_left_open_is_closed_with_its_cookies(self):
        s = CookieSession("signed_in_private")
        self.addCleanup(s.close)
        data = os.path.join(s.data_home, "com.qorva.hq")
        cache = os.path.join(s.cache_home, "com.qorva.hq")
        folders = (data, os.path.join(data, "WebKit"), cache, os.path.join(cache, "WebKit"))

        # The usual file-creation mask, under which new files are readable by every account.
        p = launch_under_umask(s, 0o022)
        s.wait_for_request(r"/loaded\?w=\d+&h=\d+")
        os.kill(p.pid, signal.SIGTERM)
        harness.wait_for(lambda: p.poll() is not None, what="the program to quit")
        s.end(p)
        self.assertTrue(os.path.isfile(os.path.join(data, "WebKit", "cookies.sqlite")))
        with self.subTest("after a run that stored a cookie"):
            self.assertEqual({f: "%o" % mode(f) for f in folders}, {f: "700" for f in folders})
            self.assertEqual(open_to_others(data), [])
            self.assertEqual(open_to_others(cache), [])

        # What an earlier version left: every folder open to all, every file readable by all.
        for top in (data, cache):
            for root, dirs, files in os.walk(top):
                os.chmod(root, 0o755)
                for f in files:
                    os.chmod(os.path.join(root, f), 0o644)
        self.assertNotEqual(open_to_others(data), [])

        launch_under_umask(s, 0o022)
        harness.wait_for(lambda: len(cookies_sent(s.cookie_log)) >= 2, what="the second start page request")
        with self.subTest("an install left open is closed at the next start, its cookies kept"):
            self.assertEqual(cookies_sent(s.cookie_log), ["-", "kept=yes"])
            self.assertEqual({f: "%o" % mode(f) for f in folders}, {f: "700" for f in folders})
            self.assertEqual(open_to_others(data), [])
            self.assertEqual(open_to_others(cache), [])

    def test_a_data_folder_that_cannot_be_the_users_alone_keeps_no_sign_in_and_the_user_is_told_once(self):
        s = CookieSession("signed_in_not_private")
        self.addCleanup(s.close)
        s.start_notification_server()
        # A link in the place of the data folder, to a folder that every account can read.
        planted = os.path.join(s.root, "planted")
        os.mkdir(planted)
        os.chmod(planted, 0o755)
        data = os.path.join(s.data_home, "com.qorva.hq")
        os.symlink(planted, data)

        for run in (1, 2):
            p = launch_under_umask(s, 0o022)
            harness.wait_for(lambda: len(cookies_sent(s.cookie_log)) >= run, what="start page request %d" % run)
            notes = harness.wait_for(lambda: s.notification_calls("Notify")[run - 1:], what="the notice of run %d" % run)
            # The page still has its cookies while the program runs.
            harness.wait_for(lambda: len(cookies_sent(s.cookie_log, re.compile(r"/loaded\?.*"))) >= run,
                             what="the page of run %d" % run)
            self.assertEqual(cookies_sent(s.cookie_log, re.compile(r"/loaded\?.*"))[run - 1], "kept=yes; session=yes")
            os.kill(p.pid, signal.SIGTERM)
            harness.wait_for(lambda: p.poll() is not None, what="the program to quit")
            s.end(p)
            with self.subTest("run %d" % run):
                # Nothing was kept: the next start sends no cookie.
                self.assertEqual(cookies_sent(s.cookie_log), ["-"] * run)
                stored = [os.path.join(d, f) for d, _, files in os.walk(s.root) for f in files
                          if f.startswith("cookies.sqlite")]
                self.assertEqual(stored, [])
                self.assertEqual((os.readlink(data), mode(planted), os.listdir(planted)), (planted, 0o755, []))
                # Told once in each run, with the reason.
                notes = s.notification_calls("Notify")
                self.assertEqual(len(notes), run, notes)
                self.assertEqual(notes[-1]["summary"], "Sign-in won't be remembered")
                self.assertIn(data + ": a symbolic link", notes[-1]["body"])
                with open(os.path.join(s.artifacts, "qorva.log"), encoding="utf-8", errors="replace") as f:
                    self.assertIn("nothing is kept on disk: %s: a symbolic link" % data, f.read())

    def test_lasting_cookie_survives_the_relaunch_into_an_update(self):
        # The start-up check's download is held until the page, loaded with its cookies, asks
        # for a check too; then both install and the first to finish relaunches the program.
        s = CookieUpdateSession("signed_in_update_relaunch", request_update=True, archive_barrier=2)
        self.addCleanup(s.close)
        exe = s.install_bundle()
        archive, signature = s.make_release("release-" + NEWER)
        s.publish(NEWER, archive, signature, then=RUNNING)
        p = s.launch(program=exe)
        s.wait_for_request(r"/download/" + re.escape(ARCHIVE_NAME))
        harness.wait_for(lambda: len(cookies_sent(s.cookie_log)) >= 2, timeout=90,
                         what="the relaunched program's start page request")
        self.assertIsNone(p.poll(), "the program ended instead of starting again")
        self.assertTrue(os.path.exists(os.path.join(s.bundle, "release-" + NEWER)))
        self.assertEqual(cookies_sent(s.cookie_log)[:2], ["-", "kept=yes"])


if __name__ == "__main__":
    unittest.main()
