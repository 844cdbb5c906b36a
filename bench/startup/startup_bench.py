#!/usr/bin/env python3
"""Start-up figure: time to the page's load event and memory, against a bare web view and Chromium.

Runs, alternately and ROUNDS times each, on the fixture page of the end-to-end tests:
  qorva      the program of the test-settings build (build-e2e/src/main/qorva), drawing as it
             chooses for this machine (in software when it has no GPU it can use)
  qorva-gl   the same program told by environment to draw with GL all the same (GSK_RENDERER=gl,
             WEBKIT_FORCE_COMPOSITING_MODE=1), as it did before it chose for itself
  reference  a bare GTK 4 window with one WebKitGTK web view (bench/startup/reference.c)
  chromium   Chromium in app mode (installed from Debian's archive on first use)
and prints for each the median time from launch until the page's load event reaches the fixture
server (the page fetches /loaded from its onload handler), the median memory of its process tree
(summed PSS, and "alone": as if no other program shared its libraries, see tree_alone_mib) a
few seconds after the load, and the ratios against the reference and Chromium,
with the goals against Chromium (time at most 0.85x, memory at most 0.75x).

Then, once for each of them:
  idle CPU   the process tree's CPU time over IDLE seconds on the static fixture page after load,
             as a share of one core
and, ROUNDS alternating runs each, under Xvfb and again under a headless sway (Wayland, pixman):
  frames     frames per second that the page gets (requestAnimationFrame) over 5 s while a CSS
             animation spins and a long list scrolls every frame, the worst gap between two frames,
             and the tree's memory after the frames (PSS, and alone: see tree_alone_mib); medians, with the program's ratios against
             Chromium and the goals for a machine without a GPU (fps at least 0.9x, worst gap at
             most one frame longer than Chromium's)
and, for the program alone, ROUNDS alternating runs with the mail pane opened at load: launch to
load and the tree's memory SETTLE s after the pane was asked for, against Chromium's medians.
Then it starts the program alternately with an empty network cache and with a 1 GiB one and
prints the ratio of the start-up medians (the removal must not delay the page), checking each
time that the old cache is gone.
It then sums up the program against Chromium in that run with the goals for a machine without a
GPU: fps and worst gap on X11 and Wayland, memory and launch to load at most Chromium's.
Last, the program on GTK's Wayland backend: ROUNDS runs under the headless sway of the Wayland
end-to-end test (tests/e2e/test_wayland.py), alternating with runs under Xvfb, on the same page
from the same server; it prints the medians of launch to load and of the tree's memory SETTLE s
after the load for both, and their ratio.

The fixture server answers at the origin the program's build tree was configured with.
Every run gets fresh HOME/XDG folders, its own X server (or compositor) and session bus (see
tests/e2e/harness.py).

Usage: /usr/bin/python3 bench/startup/startup_bench.py [--rounds 5] [--settle 3] [--idle 60]
       [--no-chromium] [--no-cache-figure] [--no-idle-figure] [--no-frames-figure]
       [--no-mail-figure] [--no-wayland-figure] [--cache-figure-only] [--wayland-figure-only]
       [--qorva PATH] [--reference PATH]
  Wayland against Xvfb alone: /usr/bin/python3 bench/startup/startup_bench.py --wayland-figure-only
Needs: scripts/build.sh e2e (the program and the fixture certificate) and a build with the
reference (scripts/build.sh, or any build with QORVA_BUILD_GTK and QORVA_BUILD_BENCH); sway for the
Wayland figure (the reference is not needed for it alone).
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
from test_wayland import APP_ID, WaylandSession  # noqa: E402

ORIGIN = "https://localhost:18443"  # replaced in main() by the origin the program was built for
START_PATH = "/app/?desktop=7"
GIB = 1 << 30
GOAL_TIME = 0.85
GOAL_MEMORY = 0.75
# Goals against Chromium on a machine without a GPU: frames per second at least 0.9x, the worst gap
# between two frames at most one frame longer, memory and launch to load at most Chromium's.
GOAL_FPS = 0.9
GOAL_GAP_EXTRA_MS = 1000.0 / 60
GOAL_SOFTWARE_MEMORY = 1.0
GOAL_SOFTWARE_TIME = 1.0
FRAME_SECONDS = 5.0
# The start page of the mail-pane figure: once loaded, it asks the program for the mail pane over
# its right half (web mail itself, or the error page of a machine that cannot reach it).
MAIL_PAGE = b"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>QORVA mail pane</title></head>
<body style="background:#1d3557;color:#f1faee;font-family:sans-serif"><h1>QORVA fixture page: mail pane</h1>
<script>
  if (!window.location.pathname.startsWith("/__app/")) {
    window.addEventListener("load", function () {
      fetch("/loaded", { cache: "no-store" }).finally(function () {
        window.location.assign("/__app/mail?op=show&u=" + encodeURIComponent("https://mail.google.com/mail/u/0/") +
                               "&x=640&y=0&w=640&h=820");
      });
    });
  }
</script></body></html>
"""
# The environment that makes the program draw with GL whatever the machine.
GL_ENV = {"GSK_RENDERER": "gl", "WEBKIT_FORCE_COMPOSITING_MODE": "1"}
# Runs of the program under another name, with environment of their own.
PROGRAM_KINDS = {"qorva": {}, "qorva-gl": GL_ENV}

