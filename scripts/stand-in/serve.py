#!/usr/bin/env python3
"""A local stand-in of the web application, for scripts/run.sh: the end-to-end fixture server
(tests/e2e/fixture_server.py) on the test build's origin, serving page.html (beside this file) at
/app/, a release manifest that offers nothing newer than VERSION, and one request of its own:

  POST /__stand-in/invite   hands an invite link to the program, as the desktop does when the
                            user opens one (it starts PROGRAM with the link; the running copy
                            takes it over). The link is fixed here; nothing of the request is used.

A development aid: it listens on 127.0.0.1 only and is never part of the shipped program.

Usage: serve.py --program PATH --version X.Y.Z --port 18443 --cert cert.pem --key key.pem
                [--ready-file FILE] [--bind-timeout SECONDS]
"""
import argparse
import json
import os
import platform
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import fixture_server  # noqa: E402

INVITE_LINK = "qorva://join?invite=" + "0123456789abcdef" * 3 + "&code=STANDIN7"


def manifest(version, origin):
    machine = platform.machine()
    key = "linux-" + {"amd64": "x86_64", "arm64": "aarch64"}.get(machine, machine)
    return {"version": version, "notes": "", "pub_date": "2026-01-01T00:00:00Z",
            "platforms": {key: {"url": origin + "/download/none.tar.gz", "signature": ""}}}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--port", type=int, required=True)
    args, rest = ap.parse_known_args()

    class StandInHandler(fixture_server.Handler):
        def do_POST(self):
            if self.path == "/__stand-in/invite":
                self._record()
                subprocess.Popen([args.program, INVITE_LINK], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
                self._send(204)
            else:
                super().do_POST()

    def stop(*_):
        raise KeyboardInterrupt  # ends serve_forever, so the state folder is removed
    signal.signal(signal.SIGTERM, stop)

    state = tempfile.mkdtemp(prefix="qorva-stand-in-")
    try:
        downloads = os.path.join(state, "downloads")
        os.makedirs(downloads)
        with open(os.path.join(downloads, "latest.json"), "w") as f:
            json.dump(manifest(args.version, "https://localhost:%d" % args.port), f)
        sys.argv = [sys.argv[0], "--port", str(args.port), "--page", os.path.join(HERE, "page.html"),
                    "--download-dir", downloads, "--log", os.path.join(state, "requests.log"), *rest]
        return fixture_server.main(StandInHandler)
    finally:
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
