"""How the program draws in the test world: Xvfb offers no direct rendering, so the program picks
GTK's cairo renderer itself, unless the user has picked a renderer of their own.
(test_main_window looks at what it then draws.)"""
import os
import unittest

import harness


def environment(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
    return {k.decode(): v.decode(errors="replace") for k, v in pairs}


class RenderingTest(unittest.TestCase):
    def renderer_after_start(self, extra_env=None):
        s = harness.Session(self.id().rsplit(".", 1)[-1])
        self.addCleanup(s.close)
        p = s.launch(extra_env=extra_env)
        s.wait_for_window("QORVA")
        s.wait_for_request(r"/loaded\?w=\d+&h=\d+")
        # The program's own changes to its environment show in what its web processes inherit.
        children = harness.wait_for(lambda: list(harness.Session.child_states(p.pid)), what="a web process")
        values = {environment(c).get("GSK_RENDERER") for c in children if os.path.exists("/proc/%d" % c)}
        self.assertEqual(len(values), 1, values)
        return values.pop()

    def test_without_direct_rendering_the_program_picks_cairo(self):
        self.assertEqual(self.renderer_after_start(), "cairo")

    def test_the_users_own_renderer_wins(self):
        self.assertEqual(self.renderer_after_start({"GSK_RENDERER": "gl"}), "gl")


if __name__ == "__main__":
    unittest.main()