ANIMATION_PAGE = b"""<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>QORVA frames</title>
<style>
  html, body { margin: 0; height: 100%%; font-family: sans-serif; background: #f1faee; }
  #spinner { position: fixed; left: 40px; top: 40px; width: 160px; height: 160px; background: #e63946;
             border-radius: 24px; animation: spin 1s linear infinite; }
  @keyframes spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
  #list { position: absolute; left: 260px; top: 0; right: 0; bottom: 0; overflow-y: scroll; }
  .row { height: 48px; border-bottom: 1px solid #a8dadc; padding: 0 16px; line-height: 48px; }
</style>
</head>
<body>
<div id="spinner"></div>
<div id="list"></div>
<script>
  var list = document.getElementById("list");
  for (var i = 0; i < 2000; i++) {
    var row = document.createElement("div");
    row.className = "row";
    row.textContent = "Row " + i + " of a long list that scrolls";
    list.appendChild(row);
  }
  window.addEventListener("load", function () {
    fetch("/loaded", { cache: "no-store" }).finally(function () {
      // A moment for the window to settle, then count frames while the list scrolls.
      setTimeout(function () {
        var frames = 0, start = performance.now(), last = start, worst = 0;
        function step(now) {
          frames++;
          worst = Math.max(worst, now - last);
          last = now;
          list.scrollTop = (list.scrollTop + 4) %% (list.scrollHeight - list.clientHeight);
          if (now - start < %d) {
            requestAnimationFrame(step);
          } else {
            fetch("/frames?n=" + frames + "&ms=" + Math.round(now - start) + "&gap=" + Math.round(worst),
                  { cache: "no-store" });
          }
        }
        requestAnimationFrame(step);
      }, 1000);
    });
  });
</script>
</body>
</html>
""" % int(FRAME_SECONDS * 1000)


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


def tree_alone_mib(pid):
    """The tree's memory as if nothing else ran: PSS counts a library page that other programs
    map too (other copies of WebKit on a shared machine, say) only in part. Anonymous memory is
    counted by its PSS; a file's pages that are shared once for the tree (the most that one of its
    processes holds of that part of the file), private ones for every process."""
    anon = private = 0
    shared = {}
    for p in process_tree(pid):
        try:
            with open("/proc/%d/smaps" % p) as f:
                lines = f.read().splitlines()
        except OSError:
            continue
        key, fields = None, {}

        def close():
            nonlocal anon, private
            if key is None:
                return
            if key[1] == "0":
                anon += fields.get("Pss", 0)
            else:
                own = fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)
                private += own
                shared[key] = max(shared.get(key, 0), fields.get("Rss", 0) - own)
        for line in lines:
            parts = line.split()
            if "-" in parts[0] and not parts[0].endswith(":"):
                close()
                key, fields = (parts[3], parts[4], parts[2]), {}
            elif len(parts) >= 2 and parts[1].isdigit():
                fields[parts[0].rstrip(":")] = int(parts[1])
        close()
    return (anon + private + sum(shared.values())) / 1024.0


