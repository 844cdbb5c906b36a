"""Downloads in the real program: only the user's click in a view lets a download through, and
a download never touches a file that it did not make.

The server's files come from the session's download folder on the fixture server; with
?attachment=NAME it sends one as an attachment (a navigation to it becomes a download). https://127.0.0.1:<port> stands in for an outside origin: a frame from there is
another origin's, whose scripts are not the page's.
"""
import json
import os
import re
import time
import unittest

import harness
from test_bridge import FRAME_HOST, BridgeSession, navigate
from test_mail_pane import MAIL_HOST, mail_request

OUTSIDE = "127.0.0.1"
USER_BYTES = {"report.pdf": b"the user's own report\n", "notes.txt": b"the user's own notes\n"}
SERVED = {"report.pdf": b"%PDF-1.4 served report\n" + bytes(range(256)) * 64, "notes.txt": b"served notes\n"}

# A script's download: a click on a link with a download attribute, made and clicked by script.
DOWNLOAD_BY_SCRIPT = """
    function download(href, name) {
      var a = document.createElement("a");
      a.href = href;
      a.download = name;
      document.body.appendChild(a);
      a.click();
    }
"""

# A page of the outside origin, shown in a frame: without any click it downloads by script, in a
# burst, and navigates itself to an attachment; it reports before that navigation.
FRAME_PAGE = """<!doctype html><meta charset="utf-8"><body><script>%s
  download("/download/notes.txt?attachment=notes.txt", "notes.txt");
  for (var i = 0; i < 10; i++) download("/download/notes.txt?attachment=notes.txt&n=" + i, "notes.txt");
  setTimeout(function () {
    fetch("/loaded?frame=done", { cache: "no-store" }).finally(function () {
      location.assign("/download/report.pdf?attachment=report.pdf&from=frame");
    });
  }, 300);
</script>""" % DOWNLOAD_BY_SCRIPT

# A mail page for the pane (the mail host is routed to the fixture server): it downloads by
# script once loaded and again when the test says so, and shows a link to an attachment beside a frame of its own that shows
# another (FRAME_LINK), each 150 x 100 at the pane's top left.
PANE_PAGE = """<!doctype html><meta charset="utf-8">
<body style="margin:0;background:#2a9d8f"><script>%s</script>
<a href="/download/report.pdf?attachment=report.pdf"
   style="position:fixed;left:0;top:0;width:150px;height:100px;display:block;background:#264653">mail</a>
<iframe src="/download/frame-link.html"
   style="position:fixed;left:150px;top:0;width:150px;height:100px;border:0"></iframe>
<script>
  window.addEventListener("load", function () {
    download("/download/notes.txt?attachment=notes.txt", "notes.txt");
    setTimeout(function () { fetch("/loaded?pane=done", { cache: "no-store" }); }, 300);
    // Once the test publishes pane-go.txt, the page downloads by script again.
    var poll = setInterval(function () {
      fetch("/download/pane-go.txt", { cache: "no-store" }).then(function (r) {
        if (r.status !== 200) return;
        clearInterval(poll);
        download("/download/notes.txt?attachment=notes.txt&go", "notes.txt");
        fetch("/loaded?pane=went", { cache: "no-store" });
      });
    }, 100);
  });
</script>""" % DOWNLOAD_BY_SCRIPT
FRAME_LINK = """<!doctype html><meta charset="utf-8"><body style="margin:0">
<a href="/download/notes.txt?attachment=notes.txt"
   style="display:block;width:150px;height:100px;background:#e76f51">attachment</a>"""


