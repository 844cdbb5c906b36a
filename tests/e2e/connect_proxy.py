"""A small HTTP proxy on loopback for the tests: it tunnels CONNECT requests for the hosts it is
given to one local port (the fixture server), passes a plain http:// request for those hosts on
to the same port over TLS (the fixture server speaks nothing else), and refuses everything else,
recording what it was asked for (the host:port of a CONNECT, the whole URL of a plain request).
Runs in a thread of the test process."""
import re
import select
import socket
import socketserver
import ssl
import threading
import urllib.parse


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        proxy = self.server.proxy
        self.request.settimeout(10)
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 16384:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            head += chunk
        line = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split()
        tunnel = len(parts) == 3 and parts[0] == "CONNECT"
        plain = len(parts) == 3 and not tunnel and parts[1].startswith("http://")
        if tunnel:
            host = parts[1].rsplit(":", 1)[0]
        elif plain:
            host = urllib.parse.urlsplit(parts[1]).hostname
        else:
            host = None
        with proxy.lock:
            proxy.asked.append(parts[1] if len(parts) > 1 else line)
        if host not in proxy.hosts:
            self.request.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", proxy.target_port), timeout=10)
        try:
            if tunnel:
                self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            else:
                # One request a connection: the request line in origin form, the connection closed
                # after the answer.
                context = ssl.create_default_context()
                context.check_hostname = False
                context.verify_mode = ssl.CERT_NONE
                upstream = context.wrap_socket(upstream, server_hostname="localhost")
                split = urllib.parse.urlsplit(parts[1])
                target = (split.path or "/") + ("?" + split.query if split.query else "")
                rest = head.split(b"\r\n", 1)[1]
                rest = re.sub(rb"(?im)^(proxy-)?connection:[^\r\n]*\r\n", b"", rest)
                upstream.sendall(("%s %s %s\r\nConnection: close\r\n" % (parts[0], target, parts[2])).encode("latin-1")
                                 + rest)
            self.request.settimeout(None)
            upstream.settimeout(None)
            ends = [self.request, upstream]
            while True:
                # Data that TLS has already read and decrypted is not seen by select.
                pending = getattr(upstream, "pending", lambda: 0)()
                readable = [upstream] if pending else select.select(ends, [], [], 60)[0]
                if not readable:
                    return
                for end in readable:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is self.request else self.request).sendall(data)
        finally:
            upstream.close()


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class ConnectProxy:
    def __init__(self, hosts, target_port):
        self.hosts = set(hosts)
        self.target_port = target_port
        self.asked = []
        self.lock = threading.Lock()
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.proxy = self
        self.url = "http://127.0.0.1:%d" % self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()