def cpu_ticks(pid):
    """utime + stime of one process, in clock ticks."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0


def idle_cpu_share(pid, seconds):
    """The process tree's CPU time over `seconds`, as a share of one core. Processes are counted
    by id: one that starts meanwhile counts from zero, one that ends drops out."""
    before = {p: cpu_ticks(p) for p in process_tree(pid)}
    time.sleep(seconds)
    used = sum(cpu_ticks(p) - before.get(p, 0) for p in process_tree(pid))
    return used / os.sysconf("SC_CLK_TCK") / seconds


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


def build_origin(binary):
    """The server origin the program's build tree was configured with (its CMakeCache.txt), or None."""
    d = os.path.dirname(os.path.abspath(binary))
    while d != os.path.dirname(d):
        cache = os.path.join(d, "CMakeCache.txt")
        if os.path.isfile(cache):
            with open(cache, encoding="utf-8", errors="replace") as f:
                for line in f:
                    if line.startswith("QORVA_SERVER_ORIGIN:"):
                        return line.split("=", 1)[1].strip()
            return None
        d = os.path.dirname(d)
    return None


def frames_after(session, t0):
    """(frames per second, worst gap between two frames in ms) that the animation page reported
    after t0, or None."""
    found = session.request_after(t0, lambda p: p.startswith("/frames?"))
    if found is None:
        return None
    q = dict(kv.split("=", 1) for kv in found[1].split("?", 1)[1].split("&"))
    return int(q["n"]) * 1000.0 / max(1, int(q["ms"])), float(q["gap"])


def frames_and_memory(session, process, t0):
    """(fps, worst gap in ms, the tree's PSS and its memory alone in MiB) once the animation page
    reported its frames."""
    fps, gap = harness.wait_for(lambda: frames_after(session, t0), timeout=30, what="the frame count")
    return fps, gap, tree_pss_mib(process.pid), tree_alone_mib(process.pid)


def run_once(session, kind, program, settle, cache_bytes=0, after_load=None):
    """Launch to load (s), the tree's PSS (MiB) `settle` s later, and what `after_load(process,
    t0)` gives then (or None)."""
    base, dirs = fresh_dirs(session, kind)
    url = ORIGIN + START_PATH
    extra = dict(dirs)
    if kind in PROGRAM_KINDS:
        argv, prog = [], program
        extra.update(PROGRAM_KINDS[kind])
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
        if isinstance(session, WaylandSession):
            argv.append("--ozone-platform=wayland")
        prog = program
    t0 = time.time()
    p = session.launch(*argv, name=kind, program=prog, extra_env=extra)
    try:
        loaded, _ = harness.wait_for(lambda: session.request_after(t0, lambda p: p.startswith("/loaded")),
                                     timeout=60, what="%s to load the page" % kind, interval=0.01)
        time.sleep(settle)
        memory = tree_pss_mib(p.pid)
        extra_figure = after_load(p, t0) if after_load else None
        if cache_bytes:
            cache = os.path.join(dirs["XDG_CACHE_HOME"], "com.qorva.hq", "WebKit")
            harness.wait_for(lambda: not os.path.exists(os.path.join(cache, "NetworkCache", "marker-from-before"))
                             and not [n for n in os.listdir(cache) if n.startswith(".NetworkCache.")],
                             timeout=120, what="the old network cache to be gone")
    finally:
        session.end(p)
        shutil.rmtree(base, ignore_errors=True)
    return loaded - t0, memory, extra_figure


class SwayWorld(WaylandSession):
    """The Wayland end-to-end test's headless sway and session bus, on the page server of an open
    Session (`pages`): the fixture port is fixed, so the two worlds share one server."""

    def __init__(self, name, pages):
        self.pages = pages
        super().__init__(name)

    def _start_server(self):
        self.request_log = self.pages.request_log


def shown_in(world, process):
    """The number of processes in the program's tree, once its window is known to be on the
    world's display: under sway, a toplevel with the program's app id in sway's tree (so the
    figure is not of a program that fell back to another display)."""
    if isinstance(world, WaylandSession) and not world.views(APP_ID):
        raise AssertionError("the program's window is not in sway's tree")
    return len(process_tree(process.pid))