class DownloadSession(BridgeSession):
    def __init__(self, name, download_dir=None):
        self.download_dir_setting = download_dir
        super().__init__(name, proxied_hosts=[FRAME_HOST, OUTSIDE, MAIL_HOST])

    def _start_server(self):
        super()._start_server()
        for name, data in SERVED.items():
            with open(os.path.join(self.downloads, name), "wb") as f:
                f.write(data)
        for name, text in (("frame.html", FRAME_PAGE), ("pane.html", PANE_PAGE),
                           ("frame-link.html", FRAME_LINK)):
            with open(os.path.join(self.downloads, name), "w") as f:
                f.write(text)
        if self.download_dir_setting:
            with open(os.path.join(self.config_home, "user-dirs.dirs"), "w") as f:
                f.write('XDG_DOWNLOAD_DIR="$HOME/%s"\n' % self.download_dir_setting)
        self.saved = os.path.join(self.home, self.download_dir_setting or "Downloads")
        os.makedirs(self.saved)
        for name, data in USER_BYTES.items():
            with open(os.path.join(self.saved, name), "wb") as f:
                f.write(data)

    def saved_files(self):
        """{name: bytes} of every file in the Downloads folder, hidden ones included."""
        found = {}
        for name in os.listdir(self.saved):
            with open(os.path.join(self.saved, name), "rb") as f:
                found[name] = f.read()
        return found

    def home_files(self):
        return sorted(n for n in os.listdir(self.home) if n not in (".cache", ".local", ".config"))

    def log(self):
        with open(os.path.join(self.artifacts, "qorva.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def refusals(self):
        return self.log().count("download refused")


class DownloadsTest(unittest.TestCase):
    def session(self, **kwargs):
        s = DownloadSession(self.id().rsplit(".", 1)[-1], **kwargs)
        self.addCleanup(s.close)
        return s

    def test_nothing_lands_without_a_click(self):
        s = self.session()
        _, page = s.start()
        home = s.home_files()
        # The page sends itself to attachments. (WebKit may drop a request that the page makes
        # while its navigation turns into a download, the report of a script's end included: the
        # requests for the attachments are waited for instead.)
        s.send("""
            location.assign("/download/report.pdf?attachment=report.pdf");
            await pause(1000);
            location.assign("/download/notes.txt?attachment=notes.txt&page");
            return "sent";
        """)
        s.wait_for_request(re.escape("/download/notes.txt?attachment=notes.txt&page"))
        time.sleep(1.0)
        # A script's click on <a download>, once and in a burst; and a burst of 30 frames, each an
        # attachment.
        s.send(DOWNLOAD_BY_SCRIPT + """
            var box = document.getElementById("frames");
            for (var i = 0; i < 30; i++) {
              var f = document.createElement("iframe");
              f.src = "/download/notes.txt?attachment=notes.txt&frame=" + i;
              box.appendChild(f);
            }
            download("/download/report.pdf?attachment=report.pdf", "report.pdf");
            for (var i = 0; i < 30; i++) download("/download/notes.txt?attachment=notes.txt&n=" + i, "notes.txt");
            return "clicked";
        """)
        for i in range(30):
            s.wait_for_request(re.escape("/download/notes.txt?attachment=notes.txt&frame=%d" % i))
        # A frame of another origin downloads by script and navigates itself to an attachment,
        # and another one is an attachment itself.
        s.run("""
            var box = document.getElementById("frames");
            var f = document.createElement("iframe");
            f.src = "https://%(outside)s:%(port)d/download/frame.html";
            box.appendChild(f);
            var g = document.createElement("iframe");
            g.src = "https://%(outside)s:%(port)d/download/notes.txt?attachment=notes.txt";
            box.appendChild(g);
            return "framed";
        """ % {"outside": OUTSIDE, "port": s.port})
        s.wait_for_request(re.escape("/loaded?frame=done"))
        s.wait_for_request(re.escape("/download/report.pdf?attachment=report.pdf&from=frame"))
        time.sleep(1.5)
        self.assertEqual(s.saved_files(), USER_BYTES)
        self.assertEqual(s.home_files(), home)
        # Each was a download that the program refused: at least the page's two navigations, its
        # 30 frames, the outside frame's script and navigation, and the outside frame that is an
        # attachment (WebKit drops the earlier navigations of a burst in one frame).
        self.assertGreaterEqual(s.refusals(), 2 + 30 + 3)
        self.assertEqual(s.run("return window.qorvaPage;")[0], page)
        self.assertTrue(s.alive())

    def test_a_clicked_download_lands_under_a_name_that_replaces_nothing(self):
        # The XDG Downloads folder is where it lands, wherever that is.
        s = self.session(download_dir="Saved files")
        s.start_notification_server()
        _, page = s.start()
        x, y, _, _ = s.window_geometry(s.window)

        def show_link(href, download=None):
            s.run("""
                var old = document.getElementById("link");
                if (old) old.remove();
                var a = document.createElement("a");
                a.id = "link";
                a.href = %s;
                if (%s !== null) a.download = %s;
                a.textContent = "download";
                a.style.cssText = "position:fixed;left:40px;top:500px;width:300px;height:100px;display:block;" +
                                  "background:#e63946";
                document.body.appendChild(a);
                await pause(200);
                return "shown";
            """ % (json.dumps(href), json.dumps(download), json.dumps(download)))

        def wait_for_saved(name):
            return harness.wait_for(lambda: s.saved_files().get(name), what="%s to land (%r)" % (
                name, sorted(s.saved_files())))

        # A link to an attachment, clicked: it lands beside the user's file of the same name,
        # which stays as it was.
        show_link("/download/report.pdf?attachment=report.pdf")
        s.click(x + 190, y + 550)
        self.assertEqual(wait_for_saved("report (1).pdf"), SERVED["report.pdf"])
        # A link with a download attribute, clicked; the server's suggested name is hostile.
        show_link("/download/notes.txt?attachment=" + "../../.notes.txt", "notes.txt")
        s.click(x + 190, y + 550)
        self.assertEqual(wait_for_saved("notes (1).txt"), SERVED["notes.txt"])
        # A clicked download that fails on the way leaves nothing behind, its temporary file
        # included.
        show_link("/download/report.pdf?attachment=report.pdf&cut")
        s.click(x + 190, y + 550)
        harness.wait_for(lambda: s.request_after(0, lambda p: p.endswith("&cut")), what="the cut download's request")
        harness.wait_for(lambda: "download failed" in s.log(), what="the cut download to fail")
        # The click is spent: a script's download right after it is refused.
        refused = s.refusals()
        s.send(DOWNLOAD_BY_SCRIPT + 'download("/download/report.pdf?attachment=report.pdf", "report.pdf");')
        harness.wait_for(lambda: s.refusals() > refused, what="the script's download to be refused")

        time.sleep(1.0)
        expected = dict(USER_BYTES)
        expected.update({"report (1).pdf": SERVED["report.pdf"], "notes (1).txt": SERVED["notes.txt"]})
        self.assertEqual(s.saved_files(), expected)  # no temporary file is left either
        self.assertEqual(s.run("return window.qorvaPage;")[0], page)
        notices = [(c["summary"], c["body"]) for c in s.notification_calls("Notify")]
        self.assertEqual(notices, [("Download complete", "Saved to " + os.path.join(s.saved, name))
                                   for name in ("report (1).pdf", "notes (1).txt")])

    def test_the_pane_keeps_only_what_is_clicked_in_it(self):
        s = self.session()
        s.start_notification_server()
        _, page = s.start()
        x, y, _, _ = s.window_geometry(s.window)
        px, py = x + 100, y + 120  # the pane's top left on the screen
        s.run(navigate(mail_request("show", 100, 120, 300, 200, "https://%s/download/pane.html" % MAIL_HOST)))
        s.wait_for_request(re.escape("/loaded?pane=done"))
        s.wait_for_request(re.escape("/download/frame-link.html"))
        # The pane's script downloaded without a click.
        harness.wait_for(lambda: s.refusals() >= 1, what="the pane's scripted download to be refused")
        # A click in the main window lends the pane nothing: the pane's script downloads right
        # after it.
        s.click(x + 700, y + 600)
        with open(os.path.join(s.downloads, "pane-go.txt"), "w") as f:
            f.write("go")
        s.wait_for_request(re.escape("/loaded?pane=went"))
        harness.wait_for(lambda: s.refusals() >= 2, what="the pane's second scripted download to be refused")
        time.sleep(1.0)
        self.assertEqual(s.saved_files(), USER_BYTES)

        # The user's clicks in the pane: on the mail page's link, and on its frame's link.
        s.click(px + 75, py + 50)
        self.assertEqual(harness.wait_for(lambda: s.saved_files().get("report (1).pdf"), what="the mail attachment"),
                         SERVED["report.pdf"])
        s.click(px + 225, py + 50)
        self.assertEqual(harness.wait_for(lambda: s.saved_files().get("notes (1).txt"), what="the frame's attachment"),
                         SERVED["notes.txt"])
        time.sleep(1.0)
        expected = dict(USER_BYTES, **{"report (1).pdf": SERVED["report.pdf"], "notes (1).txt": SERVED["notes.txt"]})
        self.assertEqual(s.saved_files(), expected)
        self.assertEqual(len(s.notification_calls("Notify")), 2)
        self.assertEqual(s.run("return window.qorvaPage;")[0], page)


if __name__ == "__main__":
    unittest.main()
