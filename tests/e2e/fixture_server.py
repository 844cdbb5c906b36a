#!/usr/bin/env python3
"""The product server as the end-to-end tests and the start-up figures need it.

An HTTPS server on localhost that serves a fixture page at /app/ (whose load event fetches
/loaded), answers /loaded with 204, serves files of an optional folder under /download/, and
logs every request path (with its query) as one line to a log file, flushed at once:

    <seconds since the epoch, 6 decimals> <path>

With --page FILE, that file is the page at /app/ instead, and also the answer to every request
under /__app/ that reaches the server (a page request that the program let through), so a test
can go on driving its page after such a navigation; /redirect?to=URL then answers with a redirect
to URL, and /redirect-once?to=URL does so the first time only, later to /mailbox/inbox.
/outside/slow answers after two seconds with a page that, once shown, fetches
/outside/image.png (a test routes an outside host here and checks that it was never shown).
Files under /download/ are served as JSON (*.json), HTML (*.html) or bytes; with
?attachment=NAME, as an attachment whose suggested name is NAME; with ?cut, only the first half
of one is sent before the connection closes.

--set-cookies     the page at /app/ comes with two cookies: "kept", which lasts a day, and
                  "session", which lasts until the browsing session ends.
--cookie-log FILE each request's path and Cookie header ("-" when none), one line each:
                  <seconds since the epoch> <path> <cookie header>

For the update tests:
--request-update [N]  the page at /app/ asks the program for an update check (a navigation to
                  /__app/update) once it has loaded, as the web application does when the user
                  asks for one; N requests a tenth of a second apart (default 1).
--download-dir    when the folder holds latest.next.json, serving an archive (*.tar.gz) first
                  makes that file the new latest.json, so the release manifest offers an update
                  only until the update has been downloaded.
--archive-barrier N  hold every archive request until N of them have arrived (at most a minute),
                  then answer them all; the manifest changes when the N-th arrives. Lets a test
                  have several checks find the same update and download it at the same time.

Usage: fixture_server.py --port 18443 --cert cert.pem --key key.pem --log requests.log
                         [--download-dir DIR] [--page FILE] [--ready-file FILE] [--bind-timeout SECONDS]
                         [--request-update [N]] [--archive-barrier N] [--set-cookies] [--cookie-log FILE]
"""
import argparse
import errno
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

PAGE = b"""<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>QORVA fixture</title>
<style>
  html, body { margin: 0; height: 100%; font-family: sans-serif; }
  body { background: #1d3557; color: #f1faee; display: flex; flex-direction: column;
         align-items: center; justify-content: center; }
  h1 { font-size: 64px; margin: 0 0 16px 0; }
  p { font-size: 24px; margin: 0; }
  #corner { position: fixed; right: 0; bottom: 0; width: 40px; height: 40px; background: #e63946; }
</style>
</head>
<body>
<h1>QORVA fixture page</h1>
<p id="state">loading</p>
<div id="corner"></div>
<script>
  window.addEventListener("load", function () {
    document.getElementById("state").textContent =
      "loaded " + window.innerWidth + " x " + window.innerHeight;
    fetch("/loaded?w=" + window.innerWidth + "&h=" + window.innerHeight, { cache: "no-store" });
  });
</script>
</body>
</html>
"""

UPDATE_PAGE = """<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>QORVA fixture</title></head>
<body style="background:#1d3557;color:#f1faee;font-family:sans-serif">
<h1>QORVA fixture page: update request</h1>
<script>
  window.addEventListener("load", function () {
    fetch("/loaded", { cache: "no-store" }).finally(function () {
      for (var i = 0; i < %d; i++) {
        setTimeout(function () { window.location.assign("/__app/update"); }, 100 * i);
      }
    });
  });
</script>
</body>
</html>
"""