def frames_figure(world, programs, rounds):
    """`rounds` alternating runs of each program on the animation page in `world`; prints each run
    and the medians of frames per second, worst frame gap and the tree's PSS after the frames, with
    the program's ratios against Chromium and their goals. Returns the medians by kind."""
    runs = {k: [] for k in programs}
    for r in range(rounds):
        for kind, program in programs.items():
            _, _, figure = run_once(world, kind, program, 0.0,
                                    after_load=lambda p, t0: frames_and_memory(world, p, t0))
            runs[kind].append(figure)
            print("  round %d %-9s %5.1f fps  worst gap %4.0f ms  PSS %6.1f MiB  alone %6.1f MiB"
                  % (r + 1, kind, *figure), flush=True)
    med = {k: tuple(statistics.median(run[i] for run in v) for i in range(4)) for k, v in runs.items()}
    print("%-10s %8s %16s %18s %14s" % ("", "fps", "worst gap (ms)", "tree PSS (MiB)", "alone (MiB)"))
    for k, (fps, gap, pss, alone) in med.items():
        print("%-10s %8.1f %16.0f %18.1f %14.1f" % (k, fps, gap, pss, alone))
    if "chromium" in med:
        for k in [k for k in med if k in PROGRAM_KINDS]:
            print("%s / chromium: %s" % (k, frame_goals(med[k], med["chromium"])))
    return med


def met(ok):
    return "met" if ok else "MISSED"


def frame_goals(ours, chromium):
    fps, gap, pss, alone = ours
    return "fps %.2f (goal >= %.2f, %s)  worst gap %+.0f ms (goal <= %+.0f, %s)  memory %.2f, alone %.2f" % (
        fps / chromium[0], GOAL_FPS, met(fps >= GOAL_FPS * chromium[0]), gap - chromium[1], GOAL_GAP_EXTRA_MS,
        met(gap <= chromium[1] + GOAL_GAP_EXTRA_MS), pss / chromium[2], alone / chromium[3])


