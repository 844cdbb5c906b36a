"""Self-update of the real program, installed as a per-user bundle.

The fixture server offers a release manifest and a signed archive; the tests watch what the
program asks of the server, what it writes to standard error, which notifications it sends on the
session bus, and whether it starts again from the newly installed bundle.
"""
import base64
import json
import os
import re
import shutil
import subprocess
import time
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RUNNING = "0.7.0"
NEWER = "0.8.0"
MANIFEST = r"/download/latest\.json"
ARCHIVE_NAME = "qorva-%s.tar.gz" % NEWER


class UpdateSession(harness.Session):
    """A session whose server serves a downloads folder of the test's own (and, on request, a page
    that asks for an update check), with the program installed as a per-user bundle and the
    session bus's notification calls recorded."""

    def __init__(self, name, request_update=False, archive_barrier=1):
        self.request_update = request_update
        self.archive_barrier = archive_barrier
        super().__init__(name)
        self.bundle = os.path.join(self.data_home, "com.qorva.hq", "app")
        self.notify_log = os.path.join(self.root, "notifications.log")
        with open(self.notify_log, "wb") as out:
            self._spawn(["dbus-monitor", "--address", self.bus_address,
                         "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
                        "dbus-monitor", stdout=out, stderr=self._log("dbus-monitor"))
        # The monitor is in place once it has given up its name (it reports that first).
        harness.wait_for(lambda: "member=NameLost" in self._notify_text(), what="the notification monitor")

    def _notify_text(self):
        with open(self.notify_log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def _start_server(self):
        self.downloads = os.path.join(self.root, "downloads")
        os.makedirs(self.downloads, exist_ok=True)
        self.server_args += ["--download-dir", self.downloads, "--archive-barrier", str(self.archive_barrier)]
        if self.request_update:
            self.server_args += ["--request-update", str(int(self.request_update))]
        super()._start_server()

    # ---- the bundle and the release ---------------------------------------------------------------
    def install_bundle(self):
        subprocess.run([os.path.join(ROOT, "scripts", "make-bundle.sh"), "-e", self.binary, self.bundle],
                       check=True, capture_output=True, timeout=60)
        return os.path.join(self.bundle, "qorva")

    def publish(self, version, archive=None, signature=None, then=None):
        """Writes the release manifest (and, with `then`, the one served after the archive)."""
        def manifest(v):
            entry = {"url": "%s/download/%s" % (self.origin, ARCHIVE_NAME), "signature": signature or ""}
            return json.dumps({"version": v, "notes": "", "pub_date": "2026-01-01T00:00:00Z",
                               "platforms": {harness.platform_key(): entry}})
        if archive:
            shutil.copy(archive, os.path.join(self.downloads, ARCHIVE_NAME))
        with open(os.path.join(self.downloads, "latest.json"), "w") as f:
            f.write(manifest(version))
        if then:
            with open(os.path.join(self.downloads, "latest.next.json"), "w") as f:
                f.write(manifest(then))

    def make_release(self, marker):
        """A signed archive of a new bundle: this program, the bundle marker and a file `marker`
        that tells the new bundle from the old. Returns (archive path, base64 of its signature)."""
        stage = os.path.join(self.root, "release")
        archive = os.path.join(self.root, ARCHIVE_NAME)
        subprocess.run([os.path.join(ROOT, "scripts", "make-bundle.sh"), "-e", self.binary, stage],
                       check=True, capture_output=True, timeout=60)
        with open(os.path.join(stage, marker), "w") as f:
            f.write(NEWER + "\n")
        subprocess.run(["tar", "-C", stage, "--owner=0", "--group=0", "--numeric-owner", "-czf", archive,
                        ".qorva-bundle", "qorva", "web-extensions", marker], check=True, timeout=60)
        return archive, self.sign(archive)

    def sign(self, path):
        key = os.path.join(os.path.dirname(self.cert), "minisign.key")
        subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + ".minisig"],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        with open(path + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()

    # ---- what the program did ---------------------------------------------------------------------
    def notifications(self):
        """(title, body) of every Notify call seen on the session bus, in order."""
        text = self._notify_text()
        out = []
        for block in re.split(r"^method call ", text, flags=re.M)[1:]:
            if "member=Notify" not in block.splitlines()[0]:
                continue
            strings = re.findall(r'^\s+string "(.*)"$', block, re.M)
            # app name, icon, title, body (the replaced id is not a string)
            if len(strings) >= 4:
                out.append((strings[2], strings[3]))
        return out

    def program_output(self, name="qorva"):
        with open(os.path.join(self.artifacts, name + ".log"), encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def wait_for_no_zombie_children(self, pid, timeout=10.0):
        """Waits until the process has no ended, unreaped child (a child that the new image's own
        work has just ended may take a moment to be reaped; an old image's never is)."""
        seen = {}

        def none():
            seen.clear()
            seen.update(self.child_states(pid))
            return "Z" not in seen.values()
        try:
            harness.wait_for(none, timeout, "no zombie children")
        except AssertionError:
            raise AssertionError("zombie children of %d after %.0f s: %r" % (pid, timeout, seen)) from None

    def manifest_requests(self):
        return [r for r in self.requests() if re.fullmatch(MANIFEST, r)]


class UpdateTest(unittest.TestCase):
    def session(self, **kwargs):
        s = UpdateSession(self.id().rsplit(".", 1)[-1], **kwargs)
        self.addCleanup(s.close)
        return s

    def test_start_up_check_installs_a_newer_version_and_relaunches_into_it_silently(self):
        s = self.session()
        exe = s.install_bundle()
        old_inode = os.stat(exe).st_ino
        archive, signature = s.make_release("release-" + NEWER)
        # The newer version is offered until it has been downloaded; then the server offers the
        # running one, so the relaunched program finds nothing more.
        s.publish(NEWER, archive, signature, then=RUNNING)

        p = s.launch(program=exe)
        s.wait_for_window("QORVA")
        s.wait_for_request(r"/download/" + re.escape(ARCHIVE_NAME))

        # The new bundle is in place, and the same process now runs its executable.
        harness.wait_for(lambda: os.path.exists(os.path.join(s.bundle, "release-" + NEWER)),
                         what="the new bundle")
        self.assertTrue(os.path.isfile(os.path.join(s.bundle, "web-extensions", "libqorva-navigation.so")))
        new_inode = os.stat(exe).st_ino
        self.assertNotEqual(new_inode, old_inode)
        # The relaunched program's own start-up check asks for the manifest again (and is told
        # that nothing is newer). The relaunch replaces the process image: same process, new file.
        harness.wait_for(lambda: len(s.manifest_requests()) >= 2, what="the relaunched program's start-up check")
        requests = s.requests()
        last_manifest = max(i for i, r in enumerate(requests) if re.fullmatch(MANIFEST, r))
        self.assertGreater(last_manifest, requests.index("/download/" + ARCHIVE_NAME))
        self.assertIsNone(p.poll(), "the program ended instead of starting again")
        self.assertEqual(os.readlink("/proc/%d/exe" % p.pid), exe)
        self.assertEqual(os.stat("/proc/%d/exe" % p.pid).st_ino, new_inode)
        # It was started with the session's environment, not with the drawing settings that the
        # old image chose for itself (the test world has no GPU): the new one chooses afresh.
        with open("/proc/%d/environ" % p.pid, "rb") as f:
            started_with = {item.split(b"=", 1)[0] for item in f.read().split(b"\0")}
        self.assertFalse({b"GSK_RENDERER", b"GDK_DEBUG"} & started_with)
        # The old image's window went with it; this one is the relaunched program's.
        s.wait_for_window("QORVA")
        s.wait_for_request(r"/loaded\?w=\d+&h=\d+")
        s.screenshot("relaunched")

        # Started by the start-up check: no notification at all, no line on standard error.
        time.sleep(1.0)
        # The old image's web processes ended before the relaunch and were reaped: none of them
        # is left as a zombie child of the new image (which would never reap it).
        s.wait_for_no_zombie_children(p.pid)
        self.assertEqual(s.notifications(), [])
        self.assertEqual([l for l in s.program_output() if l.startswith(("update", "updater"))], [])
        self.assertEqual(s.requests().count("/download/" + ARCHIVE_NAME), 1)

    def test_requested_check_with_nothing_newer_says_up_to_date(self):
        s = self.session(request_update=True)
        s.publish(RUNNING)
        s.launch(program=s.install_bundle())
        s.wait_for_window("QORVA")
        # The start-up check and the page's request each fetch the manifest.
        harness.wait_for(lambda: len(s.manifest_requests()) >= 2, what="two update checks")
        notes = harness.wait_for(s.notifications, what="a notification")
        time.sleep(1.0)
        notes = s.notifications()
        self.assertEqual(notes, [("QORVA is up to date", "You have the latest version (%s)." % RUNNING)])
        self.assertEqual([l for l in s.program_output() if l.startswith(("update", "updater"))], [])
        s.screenshot("up-to-date")

    def test_requested_check_with_a_badly_signed_update_keeps_the_running_version(self):
        s = self.session(request_update=True)
        exe = s.install_bundle()
        before = os.stat(exe).st_ino
        archive, _ = s.make_release("release-" + NEWER)
        # A signature made over other contents.
        other = os.path.join(s.root, "other.bin")
        with open(other, "wb") as f:
            f.write(b"not the archive")
        s.publish(NEWER, archive, s.sign(other))
        p = s.launch(program=exe)
        s.wait_for_window("QORVA")

        expected = [("Updating QORVA", "Downloading version %s. It restarts by itself in a moment." % NEWER),
                    ("The update didn't install", "Try again later, or download it from the QORVA website.")]
        harness.wait_for(lambda: len(s.notifications()) >= 2, what="two notifications")
        # Both the start-up check and the requested one fail, each with its line; only the
        # requested one tells the user.
        harness.wait_for(lambda: len([l for l in s.program_output() if l.startswith("update install failed: ")]) >= 2,
                         what="two failure lines")
        time.sleep(1.0)
        self.assertEqual(s.notifications(), expected)
        self.assertIsNone(p.poll())
        self.assertEqual(os.stat(exe).st_ino, before)
        self.assertFalse(os.path.exists(os.path.join(s.bundle, "release-" + NEWER)))
    def test_two_requests_in_quick_succession_are_two_checks_and_leave_a_whole_new_bundle(self):
        # The start-up check and two requested checks all find the update: the server holds the
        # archive until all three have asked for it, then offers nothing newer. The installations
        # are serialized; the first to finish relaunches the program, whatever the others are doing.
        s = self.session(request_update=2, archive_barrier=3)
        exe = s.install_bundle()
        archive, signature = s.make_release("release-" + NEWER)
        s.publish(NEWER, archive, signature, then=RUNNING)
        p = s.launch(program=exe)

        harness.wait_for(lambda: os.path.exists(os.path.join(s.bundle, "release-" + NEWER)), what="the new bundle",
                         timeout=90)
        self.assertEqual(s.requests().count("/download/" + ARCHIVE_NAME), 3)
        # The relaunched program's page asks twice again, and is told that nothing is newer.
        updating = ("Updating QORVA", "Downloading version %s. It restarts by itself in a moment." % NEWER)
        up_to_date = ("QORVA is up to date", "You have the latest version (%s)." % RUNNING)
        harness.wait_for(lambda: s.notifications().count(up_to_date) >= 2, what="the relaunched program's answers")
        self.assertIsNone(p.poll())
        self.assertEqual(os.stat("/proc/%d/exe" % p.pid).st_ino, os.stat(exe).st_ino)
        s.wait_for_window("QORVA")
        time.sleep(1.0)
        s.wait_for_no_zombie_children(p.pid)

        self.assertEqual(s.notifications(), [updating, updating, up_to_date, up_to_date])
        self.assertEqual([l for l in s.program_output() if l.startswith(("update", "updater"))], [])
        # The bundle is the whole new one: exactly its files, the program as released.
        self.assertEqual(sorted(os.listdir(s.bundle)), sorted([".qorva-bundle", "qorva", "release-" + NEWER, "web-extensions"]))
        with open(exe, "rb") as a, open(s.binary, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the installed program differs from the released one")

if __name__ == "__main__":
    unittest.main()
