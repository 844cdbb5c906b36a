#!/usr/bin/env python3
"""Deep-link hand-over figures: how long `qorva 'qorva://join?code=...'` takes, started while the
program runs, until the running program's main web view asks the fixture server for the page the
link names, and how much memory the short-lived second process needs on the way.

The time is measured to the page's request arriving at the local fixture server, which comes
just after the web view starts the navigation (an upper bound for it). Prints figures; asserts
nothing. Needs the test-settings build (scripts/build.sh e2e).

    bench/deeplink/deep_link_bench.py [--rounds 20]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

ORIGIN = "https://localhost:18443"
GOAL_MS = 100


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--qorva", default=os.path.join(ROOT, "build-e2e", "src", "main", "qorva"))
    ap.add_argument("--cert", default=os.path.join(ROOT, "build-e2e", "fixture", "cert.pem"))
    args = ap.parse_args()
    if not os.access(args.qorva, os.X_OK) or not os.path.isfile(args.cert):
        sys.exit("needs the test-settings build (scripts/build.sh e2e)")
    harness.settings_for_tools(args.qorva, args.cert, ORIGIN, "qorva-bench-")

    session = harness.Session("deep-link-bench")
    try:
        main_process = session.launch()
        session.wait_for_window("QORVA")
        session.wait_for_request(r"/loaded\?w=\d+&h=\d+")
        times, peaks = [], []
        for r in range(args.rounds):
            # A new code each round, so each link is a new page (4 to 16 letters and digits).
            code = "BENCH%04d" % r
            path = "/app/?join=" + code
            started = time.time()
            second = subprocess.Popen([args.qorva, "qorva://join?code=" + code], env=session.env(),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(second.pid, 0)
            second.returncode = os.waitstatus_to_exitcode(status)
            peaks.append(usage.ru_maxrss)  # KiB
            if second.returncode != 0:
                sys.exit("the second process ended with status %d" % second.returncode)
            arrived = harness.wait_for(lambda: session.request_after(started, lambda p: p == path), what="the linked page")[0]
            times.append((arrived - started) * 1000)
            session.wait_for_request(r"/loaded\?w=\d+&h=\d+")
            time.sleep(0.2)
        main_rss = session.memory_kib(main_process.pid)["Rss"]
    finally:
        session.close()

    print("deep link into the running program, %d rounds, %d CPUs" % (args.rounds, os.cpu_count()))
    print("  start of the second process to the page request: median %.1f ms, worst %.1f ms (goal < %d ms)"
          % (statistics.median(times), max(times), GOAL_MS))
    print("  second process peak memory (max RSS): median %.1f MiB, worst %.1f MiB; main process RSS %.1f MiB"
          " (goal: a small fraction of the main process)"
          % (statistics.median(peaks) / 1024, max(peaks) / 1024, main_rss / 1024))


if __name__ == "__main__":
    main()
