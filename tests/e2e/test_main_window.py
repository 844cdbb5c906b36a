"""Start-up of the real program: the main window, its start page and the network cache."""
import os
import unittest

import harness

APP_CACHE = os.path.join("com.qorva.hq", "WebKit")
PAGE_BACKGROUND = "#1d3557"  # the fixture page's body
PAGE_CORNER = "#e63946"      # the fixture page's 40 x 40 square at the bottom right of the viewport


def page_requests(session):
    """The requests of the page's own paths (the start-up update check asks for /download/ meanwhile)."""
    return [r for r in session.requests() if r.startswith("/app")]


class MainWindowStartTest(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session(self.id().rsplit(".", 1)[-1])
        self.addCleanup(self.session.close)

    def prefill_cache(self):
        """A network cache with contents, and neighbours that must survive its removal."""
        webkit = os.path.join(self.session.cache_home, APP_CACHE)
        records = os.path.join(webkit, "NetworkCache", "WebKitCache", "Version 17", "Records", "ab")
        os.makedirs(records)
        for i in range(50):
            with open(os.path.join(records, "record-%d" % i), "wb") as f:
                f.write(os.urandom(4096))
        with open(os.path.join(webkit, "NetworkCache", "stale-marker"), "w") as f:
            f.write("from an earlier run")
        os.makedirs(os.path.join(webkit, "Sibling"))
        with open(os.path.join(webkit, "Sibling", "keep"), "w") as f:
            f.write("keep")
        with open(os.path.join(self.session.cache_home, "com.qorva.hq", "keep"), "w") as f:
            f.write("keep")
        return webkit

    def test_start_opens_the_main_window_on_the_start_page_and_clears_the_network_cache(self):
        s = self.session
        webkit = self.prefill_cache()
        s.launch()

        window = s.wait_for_window("QORVA")
        s.wait_for_request(r"/app/\?desktop=7")
        loaded = s.wait_for_request(r"/loaded\?w=\d+&h=\d+")

        with self.subTest("the page's viewport is the window's content: 1280 x 820"):
            self.assertEqual(loaded, "/loaded?w=1280&h=820")
        with self.subTest("the start page is the window's first page"):
            self.assertEqual(page_requests(s)[0], "/app/?desktop=7")

        x, y, width, height = s.window_geometry(window)
        with self.subTest("the window is 1280 x 820"):
            self.assertEqual((width, height), (1280, 820))
        with self.subTest("the window is centred on the screen"):
            self.assertEqual((x, y), ((harness.SCREEN[0] - 1280) // 2, (harness.SCREEN[1] - 820) // 2))
        with self.subTest("the minimum size is 420 x 560"):
            hints = s.window_property(window, "WM_NORMAL_HINTS")
            self.assertRegex(hints, r"minimum size: 420 by 560")
        with self.subTest("the window class is the application identifier"):
            self.assertIn('"com.qorva.hq", "com.qorva.hq"', s.window_property(window, "WM_CLASS"))

        with self.subTest("the network cache's earlier contents are gone"):
            self.assertFalse(os.path.exists(os.path.join(webkit, "NetworkCache", "stale-marker")))
            self.assertFalse(os.path.exists(os.path.join(webkit, "NetworkCache", "WebKitCache", "Version 17",
                                                         "Records", "ab")))
        with self.subTest("its neighbours stay"):
            self.assertTrue(os.path.isfile(os.path.join(webkit, "Sibling", "keep")))
            self.assertTrue(os.path.isfile(os.path.join(s.cache_home, "com.qorva.hq", "keep")))
        with self.subTest("nothing of the removed cache is left aside"):
            harness.wait_for(lambda: not [n for n in os.listdir(webkit) if n.startswith(".NetworkCache.")],
                             what="the removed cache's copy to be deleted")

        # What the user sees: the page fills the window, from its centre to its bottom-right corner.
        harness.wait_for(lambda: s.pixel(x + width // 2, y + 5) == PAGE_BACKGROUND, what="the page to be painted")
        s.screenshot("main-window")
        with self.subTest("the page is painted in the window"):
            self.assertEqual(s.pixel(x + width // 2, y + height // 2 - 120), PAGE_BACKGROUND)
            self.assertEqual(s.pixel(x + width - 5, y + height - 5), PAGE_CORNER)
            self.assertEqual(s.pixel(x + width - 45, y + height - 45), PAGE_BACKGROUND)

    def test_start_without_a_cache_folder(self):
        s = self.session
        s.launch()
        s.wait_for_window("QORVA")
        s.wait_for_request(r"/loaded\?w=1280&h=820")
        self.assertEqual(page_requests(s)[0], "/app/?desktop=7")

    def test_a_second_launch_hands_over_to_the_running_copy(self):
        s = self.session
        first = s.launch()
        window = s.wait_for_window("QORVA")
        s.wait_for_request(r"/loaded\?w=1280&h=820")
        # Closed, the window is only hidden; the second launch is what brings it back.
        s.request_close(window)
        harness.wait_for(lambda: not s.visible_windows("com.qorva.hq"), what="the window to be hidden")

        second = s.launch(name="second")
        self.assertEqual(second.wait(timeout=harness.DEFAULT_TIMEOUT), 0)
        self.assertIsNone(first.poll(), "the running copy ended")
        # The same window shown again, painted, on the one page loaded once.
        self.assertEqual(s.wait_for_window("QORVA"), window)
        x, y, width, height = s.window_geometry(window)
        harness.wait_for(lambda: s.pixel(x + width // 2, y + height // 2) == PAGE_BACKGROUND,
                         what="the page to be painted again")
        s.screenshot("second-launch")
        self.assertEqual(page_requests(s), ["/app/?desktop=7"])


if __name__ == "__main__":
    unittest.main()
