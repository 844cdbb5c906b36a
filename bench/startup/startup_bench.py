#!/usr/bin/env python3
"""Start-up figure: time to the page's load event and memory, against a bare web view and Chromium.

Runs, alternately and ROUNDS times each, on the fixture page of the end-to-end tests:
  qorva      the program of the test-settings build (build-e2e/src/main/qorva)
  reference  a bare GTK 4 window with one WebKitGTK web view (bench/startup/reference.c)
  chromium   Chromium in app mode (installed from Debian's archive on first use)
and prints for each the median time from launch until the page's load event reaches the fixture
server (the page fetches /loaded from its onload handler), the median memory of its process tree
(summed PSS) a few seconds after the load, and the ratios against the reference and Chromium.
Then it starts the program alternately with an empty network cache and with a 1 GiB one and
prints the ratio of the start-up medians (the removal must not delay the page), checking each
time that the old cache is gone.

Every run gets fresh HOME/XDG folders, its own X server and session bus (see tests/e2e/harness.py).

Usage: bench/startup/startup_bench.py [--rounds 5] [--settle 3] [--no-chromium] [--no-cache-figure]
       [--qorva PATH] [--reference PATH]
Needs: scripts/build.sh e2e (the program and the fixture certificate) and a build with the
reference (scripts/build.sh, or any build with QORVA_BUILD_GTK and QORVA_BUILD_BENCH).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

ORIGIN = "https://localhost:18443"
START_PATH = "/app/?desktop=7"
GIB = 1 << 30


def first_existing(*paths):
    return next((p for p in paths if p and os.path.isfile(p) and os.access(p, os.X_OK)), None)


def ensure_chromium():
    """Bench-only: Chromium from Debian's archive, installed when missing (root only)."""
    found = shutil.which("chromium")
    if found:
        return found
    if os.geteuid() != 0:
        print("chromium is not installed and installing needs root; skipping it", file=sys.stderr)
        return None
    print("installing chromium for the figure (bench only)...", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], env=env, check=False)
    r = subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", "chromium"], env=env)
    return shutil.which("chromium") if r.returncode == 0 else None


# ---- the process tree and its memory -----------------------------------------------------------
def children_map():
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            continue
        kids.setdefault(ppid, []).append(int(name))
    return kids


def process_tree(pid):
    kids = children_map()
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(kids.get(p, []))
    return tree


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_pss_mib(pid):
    return sum(pss_kib(p) for p in process_tree(pid)) / 1024.0


# ---- one run -------------------------------------------------------------------------------------
def fresh_dirs(session, tag):
    base = tempfile.mkdtemp(prefix="run-%s-" % tag, dir=session.root)
    dirs = {
        "HOME": os.path.join(base, "home"),
        "XDG_CACHE_HOME": os.path.join(base, "home", ".cache"),
        "XDG_DATA_HOME": os.path.join(base, "home", ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(base, "home", ".config"),
    }
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    return base, dirs


def loaded_after(session, t0):
    """Time (epoch seconds) of the first /loaded request logged after t0, or None."""
    with open(session.request_log, encoding="utf-8") as f:
        for line in f:
            stamp, _, path = line.rstrip("\n").partition(" ")
            if path.startswith("/loaded") and float(stamp) >= t0:
                return float(stamp)
    return None


def fill_cache(cache_dir, total_bytes):
    """A network cache of `total_bytes`: 256 KiB records in 64 folders, like a long-used cache."""
    chunk = os.urandom(256 * 1024)
    count = total_bytes // len(chunk)
    for i in range(count):
        d = os.path.join(cache_dir, "WebKitCache", "Version 17", "Records", "%02x" % (i % 64))
        if i < 64:
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "record-%06d" % i), "wb") as f:
            f.write(chunk)
    with open(os.path.join(cache_dir, "marker-from-before"), "w") as f:
        f.write("x")