def wayland_figure(args):
    """The program under a headless sway against the program under Xvfb on the same page,
    alternating runs, each with fresh folders."""
    print()
    print("Wayland against X11: the program under a headless sway and under Xvfb (%d rounds each)" % args.rounds)
    xvfb = harness.Session("startup-bench-xvfb")
    worlds = {"xvfb": xvfb}
    try:
        worlds["sway"] = SwayWorld("startup-bench-sway", xvfb)
        times = {k: [] for k in worlds}
        memory = {k: [] for k in worlds}
        for r in range(args.rounds):
            for kind, world in worlds.items():
                t, m, count = run_once(world, "qorva", args.qorva, args.settle,
                                       after_load=lambda p, t0: shown_in(world, p))
                times[kind].append(t)
                memory[kind].append(m)
                print("  round %d %-9s load %.3f s  PSS %.1f MiB (%d processes)" % (r + 1, kind, t, m, count),
                      flush=True)
    finally:
        for world in reversed(list(worlds.values())):
            world.close()
    med_t = {k: statistics.median(v) for k, v in times.items()}
    med_m = {k: statistics.median(v) for k, v in memory.items()}
    print("%-10s %16s %18s" % ("", "launch->load (s)", "tree PSS (MiB)"))
    for k in worlds:
        print("%-10s %16.3f %18.1f" % (k, med_t[k], med_m[k]))
    print("sway / xvfb time %.2f  memory %.2f" % (med_t["sway"] / med_t["xvfb"], med_m["sway"] / med_m["xvfb"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--settle", type=float, default=3.0, help="seconds after the load before memory is read")
    ap.add_argument("--no-chromium", action="store_true")
    ap.add_argument("--idle", type=float, default=60.0, help="seconds of the idle CPU figure")
    ap.add_argument("--no-idle-figure", action="store_true")
    ap.add_argument("--no-frames-figure", action="store_true")
    ap.add_argument("--no-mail-figure", action="store_true")
    ap.add_argument("--no-cache-figure", action="store_true")
    ap.add_argument("--cache-figure-only", action="store_true")
    ap.add_argument("--no-wayland-figure", action="store_true")
    ap.add_argument("--wayland-figure-only", action="store_true")
    ap.add_argument("--qorva", default=first_existing(os.path.join(ROOT, "build-e2e", "src", "main", "qorva")))
    ap.add_argument("--reference", default=first_existing(
        os.path.join(ROOT, "build", "bench", "startup", "qorva_startup_reference"),
        os.path.join(ROOT, "build-e2e", "bench", "startup", "qorva_startup_reference")))
    ap.add_argument("--cert", default=os.path.join(ROOT, "build-e2e", "fixture", "cert.pem"))
    args = ap.parse_args()
    if not args.qorva or not (args.reference or args.wayland_figure_only) or not os.path.isfile(args.cert):
        sys.exit("needs the program (scripts/build.sh e2e) and the reference (scripts/build.sh): "
                 "qorva=%s reference=%s cert=%s" % (args.qorva, args.reference, args.cert))

    global ORIGIN
    ORIGIN = build_origin(args.qorva) or ORIGIN
    harness.settings_for_tools(args.qorva, args.cert, ORIGIN, "qorva-bench-")

    programs = {"qorva": args.qorva, "qorva-gl": args.qorva, "reference": args.reference}
    if not args.no_chromium and not args.cache_figure_only and not args.wayland_figure_only:
        chromium = ensure_chromium()
        if chromium:
            programs["chromium"] = chromium

    try:
        load = open("/proc/loadavg").read().split()[0]
    except OSError:
        load = "?"
    print("start-up figure: %d rounds, memory %.0f s after load, %d CPUs, load average %s"
          % (args.rounds, args.settle, os.cpu_count(), load))
    if args.wayland_figure_only:
        wayland_figure(args)
        return
    session = harness.Session("startup-bench")
    try:
        times = {k: [] for k in programs}
        memory = {k: [] for k in programs}
        alone = {k: [] for k in programs}
        for r in range(0 if args.cache_figure_only else args.rounds):
            for kind, program in programs.items():
                t, m, a = run_once(session, kind, program, args.settle,
                                   after_load=lambda p, t0: tree_alone_mib(p.pid))
                times[kind].append(t)
                memory[kind].append(m)
                alone[kind].append(a)
                print("  round %d %-9s load %.3f s  PSS %.1f MiB  alone %.1f MiB" % (r + 1, kind, t, m, a),
                      flush=True)

        if not args.cache_figure_only:
            med_t = {k: statistics.median(v) for k, v in times.items()}
            med_m = {k: statistics.median(v) for k, v in memory.items()}
            med_a = {k: statistics.median(v) for k, v in alone.items()}
            print()
            print("%-10s %16s %18s %14s" % ("", "launch->load (s)", "tree PSS (MiB)", "alone (MiB)"))
            for k in programs:
                print("%-10s %16.3f %18.1f %14.1f" % (k, med_t[k], med_m[k], med_a[k]))
            print()
            for other in [k for k in programs if k != "qorva"]:
                print("qorva / %-9s time %.2f  memory %.2f" % (other, med_t["qorva"] / med_t[other],
                                                                med_m["qorva"] / med_m[other]))
            if "chromium" in programs:
                rt, rm = med_t["qorva"] / med_t["chromium"], med_m["qorva"] / med_m["chromium"]
                print("goal against chromium: time <= %.2f (%s), memory <= %.2f (%s)"
                      % (GOAL_TIME, "met" if rt <= GOAL_TIME else "MISSED",
                         GOAL_MEMORY, "met" if rm <= GOAL_MEMORY else "MISSED"))

        if not args.cache_figure_only and not args.no_idle_figure:
            print()
            print("idle CPU: the process tree's CPU time over %.0f s on the static page, after load" % args.idle)
            for kind, program in programs.items():
                _, _, share = run_once(session, kind, program, args.settle,
                                       after_load=lambda p, t0: idle_cpu_share(p.pid, args.idle))
                print("  %-9s %5.1f %% of a core" % (kind, 100.0 * share), flush=True)

        frames = {}
        if not args.cache_figure_only and not args.no_frames_figure:
            session.close()
            page = os.path.join(tempfile.mkdtemp(prefix="qorva-bench-page-"), "frames.html")
            with open(page, "wb") as f:
                f.write(ANIMATION_PAGE)
            session = harness.Session("startup-bench-frames", server_args=["--page", page])
            print()
            print("frames: a CSS animation and a list scrolled every frame, %.0f s, X11 (Xvfb), %d rounds"
                  % (FRAME_SECONDS, args.rounds))
            frames["X11"] = frames_figure(session, programs, args.rounds)
            if not args.no_wayland_figure:
                print()
                print("frames: the same under a headless sway (Wayland, pixman), %d rounds" % args.rounds)
                sway = SwayWorld("startup-bench-frames-sway", session)
                try:
                    frames["Wayland"] = frames_figure(
                        sway, {k: v for k, v in programs.items() if k != "reference"}, args.rounds)
                finally:
                    sway.close()

        if not args.cache_figure_only and not args.no_mail_figure:
            session.close()
            page = os.path.join(tempfile.mkdtemp(prefix="qorva-bench-page-"), "mail.html")
            with open(page, "wb") as f:
                f.write(MAIL_PAGE)
            session = harness.Session("startup-bench-mail", server_args=["--page", page])
            print()
            print("with the mail pane open (%d rounds)" % args.rounds)
            mail_t = {k: [] for k in ("qorva", "qorva-gl")}
            mail_m = {k: [] for k in mail_t}
            for r in range(args.rounds):
                for kind in mail_t:
                    t, m, _ = run_once(session, kind, args.qorva, args.settle)
                    mail_t[kind].append(t)
                    mail_m[kind].append(m)
                    print("  round %d %-9s load %.3f s  PSS %.1f MiB" % (r + 1, kind, t, m), flush=True)
            for kind in mail_t:
                t, m = statistics.median(mail_t[kind]), statistics.median(mail_m[kind])
                line = "%-10s %16.3f %18.1f" % (kind, t, m)
                if "chromium" in programs:
                    line += "   / chromium: time %.2f (goal <= %.2f)  memory %.2f (goal <= %.2f)" % (
                        t / med_t["chromium"], GOAL_TIME, m / med_m["chromium"], GOAL_MEMORY)
                print(line)

        if not args.no_cache_figure:
            print()
            print("network cache at start: empty vs 1 GiB (qorva, %d rounds each)" % args.rounds)
            empty, full = [], []
            for r in range(args.rounds):
                t, _, _ = run_once(session, "qorva", args.qorva, 0.5)
                empty.append(t)
                t, _, _ = run_once(session, "qorva", args.qorva, 0.5, cache_bytes=GIB)
                full.append(t)
                print("  round %d  empty %.3f s  1 GiB %.3f s" % (r + 1, empty[-1], full[-1]), flush=True)
            me, mf = statistics.median(empty), statistics.median(full)
            print("median: empty %.3f s, 1 GiB %.3f s, ratio %.3f (goal <= 1.05); the old cache was gone every time"
                  % (me, mf, mf / me))
        if not args.cache_figure_only and "chromium" in programs:
            print()
            print("the program against Chromium in this run, without a GPU (goals: fps >= %.1fx, worst gap <= "
                  "Chromium's %+.0f ms, memory <= %.1fx, launch to load <= %.1fx)"
                  % (GOAL_FPS, GOAL_GAP_EXTRA_MS, GOAL_SOFTWARE_MEMORY, GOAL_SOFTWARE_TIME))
            for world, med in frames.items():
                print("  frames, %-8s %s" % (world, frame_goals(med["qorva"], med["chromium"])))
            rt, rm = med_t["qorva"] / med_t["chromium"], med_m["qorva"] / med_m["chromium"]
            ra = med_a["qorva"] / med_a["chromium"]
            print("  static page      memory %.2f (%s), alone %.2f (%s)  launch to load %.2f (%s)"
                  % (rm, met(rm <= GOAL_SOFTWARE_MEMORY), ra, met(ra <= GOAL_SOFTWARE_MEMORY),
                     rt, met(rt <= GOAL_SOFTWARE_TIME)))
            if "X11" in frames:
                ours, theirs = frames["X11"]["qorva"], frames["X11"]["chromium"]
                rm, ra = ours[2] / theirs[2], ours[3] / theirs[3]
                print("  animated page    memory %.2f (%s), alone %.2f (%s)"
                      % (rm, met(rm <= GOAL_SOFTWARE_MEMORY), ra, met(ra <= GOAL_SOFTWARE_MEMORY)))
    finally:
        session.close()

    if not args.cache_figure_only and not args.no_wayland_figure:
        wayland_figure(args)


if __name__ == "__main__":
    main()
