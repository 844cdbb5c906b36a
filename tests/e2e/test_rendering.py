"""How the program draws in the test world: Xvfb offers no direct rendering and the machine no
GPU, so the program tells GTK to use its cairo renderer and to leave GL off, and its web views to
draw without hardware acceleration, unless the user has chosen either of their own. What GTK was
told shows in the environment that the web processes inherit; what the web view was told shows in
its web process, which runs WebKit's threaded compositor only when accelerated; with GL off no
process of the program starts the software GL driver (Mesa's llvmpipe threads).
(test_main_window looks at what the program then draws.)"""
import os
import unittest

import harness


def environment(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
    return {k.decode(): v.decode(errors="replace") for k, v in pairs}


def name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


def thread_names(pid):
    names = set()
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                names.add(f.read().strip())
        except OSError:
            pass
    return names


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        children = list(harness.Session.child_states(todo.pop()))
        found += children
        todo += children
    return found


def composites(pid):
    # Thread names are cut to 15 characters, WebKit keeps their end.
    return any(name.endswith("Compositor") for name in thread_names(pid))


def runs_software_gl(pid):
    return any(name.startswith("llvmpipe") for name in thread_names(pid))


class RenderingTest(unittest.TestCase):
    def drawing_after_start(self, extra_env=None):
        """(GSK_RENDERER and GDK_DEBUG that the web processes inherited, whether the page's web
        process composites, whether a process of the program runs the software GL driver)."""
        s = harness.Session(self.id().rsplit(".", 1)[-1])
        try:
            p = s.launch(extra_env=extra_env)
            s.wait_for_window("QORVA")
            s.wait_for_request(r"/loaded\?w=\d+&h=\d+")
            # The program's own changes to its environment show in what its web processes inherit.
            children = harness.wait_for(lambda: list(harness.Session.child_states(p.pid)), what="a web process")
            children = [c for c in children if os.path.exists("/proc/%d" % c)]
            values = {tuple(environment(c).get(k) for k in ("GSK_RENDERER", "GDK_DEBUG")) for c in children}
            self.assertEqual(len(values), 1, values)
            web = harness.wait_for(lambda: [c for c in descendants(p.pid) if name(c) == "WebKitWebProces"],
                                   what="the web process")
            return (*values.pop(), any(composites(c) for c in web),
                    any(runs_software_gl(c) for c in [p.pid, *descendants(p.pid)]))
        finally:
            s.close()

    def test_without_direct_rendering_gtk_draws_with_cairo_without_gl_and_the_web_view_without_acceleration(self):
        self.assertEqual(self.drawing_after_start(), ("cairo", "gl-disable", False, False))

    def test_the_users_own_settings_win(self):
        cases = [
            ("a renderer of the user's", {"GSK_RENDERER": "gl"}, ("gl", None, False, True)),
            ("WebKit's compositing forced by the user", {"WEBKIT_FORCE_COMPOSITING_MODE": "1"},
             ("cairo", None, True, True)),
        ]
        for what, env, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.drawing_after_start(env), expected)


if __name__ == "__main__":
    unittest.main()