# A web-mail page of the fixture's own, for the mail pane (the test routes the mail host here):
# one colour edge to edge, and a same-origin frame (with "mailto-frame" in its query, a mailto:
# frame as well, as an advertisement's might be). Each document reports whether the caps-lock
# rule reached it, and the rules of its constructed sheets. With "then=<URL>" in its query, the
# page goes on to that URL by itself once it has reported, as a page's script may.
MAIL_PAGE = b"""<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Fixture mail</title>
<style>html, body { margin: 0; height: 100%; background: #2a9d8f; overflow: hidden; }
iframe { position: absolute; left: 0; top: 0; width: 1px; height: 1px; border: 0; }</style>
</head>
<body>
<script>
  if (window.top === window) {
    var frame = document.createElement("iframe");
    frame.src = "/mailbox/frame";
    document.body.appendChild(frame);
    if (location.search.indexOf("mailto-frame") >= 0) {
      var mailto = document.createElement("iframe");
      mailto.src = "mailto:offer@example.com?subject=Framed";
      document.body.appendChild(mailto);
    }
  }
  function capsRules() {
    var found = [];
    (document.adoptedStyleSheets || []).forEach(function (sheet) {
      for (var i = 0; i < sheet.cssRules.length; i++) found.push("adopted:" + sheet.cssRules[i].cssText);
    });
    document.querySelectorAll("style").forEach(function (style) {
      if (style.textContent.indexOf("caps-lock") >= 0) found.push("style:" + style.textContent);
    });
    return found;
  }
  window.addEventListener("load", function () {
    var where = window.top === window ? "top" : "frame";
    fetch("/mailbox/report?in=" + where + "&host=" + location.host + "&rules=" +
          encodeURIComponent(JSON.stringify(capsRules())), { cache: "no-store" }).finally(function () {
      var then = new URLSearchParams(location.search).get("then");
      if (then && where === "top") location.assign(then);
    });
  });
</script>
</body>
</html>
"""

# An outside host's page (the tests route the host here): shown, it fetches its image.
OUTSIDE_PAGE = b"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Outside page</title></head>
<body><img src="/outside/image.png" alt=""></body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fixture"

    def log_message(self, fmt, *args):  # the request log is ours; keep stderr quiet
        pass

    def _record(self):
        now = time.time()
        line = "%.6f %s\n" % (now, self.path)
        with self.server.log_lock:
            self.server.log_file.write(line)
            self.server.log_file.flush()
            if self.server.cookie_log:
                self.server.cookie_log.write("%.6f %s %s\n" % (now, self.path, self.headers.get("Cookie") or "-"))
                self.server.cookie_log.flush()

    def _send(self, status, body=b"", content_type="text/plain", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (extra or {}).items():
            for one in (v if isinstance(v, list) else [v]):
                self.send_header(k, one)
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def _hold_archive(self):
        """Counts an archive request and holds it until the barrier's number has arrived; the
        last to arrive swaps in the following manifest, if there is one."""
        server = self.server
        with server.archive_cond:
            server.archive_requests += 1
            if server.archive_requests == server.archive_barrier:
                following = os.path.join(server.download_dir, "latest.next.json")
                if os.path.exists(following):
                    os.replace(following, os.path.join(server.download_dir, "latest.json"))
                server.archive_cond.notify_all()
            else:
                server.archive_cond.wait_for(lambda: server.archive_requests >= server.archive_barrier, timeout=60)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path.startswith("/download/") and path.endswith(".tar.gz") and self.server.download_dir:
            self._hold_archive()
        self._record()
        page = self.server.page
        cookies = {}
        if self.server.set_cookies and path in ("/app/", "/app"):
            # One Set-Cookie field per list item (see _send).
            cookies = {"Set-Cookie": ["kept=yes; Max-Age=86400; Path=/; Secure; HttpOnly",
                                      "session=yes; Path=/; Secure; HttpOnly"]}
        if self.server.request_update and path in ("/app/", "/app"):
            self._send(200, (UPDATE_PAGE % self.server.request_update).encode(), "text/html; charset=utf-8", cookies)
        elif page is not None and (path in ("/app/", "/app") or path.startswith("/__app/")):
            self._send(200, page, "text/html; charset=utf-8", cookies)
        elif path == "/app/" or path == "/app":
            self._send(200, PAGE, "text/html; charset=utf-8", cookies)
        elif path == "/loaded" or path == "/mailbox/report":
            self._send(204)
        elif path == "/mailbox/hang":
            time.sleep(60)  # a mail page that never finishes loading while a test runs
            self._send(200, MAIL_PAGE, "text/html; charset=utf-8")
        elif path.startswith("/mailbox"):
            self._send(200, MAIL_PAGE, "text/html; charset=utf-8")
        elif path == "/outside/slow":
            # An outside page that takes its time to answer, and fetches an image once shown.
            time.sleep(2)
            self._send(200, OUTSIDE_PAGE, "text/html; charset=utf-8")
        elif path == "/outside/image.png":
            self._send(404, b"not found")
        elif path == "/redirect" and page is not None:
            # /redirect?to=<URL>: a 302 to that URL, for tests of where a page may be sent.
            target = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("to", ["/"])[0]
            self._send(302, b"", extra={"Location": target})
        elif path == "/redirect-once" and page is not None:
            target = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("to", ["/"])[0]
            with self.server.redirect_lock:
                first = self.path not in self.server.redirected_once
                self.server.redirected_once.add(self.path)
            self._send(302, b"", extra={"Location": target if first else "/mailbox/inbox"})
        elif path.startswith("/download/") and self.server.download_dir:
            name = path[len("/download/"):]
            full = os.path.realpath(os.path.join(self.server.download_dir, name))
            root = os.path.realpath(self.server.download_dir)
            if not full.startswith(root + os.sep) or not os.path.isfile(full):
                self._send(404, b"not found")
                return
            with open(full, "rb") as f:
                body = f.read()
            kind = {".json": "application/json", ".html": "text/html; charset=utf-8"}.get(
                os.path.splitext(name)[1], "application/octet-stream")
            extra = None
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)
            if "attachment" in query:
                extra = {"Content-Disposition": "attachment; filename*=UTF-8''" + urllib.parse.quote(query["attachment"][0])}
            if "cut" in query:
                # Announces the whole file, sends half of it and hangs up: a download that fails.
                self.send_response(200)
                for k, v in dict(extra or {}, **{"Content-Type": kind, "Content-Length": str(len(body))}).items():
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            self._send(200, body, kind, extra)
        elif path == "/frame/go":
            # /frame/go?to=<URL>: a page that sends itself (the frame it is in) to that URL.
            target = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("to", ["/"])[0]
            body = "<!doctype html><p>going</p><script>location.replace(%s)</script>" % json.dumps(target)
            self._send(200, body.encode(), "text/html; charset=utf-8")
        elif path == "/auth/basic":
            # A page behind HTTP authentication; its 401 page reports that it was shown, which it
            # is only when no credentials prompt holds it up.
            body = b"<!doctype html><p>401</p><script>fetch('/auth/shown', {cache: 'no-store'})</script>"
            self._send(401, body, "text/html; charset=utf-8", {"WWW-Authenticate": 'Basic realm="fixture"'})
        elif path == "/auth/shown":
            self._send(204)
        elif path == "/favicon.ico":
            self._send(404, b"not found")
        else:
            self._send(404, b"not found")

    def do_POST(self):
        self._record()
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self._send(204)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # The port is fixed by the test build's server origin, and another run on this machine may
    # still hold it: binding is retried for this many seconds.
    bind_timeout = 120.0

    def server_bind(self):
        self.bind_deadline = time.monotonic() + self.bind_timeout
        self._retry(super().server_bind)

    def server_activate(self):
        # With address reuse, binding can succeed while another server still listens on the
        # port; then listening is what fails, and is retried within the same time.
        self._retry(super().server_activate)

    def _retry(self, step):
        while True:
            try:
                return step()
            except OSError as e:
                if e.errno != errno.EADDRINUSE or time.monotonic() >= self.bind_deadline:
                    raise
                time.sleep(0.2)


