"""Navigations judged before any request for them leaves: a frame of another origin acts on
nothing, the page's own leave is handed over without being fetched, and credentials are asked
only for the page's own hosts.

The frames come from an outside host ("frames.example.com", routed to the fixture server), whose
/frame/go page sends the frame it is in to a given URL.
"""
import json
import os
import shutil
import time
import unittest
import urllib.parse

import harness
from test_bridge import FRAME_HOST, BridgeSession, navigate
from test_mail_pane import MAIL_HOST, MAIL_URL, mail_request

MANIFEST = "/download/latest.json"


def frame_going_to(url):
    """A script that adds a frame of the outside host which sends itself to `url`."""
    src = "https://%s/frame/go?to=%s" % (FRAME_HOST, urllib.parse.quote(url, safe=""))
    return """
        var f = document.createElement("iframe");
        f.src = %s;
        document.getElementById("frames").appendChild(f);
        await pause(1500);
        return window.qorvaPage;
    """ % json.dumps(src)


class NavigationCheckTest(unittest.TestCase):
    def session(self):
        s = BridgeSession(self.id().rsplit(".", 1)[-1], proxied_hosts=(FRAME_HOST, MAIL_HOST))
        self.addCleanup(s.close)
        return s

    def test_a_frame_of_another_origin_acts_on_nothing(self):
        s = self.session()
        _, page = s.start()
        origin = s.origin
        reserved = [
            origin + "/__app/update",
            origin + "/__app/focus?op=start&title=From%20a%20frame&checkin=1",
            origin + mail_request("show", 0, 40, 400, 300, MAIL_URL),
            origin + "/__app/mail?op=browser",
        ]
        http_server = "http://localhost:%d/app/from-a-frame" % s.port
        before = s.manifest_requests()
        for url in reserved + [http_server]:
            with self.subTest(url=url):
                stayed_on, _ = s.run(frame_going_to(url))
                self.assertEqual(stayed_on, page)
        s.wait_for_request(r"/frame/go\?to=http%3A%2F%2Flocalhost.*")
        time.sleep(1)
        s.screenshot("after-the-frames")
        with self.subTest("no reserved request was acted on or reached the server"):
            self.assertEqual(s.app_requests(), [])
            self.assertEqual(s.manifest_requests(), before)
            self.assertNotIn("/mailbox/inbox", s.requests(), "the pane was opened")
        with self.subTest("nothing was handed over"):
            self.assertEqual(s.opened(), [])

        # The page's own scripted requests still act at once, without reaching the server, and
        # leave the page's loads alone: a fetch under way when the page asks still gets its answer.
        stayed_on, fetched = s.run("""
            var slow = fetch("/outside/slow", { cache: "no-store" }).then(
                function (r) { return "answered " + r.status; }, function (e) { return "failed: " + e; });
            await pause(300);
            location.assign("/__app/update?from=page");
            return await slow;
        """)
        self.assertEqual((stayed_on, fetched), (page, "answered 200"))
        harness.wait_for(lambda: s.manifest_requests() > before, what="the page's update check")
        stayed_on, _ = s.run(navigate(mail_request("show", 0, 40, 400, 300, MAIL_URL)))
        self.assertEqual(stayed_on, page)
        s.wait_for_request(r"/mailbox/inbox")
        self.assertEqual(s.app_requests(), [])
        self.assertEqual(s.opened(), [])

    def test_the_pages_leave_is_handed_over_without_being_fetched(self):
        s = self.session()
        _, page = s.start()
        direct = "https://%s/outside/leave" % FRAME_HOST
        redirected = "https://%s/outside/after-a-redirect" % FRAME_HOST
        behind_a_password = "https://%s/auth/basic" % FRAME_HOST
        # Each hop of a redirect is judged before it is asked for.
        for url in [direct, "/redirect?to=" + urllib.parse.quote(redirected, safe=""), behind_a_password]:
            with self.subTest(url=url):
                stayed_on, _ = s.run(navigate(url))
                self.assertEqual(stayed_on, page)
        harness.wait_for(lambda: len(s.opened()) >= 3, what="the leaves to be handed over")
        time.sleep(1)
        self.assertEqual(s.opened(), [direct, redirected, behind_a_password])
        for path in ["/outside/leave", "/outside/after-a-redirect", "/auth/basic", "/auth/shown"]:
            self.assertNotIn(path, s.requests())

    def test_http_navigations_without_fetch_metadata(self):
        # WebKit sends no fetch destination for http to a host other than localhost, so whose
        # navigation it is comes from the page's URL. The proxy passes plain http requests for the
        # outside host on to the fixture server, so anything asked for shows in its record.
        s = self.session()
        _, page = s.start()
        outside = "http://%s" % FRAME_HOST
        # A frame of another origin that sends itself to an outside http URL, directly or through
        # a redirect, hands nothing over.
        for url in [outside + "/outside/http-frame",
                    "https://%s/redirect?to=%s" % (FRAME_HOST, urllib.parse.quote(outside + "/outside/http-frame-hop", safe=""))]:
            with self.subTest(frame_to=url):
                stayed_on, _ = s.run(frame_going_to(url))
                self.assertEqual(stayed_on, page)
        # The page's own no-click leave, and the page's redirect hop to one, are handed over once
        # and never asked for.
        leave = outside + "/outside/http-leave"
        after_a_redirect = outside + "/outside/http-after-a-redirect"
        for url in [leave, "/redirect?to=" + urllib.parse.quote(after_a_redirect, safe="")]:
            with self.subTest(page_to=url):
                stayed_on, _ = s.run(navigate(url))
                self.assertEqual(stayed_on, page)
        paths = ["/outside/http-leave", "/outside/http-after-a-redirect"]

        def asked():
            with s.proxy.lock:
                return list(s.proxy.asked)

        harness.wait_for(lambda: len(s.opened()) >= 2 or set(paths) & set(s.requests()),
                         what="the leaves to be handed over")
        time.sleep(1)
        for url in [leave, after_a_redirect]:
            self.assertNotIn(url, asked())
        for path in paths:
            self.assertNotIn(path, s.requests())
        self.assertEqual(s.opened(), [leave, after_a_redirect])

    def test_credentials_are_asked_only_for_the_pages_own_hosts(self):
        s = self.session()
        _, page = s.start()
        # A frame of another origin behind a password: no prompt, its 401 page is shown.
        stayed_on, _ = s.run("""
            var f = document.createElement("iframe");
            f.src = %s;
            document.getElementById("frames").appendChild(f);
            await pause(500);
            return window.qorvaPage;
        """ % json.dumps("https://%s/auth/basic" % FRAME_HOST))
        self.assertEqual(stayed_on, page)
        s.wait_for_request(r"/auth/shown")
        s.screenshot("frame-behind-a-password")

        # The page's own host behind a password: WebKit's prompt holds the load, so the 401 page
        # is not shown.
        shown = s.requests().count("/auth/shown")
        s.send("location.assign('/auth/basic'); return 'sent';")
        s.wait_for_request(r"/auth/basic", timeout=10)
        time.sleep(2)
        s.screenshot("page-behind-a-password")
        self.assertEqual(s.requests().count("/auth/shown"), shown, "no prompt was shown for the page's own host")

    def test_without_its_web_process_extension_the_program_loads_nothing(self):
        # A copy of the program with no web-extensions/ folder beside it: nothing can be judged
        # before it leaves, so nothing leaves, and the program says why.
        s = self.session()
        alone = os.path.join(s.root, "alone")
        os.makedirs(alone)
        shutil.copy2(s.binary, os.path.join(alone, "qorva"))
        s.process = s.launch(program=os.path.join(alone, "qorva"))
        s.wait_for_window("QORVA")
        time.sleep(3)
        self.assertNotIn("/app/?desktop=7", s.requests())
        self.assertTrue(s.alive())
        with open(os.path.join(s.artifacts, "qorva.log"), encoding="utf-8", errors="replace") as f:
            self.assertIn("the navigation check is missing from " + os.path.join(alone, "web-extensions"), f.read())


if __name__ == "__main__":
    unittest.main()
