#!/usr/bin/env python3
"""A small HTTPS server for the self-updater's tests.

    fixture_server.py CERT KEY ROOT

Listens on 127.0.0.1 on a free port, prints the port on one line, and serves the files of ROOT.
Some paths behave on purpose like a broken server:
    /status/<code>/...      answers with that status and a short body
    /hang/...               accepts the request and never answers
    /truncate/<file>        announces the whole file but sends half of it, then closes
    /redirect-http/<path>   redirects to the same server over plain http
    /big                    a 2 MiB body
Archives (*.tar.gz) are only served to requests that accept application/octet-stream; others
get 406. The server exits when its standard input is closed, so it never outlives its test.
"""
import http.server
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."

    def log_message(self, *args):
        pass

    def send_body(self, code, body, content_type="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        parts = [p for p in path.split("/") if p]
        if not parts:
            return self.send_body(404, b"not found")
        if parts[0] == "status" and len(parts) >= 2:
            return self.send_body(int(parts[1]), b"an error page")
        if parts[0] == "hang":
            time.sleep(30)
            return
        if parts[0] == "big":
            return self.send_body(200, b" " * (2 << 20), "application/json")
        if parts[0] == "redirect-http":
            self.send_response(302)
            port = self.server.server_address[1]
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (port, "/".join(parts[1:])))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        truncate = parts[0] == "truncate"
        if truncate:
            parts = parts[1:]
        if any(p in (".", "..") for p in parts):
            return self.send_body(404, b"not found")
        file = os.path.join(self.root, *parts)
        if not os.path.isfile(file):
            return self.send_body(404, b"not found")
        if file.endswith(".tar.gz") and self.headers.get("Accept") != "application/octet-stream":
            return self.send_body(406, b"archives are served as application/octet-stream")
        with open(file, "rb") as f:
            data = f.read()
        if truncate:
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        ctype = "application/json" if file.endswith(".json") else "application/octet-stream"
        self.send_body(200, data, ctype)


def main():
    cert, key, root = sys.argv[1:4]
    Handler.root = root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    # Clients that refuse the certificate or hang up early are part of the tests.
    server.handle_error = lambda request, client_address: None
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # The handshake happens in the request's thread, so a stuck client blocks nobody.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
