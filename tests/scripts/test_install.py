"""scripts/install.sh in a private home: installs, reinstalls and the uninstall that follows leave
the home as it was, the user's own launcher, icon and link associations included; the launcher
starts the program whatever characters its folder has; an uninstall that cannot put something
back says so."""
import hashlib
import os
import re
import shutil
import stat
import subprocess
import tempfile
import textwrap
import time
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
INSTALL = os.path.join(ROOT, "scripts", "install.sh")
APP_ID = "com.qorva.hq"
TIMEOUT = 60

USER_LAUNCHER = textwrap.dedent("""\
    [Desktop Entry]
    Type=Application
    Name=QORVA (my own build)
    Exec=/opt/qorva/qorva %U
    MimeType=x-scheme-handler/qorva;
    """)
OTHER_LAUNCHER = textwrap.dedent("""\
    [Desktop Entry]
    Type=Application
    Name=Mail
    Exec=mail %U
    MimeType=x-scheme-handler/mailto;
    """)
USER_MIMEAPPS = textwrap.dedent("""\
    [Default Applications]
    x-scheme-handler/qorva=my-qorva.desktop
    text/html=firefox.desktop

    [Added Associations]
    text/plain=gedit.desktop;
    """)


def snapshot(top):
    """{relative path: what it is} of every entry under top: a folder's mode, a file's mode and
    checksum, a link's target."""
    entries = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                what = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                what = ("dir", stat.S_IMODE(st.st_mode))
            else:
                with open(path, "rb") as f:
                    what = ("file", stat.S_IMODE(st.st_mode), hashlib.sha256(f.read()).hexdigest())
            entries[os.path.relpath(path, top)] = what
    return entries


