"""The web-app bridge of the real program: page requests, links that leave the window, new-window
requests, notifications, and a flood of requests.

The page is tests/e2e/bridge_page.html, which runs the scripts that a test publishes on the
fixture server one after another (see BridgeSession.run). A recording handler is the desktop's
default application for the URL schemes and file types involved, and a notification server of
the test's own owns org.freedesktop.Notifications on the private session bus.
"""
import json
import os
import re
import time
import unittest
import urllib.parse

import harness
from connect_proxy import ConnectProxy

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "bridge_page.html")
APP_CLASS = "com.qorva.hq"
RUNNING = "0.7.0"
UP_TO_DATE = ("QORVA is up to date", "You have the latest version (%s)." % RUNNING)
MANIFEST = "/download/latest.json"
# An outside host whose pages the fixture server serves (the tests route it there).
FRAME_HOST = "frames.example.com"

# What the recording handler is the default for: the schemes the program may hand over, and
# schemes and file types that it must never hand over (so that a wrong hand-over is recorded).
HANDLED_TYPES = [
    "x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
    "x-scheme-handler/ftp", "x-scheme-handler/file", "x-scheme-handler/javascript", "x-scheme-handler/tel",
    "x-scheme-handler/data", "x-scheme-handler/about", "x-scheme-handler/blob",
    "text/plain", "text/html", "inode/directory",
]


class BridgeSession(harness.Session):
    """A session whose server serves the driven page and a release manifest of the running
    version, with the recording handler installed before the program starts."""

    def __init__(self, name, hold_handler=False, proxied_hosts=(FRAME_HOST,)):
        self.hold_handler = hold_handler
        self.proxied_hosts = list(proxied_hosts)
        self.proxy = None
        super().__init__(name)

    def _start_server(self):
        self.downloads = os.path.join(self.root, "downloads")
        os.makedirs(self.downloads)
        with open(os.path.join(self.downloads, "latest.json"), "w") as f:
            json.dump({"version": RUNNING, "notes": "", "pub_date": "2026-01-01T00:00:00Z",
                       "platforms": {harness.platform_key(): {"url": self.origin + "/download/none.tar.gz",
                                                      "signature": ""}}}, f)
        self.server_args += ["--download-dir", self.downloads, "--page", PAGE]
        self.commands = 0
        super()._start_server()
        self.handler_release = os.path.join(self.root, "release-handler")
        self.install_recording_handler(HANDLED_TYPES, self.handler_release if self.hold_handler else None)
        # The program's outside traffic goes through a proxy of the test's own, which takes these
        # hosts to the fixture server and refuses every other: no test reaches the internet.
        self.proxy = ConnectProxy(self.proxied_hosts, self.port)

    def close(self):
        if self.proxy is not None:
            self.proxy.close()
        super().close()

    def launch(self, *args, extra_env=None, **kwargs):
        env = {"QORVA_TEST_PROXY": self.proxy.url, "QORVA_TEST_PROXIED_HOSTS": ",".join(self.proxied_hosts)}
        env.update(extra_env or {})
        return super().launch(*args, extra_env=env, **kwargs)

    def start(self, extra_env=None):
        """Starts the program and waits for the driven page; returns (process, page id)."""
        self.process = self.launch(extra_env=extra_env)
        self.window = self.wait_for_window("QORVA")
        return self.process, self.wait_for_page("/app/?desktop=7")

    def wait_for_page(self, at, timeout=harness.DEFAULT_TIMEOUT):
        """The id of the page that loaded at `at` (path and query)."""
        rx = r"/loaded\?page=(\w+)&at=" + re.escape(urllib.parse.quote(at, safe=""))
        return re.fullmatch(rx, self.wait_for_request(rx, timeout)).group(1)

    def send(self, script):
        """Publishes the page's next script; returns its number."""
        n = self.commands
        self.commands += 1
        path = os.path.join(self.downloads, "command-%d.js" % n)
        with open(path + ".tmp", "w") as f:
            f.write(script)
        os.replace(path + ".tmp", path)
        return n

    def done(self, n, timeout=harness.DEFAULT_TIMEOUT):
        """(page id, result) of script n once the page reported it."""
        line = self.wait_for_request(r"/__test/done\?n=%d&page=\w+&result=.*" % n, timeout)
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(line).query, keep_blank_values=True)
        return query["page"][0], query["result"][0]

    def run(self, script, timeout=harness.DEFAULT_TIMEOUT):
        return self.done(self.send(script), timeout)

    def app_requests(self):
        """The page requests that reached the server (every path under /__app/)."""
        return [r for r in self.requests() if r.startswith("/__app/")]

    def manifest_requests(self):
        return self.requests().count(MANIFEST)

    def alive(self):
        return self.process.poll() is None

    def handlers_running(self):
        """The process ids of recording handlers that are still running."""
        script = os.path.join(self.root, "record-opened").encode()
        running = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if script in f.read().split(b"\0"):
                        running.append(int(pid))
            except OSError:
                pass
        return running


