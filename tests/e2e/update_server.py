#!/usr/bin/env python3
"""The fixture server of the update tests: the common fixture server with two additions.

--request-update [N]  the page at /app/ asks the program for an update check (a navigation to
                  /__app/update) once it has loaded, as the web application does when the user
                  asks for one; N requests a tenth of a second apart (default 1).
--download-dir    as in the common server; in addition, when the folder holds latest.next.json,
                  serving an archive (*.tar.gz) first makes that file the new latest.json, so the
                  release manifest offers an update only until the update has been downloaded.
--archive-barrier N  hold every archive request until N of them have arrived (at most a minute),
                  then answer them all; the manifest changes when the N-th arrives. Lets a test
                  have several checks find the same update and download it at the same time.

Usage: update_server.py --port 18443 --cert cert.pem --key key.pem --log requests.log
                        --download-dir DIR [--request-update [N]] [--archive-barrier N]
                        [--ready-file FILE]
"""
import argparse
import os
import ssl
import sys
import threading

import fixture_server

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


class Handler(fixture_server.Handler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if self.server.request_update and path in ("/app/", "/app"):
            self._record()
            page = (UPDATE_PAGE % self.server.request_update).encode()
            self._send(200, page, "text/html; charset=utf-8")
            return
        if path.startswith("/download/") and path.endswith(".tar.gz") and self.server.download_dir:
            with self.server.archive_cond:
                self.server.archive_requests += 1
                if self.server.archive_requests == self.server.archive_barrier:
                    following = os.path.join(self.server.download_dir, "latest.next.json")
                    if os.path.exists(following):
                        os.replace(following, os.path.join(self.server.download_dir, "latest.json"))
                    self.server.archive_cond.notify_all()
                else:
                    self.server.archive_cond.wait_for(
                        lambda: self.server.archive_requests >= self.server.archive_barrier, timeout=60)
        super().do_GET()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--download-dir", required=True)
    ap.add_argument("--request-update", type=int, nargs="?", const=1, default=0)
    ap.add_argument("--archive-barrier", type=int, default=1)
    ap.add_argument("--ready-file")
    args = ap.parse_args()

    server = fixture_server.Server(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.log_file = open(args.log, "a", encoding="utf-8")
    server.log_lock = threading.Lock()
    server.download_dir = args.download_dir
    server.request_update = args.request_update
    server.archive_barrier = max(1, args.archive_barrier)
    server.archive_requests = 0
    server.archive_cond = threading.Condition()
    if args.ready_file:
        with open(args.ready_file + ".tmp", "w") as f:
            f.write(str(os.getpid()))
        os.replace(args.ready_file + ".tmp", args.ready_file)
    print("update fixture server on https://localhost:%d" % args.port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
