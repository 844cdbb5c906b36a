#!/usr/bin/env python3
"""Frontmost-application figure: runs frontmost_bench in a private X server under openbox, with a
window of a test application (an installed desktop entry names it) active.

Usage: bench/workspace/frontmost_bench.py [--bench build/bench/workspace/frontmost_bench] [--rounds 2000]
Needs: a build with QORVA_BUILD_GTK and QORVA_BUILD_BENCH (scripts/build.sh), Xvfb, openbox, xdotool.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINDOW = os.path.join(ROOT, "tests", "e2e", "x11_window.py")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "bench", "workspace", "frontmost_bench"))
    ap.add_argument("--rounds", type=int, default=2000)
    args = ap.parse_args()
    root = tempfile.mkdtemp(prefix="qorva-frontmost-")
    processes = []
    try:
        read_fd, write_fd = os.pipe()
        processes.append(subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                                           "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL))
        os.close(write_fd)
        display = ":" + os.read(read_fd, 64).decode().strip()
        os.close(read_fd)
        applications = os.path.join(root, "share", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "bench-quill.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Quill Notes\nExec=true\nStartupWMClass=XqWin\n")
        env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=os.path.join(root, "share"), GDK_BACKEND="x11",
                   HOME=root)
        processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stderr=subprocess.DEVNULL))
        processes.append(subprocess.Popen([sys.executable, WINDOW, "Quill window", "xq", "XqWin"], env=env))
        window = ""
        for _ in range(100):
            window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quill window$"], env=env,
                                    capture_output=True, text=True).stdout.split()
            if window:
                break
            time.sleep(0.1)
        if not window:
            sys.exit("the test window did not appear")
        subprocess.run(["xdotool", "windowactivate", "--sync", window[0]], env=env, check=False)
        subprocess.run([args.bench, str(args.rounds)], env=env, check=True)
    finally:
        for p in reversed(processes):
            p.terminate()
            p.wait(timeout=5)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