def main(handler=Handler):
    """Serves until interrupted; `handler` may be a subclass of Handler that answers more."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--download-dir")
    ap.add_argument("--page", help="a file served as the page at /app/ and under /__app/")
    ap.add_argument("--ready-file")
    ap.add_argument("--bind-timeout", type=float, default=Server.bind_timeout,
                    help="seconds to wait for the port while another server holds it")
    ap.add_argument("--request-update", type=int, nargs="?", const=1, default=0,
                    help="the page at /app/ navigates to /__app/update this many times")
    ap.add_argument("--archive-barrier", type=int, default=1,
                    help="hold archive requests until this many have arrived")
    ap.add_argument("--set-cookies", action="store_true",
                    help="the page at /app/ sets a lasting and a session cookie")
    ap.add_argument("--cookie-log", help="a file for each request's path and Cookie header")
    args = ap.parse_args()

    Server.bind_timeout = args.bind_timeout
    server = Server(("127.0.0.1", args.port), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.log_file = open(args.log, "a", encoding="utf-8")
    server.log_lock = threading.Lock()
    server.download_dir = args.download_dir
    server.page = None
    if args.page:
        with open(args.page, "rb") as f:
            server.page = f.read()
    server.request_update = args.request_update
    server.set_cookies = args.set_cookies
    server.cookie_log = open(args.cookie_log, "a", encoding="utf-8") if args.cookie_log else None
    server.archive_barrier = max(1, args.archive_barrier)
    server.archive_requests = 0
    server.archive_cond = threading.Condition()
    server.redirected_once = set()
    server.redirect_lock = threading.Lock()
    if args.ready_file:
        with open(args.ready_file + ".tmp", "w") as f:
            f.write(str(os.getpid()))
        os.replace(args.ready_file + ".tmp", args.ready_file)
    print("fixture server on https://localhost:%d" % args.port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