def navigate(url):
    """A script that sends the main window to `url` and gives the program time to decide."""
    return "location.assign(%s); await pause(300); return window.qorvaPage;" % json.dumps(url)


class BridgeTest(unittest.TestCase):
    def session(self, **kwargs):
        s = BridgeSession(self.id().rsplit(".", 1)[-1], **kwargs)
        self.addCleanup(s.close)
        return s

    def test_page_requests_and_links_leaving_the_window(self):
        s = self.session()
        s.start_notification_server(("body", "body-markup"))
        _, page = s.start()
        http_origin = "http://localhost:%d" % s.port

        # Requests that are acted on: cancelled, so the page stays and the server never sees them.
        acted_on = [
            "/__app/mail?op=hide",
            "/__app/mail?o%70=reload",
            "/__app/mail?op=browser",
            "/__app/mail?op=show&u=https%3A%2F%2Fmail.google.com%2Fmail%2Fu%2F0%2F&x=0&y=40&w=800&h=600",
            "/__app/mail?op=move&x=1e3&y=-0&w=19999.5&h=%2B5",
            "/__app/focus?op=start&title=Writing&apps=Slack|MAIL&checkin=15&after=5",
            "/__app/focus?op=stop",
            http_origin + "/__app/focus?op=stop",
            "https://LOCALHOST:%d/__app/focus?op=start" % s.port,
            # A server redirect is a navigation of its own and passes the same tests.
            "/redirect?to=" + urllib.parse.quote("/__app/focus?op=stop", safe=""),
        ]
        # Links that leave the window: handed to the default handler, and the page stays.
        opened = [
            ("https://example.com/outside?q=1#part", "https://example.com/outside?q=1#part"),
            ("http://example.org/plain", "http://example.org/plain"),
            ("mailto:someone@example.com?subject=Hello%20there", "mailto:someone@example.com?subject=Hello%20there"),
            # A mailto URL goes over with its message fields only: no field may name a file to attach.
            ("mailto:someone@example.com?subject=Hi&attach=/etc/passwd&%61ttachment=%2Fetc%2Fhostname&Body=x#&attach=y",
             "mailto:someone@example.com?subject=Hi&Body=x"),
            ("mailto:someone@example.com?Attach=file:///etc/passwd", "mailto:someone@example.com"),
            # Only https counts as a mail request; an http one goes to the browser.
            (http_origin + "/__app/mail?op=hide", http_origin + "/__app/mail?op=hide"),
            # A subdomain of the server's host is outside.
            ("https://sub.localhost:%d/app/" % s.port, "https://sub.localhost:%d/app/" % s.port),
            ("HTTPS://Example.COM/Upper", "https://example.com/Upper"),
            ("/redirect?to=" + urllib.parse.quote("https://example.com/redirected", safe=""),
             "https://example.com/redirected"),
            # The handler gets the URL's serialization as one argument: no shell reads it.
            ("https://example.com/it's \"quoted\" $(touch x);`id`", "https://example.com/it's%20%22quoted%22%20$(touch%20x);%60id%60"),
            ("https://\u4f8b\u3048.\u30c6\u30b9\u30c8/\u30d1\u30b9?q=\u00fc",
             "https://xn--r8jz45g.xn--zckzah/%E3%83%91%E3%82%B9?q=%C3%BC"),
        ]
        # Cancelled, and nothing is handed over: schemes the opener does not hand over.
        nothing = [
            "ftp://example.com/file.txt",
            "file:///etc/hostname",
            "javascript:void(document.title='changed')",
            "tel:+15551234567",
            "about:blank#top",
            "data:text/html,<p>data</p>",
            "blob:https://example.com/0b8c2bb8-5c55-4fd8-8ea2-4b8f3a0b8f61",
        ]
        for url in acted_on + nothing:
            with self.subTest(url=url):
                stayed_on, _ = s.run(navigate(url))
                self.assertEqual(stayed_on, page, "the page was left for %s" % url)
        # A link to another host is handed over once WebKit shows that it is the page's own
        # navigation (its response or its failure), so each is waited for before the next.
        for n, (url, expected) in enumerate(opened, 1):
            with self.subTest(url=url):
                stayed_on, _ = s.run(navigate(url))
                self.assertEqual(stayed_on, page, "the page was left for %s" % url)
                harness.wait_for(lambda: len(s.opened()) >= n, what="%s to be handed over" % url)
        self.assertEqual(s.opened(), [expected for _, expected in opened])

        # Requests that are not acted on fall through to the later tests: on the server and over
        # https they are allowed, so the main window loads them from the server.
        allowed = [
            "/__app/mail?op=bogus",
            "/__app/mail?op=Hide",
            "/__app/mail?op=show&u=https%3A%2F%2Fexample.com%2F&x=0&y=40&w=800&h=600",
            "/__app/mail?op=show&x=0&y=40&w=800&h=600",
            "/__app/mail?op=move&x=0&y=0&w=20000&h=1",
            "/__app/focus?op=pause",
            "/__app/update/",
        ]
        for path in allowed:
            with self.subTest(path=path):
                s.send(navigate(path))
                page = s.wait_for_page(path)

        # The one update request: a check against the manifest and its answer as a notification.
        before = s.manifest_requests()
        stayed_on, _ = s.run(navigate("/__app/update?from=page"))
        self.assertEqual(stayed_on, page)
        harness.wait_for(lambda: s.manifest_requests() > before, what="the requested update check")
        notes = harness.wait_for(lambda: s.notification_calls("Notify"), what="a notification")

        s.screenshot("after-page-requests")
        with self.subTest("only the requests that were let through reached the server"):
            self.assertEqual(s.app_requests(), allowed)
        with self.subTest("what was handed to the default handler"):
            self.assertEqual(s.opened(), [expected for _, expected in opened])
        with self.subTest("the update request's notification"):
            time.sleep(0.5)
            notes = s.notification_calls("Notify")
            self.assertEqual([(n["summary"], n["body"]) for n in notes], [UP_TO_DATE])
            self.assertEqual(notes[0]["app_name"], "QORVA")
            self.assertEqual(notes[0]["hints"].get("desktop-entry"), APP_CLASS)
            self.assertEqual(notes[0]["actions"], [])
            self.assertEqual(notes[0]["app_icon"], "")
            self.assertEqual(len(s.notification_calls("GetCapabilities")), 1)
        with self.subTest("one window, and the program runs on"):
            self.assertEqual(len(s.visible_windows(APP_CLASS)), 1)
            self.assertTrue(s.alive())

    def test_frames_load_as_in_a_browser_and_only_the_page_leaves_the_window(self):
        s = self.session()
        _, page = s.start()
        # Frames of other hosts, a srcdoc frame and a data: frame load where they are, and nothing
        # is handed over for them; a link in a frame that sends the page itself away goes through
        # the page's policy and is handed over, and the page stays.
        result = s.run("""
            var box = document.getElementById("frames");
            function frame(set) {
              var f = document.createElement("iframe");
              var loaded = new Promise(function (done) { f.onload = done; });
              set(f);
              box.appendChild(f);
              return loaded.then(function () { return f; });
            }
            function text(f) {
              try { return f.contentDocument.body ? f.contentDocument.body.textContent.trim() : ""; }
              catch (e) { return "unreadable"; }
            }
            var outside = await frame(function (f) { f.src = "https://%(host)s/mailbox/framed"; });
            var srcdoc = await frame(function (f) {
              f.srcdoc = '<a id="top" target="_top" href="https://example.com/from-a-frame">top</a>';
            });
            var data = await frame(function (f) { f.src = "data:text/html,<p>from data</p>"; });
            var blob = await frame(function (f) {
              f.src = URL.createObjectURL(new Blob(["from a blob"], {type: "text/plain"}));
            });
            var texts = [text(outside), text(srcdoc), text(data), text(blob)];
            srcdoc.contentDocument.getElementById("top").click();
            await pause(300);
            return JSON.stringify(texts.concat([location.href]));
        """ % {"host": FRAME_HOST})
        outside_text, srcdoc_text, data_text, blob_text, location = json.loads(result[1])
        self.assertEqual(result[0], page)
        self.assertEqual((outside_text, srcdoc_text, data_text, blob_text), ("unreadable", "top", "unreadable", "from a blob"))
        self.assertIn("/mailbox/framed", s.requests())
        self.assertEqual(location, s.origin + "/app/?desktop=7")
        harness.wait_for(lambda: s.opened() == ["https://example.com/from-a-frame"], what="the link to the top")
        self.assertEqual(s.opened(), ["https://example.com/from-a-frame"])
        self.assertEqual(s.run("return location.href;")[0], page)

    def test_a_slow_leave_stays_judged_whatever_the_frames_do_meanwhile(self):
        s = self.session()
        _, page = s.start()
        # The page sends itself to a slow outside page and, while that is judged, adds 80 srcdoc
        # frames: however many frames come and go, the outside page is handed over, and the
        # program never asks for it.
        outside = "https://%s/outside/slow" % FRAME_HOST
        stayed_on, added = s.run("""
            location.assign(%s);
            await pause(300);
            var box = document.getElementById("frames");
            for (var i = 0; i < 80; i++) {
              var f = document.createElement("iframe");
              f.srcdoc = "<p>frame " + i + "</p>";
              box.appendChild(f);
            }
            await pause(200);
            return String(box.querySelectorAll("iframe").length);
        """ % json.dumps(outside))
        self.assertEqual((stayed_on, added), (page, "80"))
        harness.wait_for(lambda: s.opened(), what="the outside page to be judged")
        time.sleep(2.5)
        s.screenshot("after-the-slow-leave")
        self.assertNotIn("/outside/slow", s.requests(), "the program asked for the outside page")
        self.assertEqual(s.opened(), [outside])
        self.assertEqual(s.run("return location.href;")[0], page)

    def test_frames_of_a_handed_out_scheme_open_nothing_without_a_click(self):
        s = self.session()
        _, page = s.start()
        x, y, _, _ = s.window_geometry(s.window)
        # A mailto: frame, made directly and inside a srcdoc frame, opens nothing.
        stayed_on, _ = s.run("""
            var box = document.getElementById("frames");
            var direct = document.createElement("iframe");
            direct.src = "mailto:framed@example.com?subject=From%20a%20frame";
            box.appendChild(direct);
            var nested = document.createElement("iframe");
            nested.srcdoc = '<iframe src="mailto:nested@example.com"></iframe>';
            box.appendChild(nested);
            await pause(1000);
            return "framed";
        """)
        self.assertEqual(stayed_on, page)
        self.assertEqual(s.opened(), [])
        # The page's own scripted navigation to mailto: reaches the mail client, once.
        stayed_on, _ = s.run(navigate("mailto:page@example.com?subject=From%20the%20page"))
        self.assertEqual(stayed_on, page)
        harness.wait_for(lambda: s.opened(), what="the page's mailto: URL to be handed over")
        # A click on a mailto: link inside a frame is the user's: it reaches the mail client.
        s.run("""
            var f = document.createElement("iframe");
            f.style.cssText = "position:fixed;left:40px;top:400px;width:400px;height:100px;border:0";
            var loaded = new Promise(function (done) { f.onload = done; });
            f.srcdoc = '<a href="mailto:clicked@example.com" style="display:block;height:100px">mail</a>';
            document.body.appendChild(f);
            await loaded;
            await pause(200);
            return "shown";
        """)
        s.click(x + 200, y + 450)
        harness.wait_for(lambda: len(s.opened()) >= 2, what="the clicked mailto: link to be handed over")
        time.sleep(1.0)
        self.assertEqual(s.opened(), ["mailto:page@example.com?subject=From%20the%20page", "mailto:clicked@example.com"])
        self.assertEqual(s.run("return location.href;")[0], page)
        self.assertEqual(s.app_requests(), [])

    def environment_handed_out(self, extra_env=None):
        """The environment of the mail client that the program started for the page's mailto:."""
        s = self.session()
        s.start(extra_env=extra_env)
        s.run(navigate("mailto:page@example.com"))
        harness.wait_for(lambda: s.opened(), what="the mailto: URL to be handed over")
        handed = s.opened_environment()
        self.assertEqual(handed.get("HOME"), s.env()["HOME"])
        return handed.get("GSK_RENDERER"), handed.get("GDK_DEBUG")

    # The test world has no GPU: the program tells GTK to draw with cairo and without GL. The
    # programs it starts get the session's environment as it was, the user's own choices included.
    def test_what_the_program_chose_for_its_own_drawing_stays_out_of_the_programs_it_starts(self):
        self.assertEqual(self.environment_handed_out(), (None, None))

    def test_the_users_own_drawing_settings_reach_the_programs_it_starts(self):
        self.assertEqual(self.environment_handed_out({"GSK_RENDERER": "cairo", "GDK_DEBUG": "gl-disable"}),
                         ("cairo", "gl-disable"))

    def test_new_window_requests_open_in_the_handler_and_make_no_window(self):
        s = self.session()
        _, page = s.start()
        x, y, _, _ = s.window_geometry(s.window)
        self.assertEqual(s.visible_windows(APP_CLASS), [s.window])
        top_level = s.x11("xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--name", "").split()

        # A link with target=_blank, clicked as a user does.
        s.click(x + 240, y + 80)
        harness.wait_for(lambda: s.opened() == ["https://example.com/new-window-link?from=link"],
                         what="the link to be handed over")
        # window.open from a click handler, for a mailto URL; its attach field does not go over.
        s.run('document.getElementById("popup").dataset.url = '
              '"mailto:team@example.com?subject=From%20a%20click&ATTACH=%2Fetc%2Fpasswd";')
        s.click(x + 680, y + 80)
        harness.wait_for(lambda: len(s.opened()) == 2, what="the button's URL to be handed over")
        self.assertEqual(s.opened()[1], "mailto:team@example.com?subject=From%20a%20click")
        # window.open without a user's gesture: the web view's pop-up blocker refuses it before
        # the program is asked, so nothing is opened either way.
        stayed_on, opened = s.run('var w = window.open("https://example.com/no-gesture"); await pause(500); '
                                  'return w === null ? "refused" : "window";')
        self.assertEqual(stayed_on, page)
        self.assertEqual(opened, "refused")

        time.sleep(0.5)
        s.screenshot("after-new-window-requests")
        with self.subTest("no window was made"):
            self.assertEqual(s.visible_windows(APP_CLASS), [s.window])
            self.assertEqual(s.x11("xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--name", "").split(), top_level)
        with self.subTest("only the user's new-window requests were handed over"):
            self.assertEqual(s.opened(), ["https://example.com/new-window-link?from=link",
                                          "mailto:team@example.com?subject=From%20a%20click"])
        self.assertTrue(s.alive())
        self.assertEqual(s.app_requests(), [])

    def test_a_handler_that_stays_running_does_not_hold_up_the_program(self):
        # The default handler takes the link and then stays, as a browser started in the
        # foreground does; the program goes on answering its page meanwhile.
        s = self.session(hold_handler=True)
        s.start_notification_server()
        _, page = s.start()
        stayed_on, _ = s.run(navigate("https://example.com/slow-browser"))
        self.assertEqual(stayed_on, page)
        harness.wait_for(lambda: s.opened() == ["https://example.com/slow-browser"], what="the link to be handed over")
        handler = s.handlers_running()
        self.assertEqual(len(handler), 1, "the handler is not running")

        before = s.manifest_requests()
        s.run(navigate("/__app/update"))
        harness.wait_for(lambda: s.manifest_requests() > before, what="an update check while the handler runs")
        harness.wait_for(lambda: s.notification_calls("Notify"), what="its notification")
        s.send(navigate("/__app/focus?op=while-the-handler-runs"))
        s.wait_for_page("/__app/focus?op=while-the-handler-runs")
        self.assertEqual(s.handlers_running(), handler, "the handler was not running all along")

        open(s.handler_release, "w").close()
        harness.wait_for(lambda: not s.handlers_running(), what="the handler to end")
        self.assertTrue(s.alive())

    def test_notifications_follow_the_notification_server(self):
        s = self.session()
        s.start()

        def request_update_and_wait(count):
            before = s.manifest_requests()
            s.run(navigate("/__app/update"))
            harness.wait_for(lambda: s.manifest_requests() > before, what="the update check")
            if count:
                harness.wait_for(lambda: len(s.notification_calls("Notify")) >= count, what="notification %d" % count)

        # No notification server: the notification is dropped, and nothing else goes wrong.
        request_update_and_wait(0)
        time.sleep(0.5)
        # A server that reads markup, then one that does not: each new owner is asked again.
        for count, capabilities in enumerate([("body", "body-markup"), ("body",)], start=1):
            with self.subTest(capabilities=capabilities):
                server = s.start_notification_server(capabilities, name="notifications-%d" % count)
                harness.wait_for(lambda: len(s.notification_calls("GetCapabilities")) >= count,
                                 what="the program to ask the new server what it can do")
                request_update_and_wait(count)
                note = s.notification_calls("Notify")[-1]
                self.assertEqual((note["summary"], note["body"]), UP_TO_DATE)
                self.assertEqual(note["app_name"], "QORVA")
                self.assertEqual(note["hints"], {"desktop-entry": APP_CLASS})
                s.end(server)
        self.assertEqual(len(s.notification_calls("GetCapabilities")), 2)
        self.assertEqual(len(s.notification_calls("Notify")), 2)
        self.assertTrue(s.alive())

    def test_notifications_wait_for_a_slow_answer_about_markup(self):
        # The server takes two seconds to say what it can do; notifications posted meanwhile
        # wait for the answer, and the question is asked once.
        s = self.session()
        s.start_notification_server(("body", "body-markup"), capabilities_delay=2.0)
        s.start()
        for _ in range(2):
            s.send(navigate("/__app/update"))
        harness.wait_for(lambda: s.manifest_requests() >= 3, what="two requested update checks")
        harness.wait_for(lambda: len(s.notification_calls("Notify")) >= 2, what="two notifications")
        time.sleep(0.5)
        self.assertEqual([(n["summary"], n["body"]) for n in s.notification_calls("Notify")], [UP_TO_DATE] * 2)
        self.assertEqual(len(s.notification_calls("GetCapabilities")), 1)
        self.assertTrue(s.alive())

    def test_a_flood_of_page_requests(self):
        s = self.session()
        s.start_notification_server(("body", "body-markup"))
        process, page = s.start()
        before_flood = s.memory_kib(process.pid)
        # 10,000 frames, each of which asks for a request, made as fast as the page can: a frame's
        # request is cancelled and never reaches the server. Every 1,000th frame loads an ordinary
        # page instead, which the server sees. Then a burst of
        # navigations of the main window itself (the web view passes on only some of these: a
        # navigation started in the page cancels the one before it).
        flood = s.send("""
            var requests = ["/__app/focus?op=start&title=flood-", "/__app/mail?op=hide&n=",
                            "/__app/focus?op=stop&n=", "/__app/mail?op=move&x=1&y=2&w=3&h="];
            // In batches, removed as they go: a page holds at most 1,000 frames.
            var box = document.getElementById("frames");
            for (var start = 0; start < 10000; start += 200) {
              var batch = [];
              for (var i = start; i < start + 200; i++) {
                var f = document.createElement("iframe");
                f.src = i % 1000 === 999 ? "/mailbox/flood?n=" + i : requests[i % 4] + i;
                box.appendChild(f);
                if (i % 1000 !== 999) batch.push(f);
              }
              await pause(20);
              batch.forEach(function (f) { f.remove(); });
            }
            for (var i = 0; i < 2000; i++) location.assign(requests[i % 4] + (10000 + i));
            return "flooded";
        """)
        stayed_on, result = s.done(flood, timeout=60)
        self.assertEqual((stayed_on, result), (page, "flooded"))
        for n in range(999, 10000, 1000):
            s.wait_for_request(re.escape("/mailbox/flood?n=%d" % n))

        # The program still answers: a request is acted on, and a page it lets through loads.
        before = s.manifest_requests()
        s.run(navigate("/__app/update"))
        harness.wait_for(lambda: s.manifest_requests() > before, what="an update check after the flood")
        harness.wait_for(lambda: s.notification_calls("Notify"), what="its notification")
        s.send(navigate("/__app/mail?op=after-the-flood"))
        s.wait_for_page("/__app/mail?op=after-the-flood")
        self.assertTrue(s.alive())
        self.assertEqual(s.app_requests(), ["/__app/mail?op=after-the-flood"])

        # Its memory settles: samples a second apart stop growing.
        samples = []
        for _ in range(6):
            samples.append(s.memory_kib(process.pid))
            time.sleep(1.0)
        print("memory before the flood (KiB):", before_flood, "and after it, a second apart:", samples)
        first, last = samples[1]["Pss"], samples[-1]["Pss"]
        self.assertLess(last - first, max(first // 10, 16 * 1024), "the program's memory keeps growing")
        s.screenshot("after-the-flood")


if __name__ == "__main__":
    unittest.main()