class InstallTest(unittest.TestCase):
    def setUp(self):
        work = tempfile.mkdtemp(prefix="qorva-install-test-")
        self.addCleanup(shutil.rmtree, work)
        self.home = os.path.join(work, "home")
        os.mkdir(self.home)
        # Any executable does: the install only copies it into the bundle.
        self.exe = os.path.join(work, "qorva")
        self.write(self.exe, "#!/bin/sh\nexit 0\n", mode=0o755)
        self.write(os.path.join(work, "web-extensions", "libqorva-navigation.so"), "extension\n")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "LANG": "C.UTF-8"}
        self.applications = self.at(".local", "share", "applications")
        self.launcher = os.path.join(self.applications, APP_ID + ".desktop")
        self.icon = self.at(".local", "share", "icons", "hicolor", "32x32", "apps", APP_ID + ".png")
        self.mimeapps = self.at(".config", "mimeapps.list")
        self.bundle = self.at(".local", "share", APP_ID, "app")

    def at(self, *parts):
        return os.path.join(self.home, *parts)

    @staticmethod
    def write(path, text, mode=0o644):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)

    @staticmethod
    def read(path):
        with open(path) as f:
            return f.read()

    def run_script(self, *args, status=0):
        done = subprocess.run([INSTALL, *args], env=self.env, capture_output=True, encoding="utf-8", errors="replace",
                              timeout=TIMEOUT)
        self.assertEqual(done.returncode, status, "install.sh %s: %s" % (" ".join(args), done.stderr))
        return done

    def install(self):
        self.run_script("-e", self.exe)
        self.assertIn('Exec="%s/qorva" %%U' % self.bundle, self.read(self.launcher))

    def default_handler(self, scheme):
        done = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/" + scheme], env=self.env,
                              capture_output=True, text=True, timeout=TIMEOUT)
        return done.stdout.strip()

    def self_update(self):
        """What the self-updater leaves: a new bundle folder in the old one's place."""
        new = self.bundle + ".new"
        os.mkdir(new)
        shutil.copy2(self.exe, os.path.join(new, "qorva"))
        open(os.path.join(new, ".qorva-bundle"), "w").close()
        old = self.bundle + ".old"
        os.rename(self.bundle, old)
        os.rename(new, self.bundle)
        shutil.rmtree(old)

    def empty_home(self):
        shutil.rmtree(self.home)
        os.mkdir(self.home)

    def user_setup(self):
        """A home with the user's own launcher and icon at the install's paths, another launcher with
        its launcher cache, and link associations of the user's."""
        self.write(self.launcher, USER_LAUNCHER, mode=0o600)
        self.write(os.path.join(self.applications, "mail.desktop"), OTHER_LAUNCHER)
        subprocess.run(["update-desktop-database", self.applications], check=True, timeout=TIMEOUT)
        self.write(self.icon, "not a picture, but the user's")
        self.write(self.mimeapps, USER_MIMEAPPS, mode=0o600)

    def test_install_install_uninstall_leaves_the_home_as_it_was(self):
        for name, setup in (("an empty home", lambda: None),
                            ("the user's launcher, icon and associations", self.user_setup)):
            with self.subTest(name):
                self.empty_home()
                setup()
                before = snapshot(self.home)
                self.install()
                self.assertEqual(self.default_handler("velmarins"), APP_ID + ".desktop")
                self.self_update()
                self.install()
                self.assertEqual(self.default_handler("qorva"), APP_ID + ".desktop")
                self.run_script("--uninstall")
                self.assertEqual(snapshot(self.home), before)

    def test_the_uninstall_keeps_associations_the_user_changed_while_installed(self):
        self.user_setup()
        self.install()
        # The user picks another handler for one of the program's schemes and adds one of their own.
        for app, content_type in (("mail.desktop", "x-scheme-handler/velmarins"), ("gedit.desktop", "text/markdown")):
            subprocess.run(["xdg-mime", "default", app, content_type], env=self.env, check=True, timeout=TIMEOUT)
        self.install()
        self.run_script("--uninstall")
        self.assertEqual(self.read(self.mimeapps), textwrap.dedent("""\
            [Default Applications]
            x-scheme-handler/qorva=my-qorva.desktop
            text/html=firefox.desktop
            x-scheme-handler/velmarins=mail.desktop
            text/markdown=gedit.desktop

            [Added Associations]
            text/plain=gedit.desktop;
            """))
        self.assertEqual(self.read(self.launcher), USER_LAUNCHER)

    def test_the_launcher_starts_the_program_whatever_characters_its_folder_has(self):
        from gi.repository import Gio
        self.write(self.exe, '#!/bin/sh\nprintf "%s\\n" "$0" "$@" >"$QORVA_TEST_MARKER.new"\n'
                             'mv "$QORVA_TEST_MARKER.new" "$QORVA_TEST_MARKER"\n', mode=0o755)
        # What sed would read in its replacement, and every character that the Exec line quotes or
        # escapes.
        for folder in ("R&D", "odd & \\ \" $HOME `x` # ' ; (1) \u00e9"):
            with self.subTest(folder):
                self.empty_home()
                data_home = self.at(folder, "share")
                self.env["XDG_DATA_HOME"] = data_home
                self.run_script("-e", self.exe)
                launcher = os.path.join(data_home, "applications", APP_ID + ".desktop")
                validate = subprocess.run(["desktop-file-validate", launcher], capture_output=True, text=True,
                                          timeout=TIMEOUT)
                self.assertEqual(validate.returncode, 0, validate.stdout + validate.stderr)

                marker = os.path.join(self.home, "started")
                context = Gio.AppLaunchContext()
                context.setenv("QORVA_TEST_MARKER", marker)
                info = Gio.DesktopAppInfo.new_from_filename(launcher)
                self.assertTrue(info.launch_uris(["qorva://open?x=1"], context))
                deadline = time.monotonic() + TIMEOUT
                while not os.path.exists(marker) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(self.read(marker).splitlines(),
                                 [os.path.join(data_home, APP_ID, "app", "qorva"), "qorva://open?x=1"])

    def test_a_folder_no_launcher_can_name_is_refused_before_anything_is_written(self):
        for name, folder in (("a line break", "two\nlines"), ("a tab", "a\ttab"), ("not UTF-8", "latin1-\udce9"),
                             ("a percent sign", "100%")):
            with self.subTest(name):
                self.empty_home()
                self.env["XDG_DATA_HOME"] = self.at(folder, "share")
                done = self.run_script("-e", self.exe, status=1)
                self.assertIn("set XDG_DATA_HOME elsewhere", done.stderr)
                self.assertEqual(snapshot(self.home), {})

    def test_a_launcher_put_in_place_of_the_installs_own_is_kept_through_a_reinstall(self):
        replaced = USER_LAUNCHER.replace("my own build", "replaced after the install")
        for name, setup in (("in an empty home", lambda: None),
                            ("over the user's earlier launcher", self.user_setup)):
            with self.subTest(name):
                self.empty_home()
                setup()
                self.install()
                self.write(self.launcher, replaced, mode=0o600)
                self.install()
                done = self.run_script("--uninstall")
                self.assertEqual(self.read(self.launcher), replaced)
                self.assertEqual(stat.S_IMODE(os.stat(self.launcher).st_mode), 0o600)
                if setup == self.user_setup:
                    # The earlier one is not lost either: it is kept, and the uninstall says where.
                    kept = re.search(r"an earlier copy is kept at (.*)", done.stderr)
                    self.assertIsNotNone(kept, done.stderr)
                    self.assertEqual(self.read(kept.group(1)), USER_LAUNCHER)

    def test_an_uninstall_that_cannot_put_a_file_back_says_so_and_fails(self):
        self.user_setup()
        self.install()
        copy = self.at(".local", "share", APP_ID, "install-saved") + self.launcher
        self.assertEqual(self.read(copy), USER_LAUNCHER)
        os.remove(copy)
        done = self.run_script("--uninstall", status=1)
        self.assertIn(self.launcher, done.stderr)
        self.assertNotIn("removed QORVA", done.stdout)
        # Everything else was still undone.
        self.assertFalse(os.path.exists(self.launcher))
        self.assertFalse(os.path.exists(self.bundle))
        self.assertEqual(self.read(self.mimeapps), USER_MIMEAPPS)


if __name__ == "__main__":
    unittest.main()