def run_once(session, kind, program, settle, cache_bytes=0):
    base, dirs = fresh_dirs(session, kind)
    url = ORIGIN + START_PATH
    extra = dict(dirs)
    if kind == "qorva":
        argv, prog = [], program
        if cache_bytes:
            fill_cache(os.path.join(dirs["XDG_CACHE_HOME"], "com.qorva.hq", "WebKit", "NetworkCache"), cache_bytes)
            # Written back before the clock starts, so that only the program's own work is timed.
            subprocess.run(["sync"], check=False)
    elif kind == "reference":
        argv, prog = [url, session.cert, "localhost"], program
    else:
        argv = ["--app=" + url, "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + os.path.join(base, "chromium-profile"), "--ignore-certificate-errors",
                "--window-size=1280,820"]
        prog = program
    t0 = time.time()
    p = session.launch(*argv, name=kind, program=prog, extra_env=extra)
    try:
        loaded = harness.wait_for(lambda: loaded_after(session, t0), timeout=60, what="%s to load the page" % kind,
                                  interval=0.01)
        time.sleep(settle)
        memory = tree_pss_mib(p.pid)
        if cache_bytes:
            cache = os.path.join(dirs["XDG_CACHE_HOME"], "com.qorva.hq", "WebKit")
            harness.wait_for(lambda: not os.path.exists(os.path.join(cache, "NetworkCache", "marker-from-before"))
                             and not [n for n in os.listdir(cache) if n.startswith(".NetworkCache.")],
                             timeout=120, what="the old network cache to be gone")
    finally:
        session.end(p)
        shutil.rmtree(base, ignore_errors=True)
    return loaded - t0, memory


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--settle", type=float, default=3.0, help="seconds after the load before memory is read")
    ap.add_argument("--no-chromium", action="store_true")
    ap.add_argument("--no-cache-figure", action="store_true")
    ap.add_argument("--cache-figure-only", action="store_true")
    ap.add_argument("--qorva", default=first_existing(os.path.join(ROOT, "build-e2e", "src", "main", "qorva")))
    ap.add_argument("--reference", default=first_existing(
        os.path.join(ROOT, "build", "bench", "startup", "qorva_startup_reference"),
        os.path.join(ROOT, "build-e2e", "bench", "startup", "qorva_startup_reference")))
    ap.add_argument("--cert", default=os.path.join(ROOT, "build-e2e", "fixture", "cert.pem"))
    args = ap.parse_args()
    if not args.qorva or not args.reference or not os.path.isfile(args.cert):
        sys.exit("needs the program (scripts/build.sh e2e) and the reference (scripts/build.sh): "
                 "qorva=%s reference=%s cert=%s" % (args.qorva, args.reference, args.cert))

    os.environ.setdefault("QORVA_BIN", args.qorva)
    os.environ.setdefault("QORVA_E2E_ORIGIN", ORIGIN)
    os.environ.setdefault("QORVA_E2E_CERT", args.cert)
    os.environ.setdefault("QORVA_E2E_ARTIFACTS", tempfile.mkdtemp(prefix="qorva-bench-"))

    programs = {"qorva": args.qorva, "reference": args.reference}
    if not args.no_chromium and not args.cache_figure_only:
        chromium = ensure_chromium()
        if chromium:
            programs["chromium"] = chromium

    try:
        load = open("/proc/loadavg").read().split()[0]
    except OSError:
        load = "?"
    print("start-up figure: %d rounds, memory %.0f s after load, %d CPUs, load average %s"
          % (args.rounds, args.settle, os.cpu_count(), load))
    session = harness.Session("startup-bench")
    try:
        times = {k: [] for k in programs}
        memory = {k: [] for k in programs}
        for r in range(0 if args.cache_figure_only else args.rounds):
            for kind, program in programs.items():
                t, m = run_once(session, kind, program, args.settle)
                times[kind].append(t)
                memory[kind].append(m)
                print("  round %d %-9s load %.3f s  PSS %.1f MiB" % (r + 1, kind, t, m), flush=True)

        if not args.cache_figure_only:
            med_t = {k: statistics.median(v) for k, v in times.items()}
            med_m = {k: statistics.median(v) for k, v in memory.items()}
            print()
            print("%-10s %16s %18s" % ("", "launch->load (s)", "tree PSS (MiB)"))
            for k in programs:
                print("%-10s %16.3f %18.1f" % (k, med_t[k], med_m[k]))
            print()
            for other in [k for k in programs if k != "qorva"]:
                print("qorva / %-9s time %.2f  memory %.2f" % (other, med_t["qorva"] / med_t[other],
                                                                med_m["qorva"] / med_m[other]))

        if not args.no_cache_figure:
            print()
            print("network cache at start: empty vs 1 GiB (qorva, %d rounds each)" % args.rounds)
            empty, full = [], []
            for r in range(args.rounds):
                t, _ = run_once(session, "qorva", args.qorva, 0.5)
                empty.append(t)
                t, _ = run_once(session, "qorva", args.qorva, 0.5, cache_bytes=GIB)
                full.append(t)
                print("  round %d  empty %.3f s  1 GiB %.3f s" % (r + 1, empty[-1], full[-1]), flush=True)
            me, mf = statistics.median(empty), statistics.median(full)
            print("median: empty %.3f s, 1 GiB %.3f s, ratio %.3f (goal <= 1.05); the old cache was gone every time"
                  % (me, mf, mf / me))
    finally:
        session.close()


if __name__ == "__main__":
    main()
