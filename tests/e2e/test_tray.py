"""The tray icon and closing to it: the status item on the session bus, its menu, and the main
window that hides instead of closing."""
import os
import unittest

import harness

ITEM_PATH = "/StatusNotifierItem"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_PATH = "/MenuBar"
MENU_INTERFACE = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"
APP_ID = "com.qorva.hq"  # the main window's X11 class and Wayland app id
NOTICE_TITLE = "QORVA is still here"
NOTICE_BODY = "It's tucked into the menu bar. Click the icon to open it, or quit from its menu."


def start(s):
    program = s.launch()
    window = s.wait_for_window("QORVA")
    s.wait_for_request(r"/loaded\?w=1280&h=820")
    return program, window


def registered_item(s):
    services = harness.wait_for(s.tray_registrations, what="the status item to register")
    return services[0]


def item_property(s, service, name):
    return s.bus_call(service, ITEM_PATH, PROPERTIES, "Get", (ITEM_INTERFACE, name), "(ss)")[0]


def menu_items(s, service):
    """[(id, label, enabled)] of the menu's top level, in order."""
    _, layout = s.bus_call(service, MENU_PATH, MENU_INTERFACE, "GetLayout", (0, -1, []), "(iias)")
    _, _, children = layout
    return [(c[0], c[1].get("label"), c[1].get("enabled", True)) for c in children]


def check_close_to_tray(test, s):
    """Closing the main window hides it (the notice comes once), and the item's Activate, its
    menu's Open show it again; the middle button does nothing."""
    s.start_tray_watcher()
    s.start_notification_server()
    program, window = start(s)
    service = registered_item(s)

    for _ in range(2):
        s.request_close(window)
        harness.wait_for(lambda: not s.visible_windows(APP_ID), what="the window to hide")
        test.assertIsNone(program.poll(), "the program ended on close")
        s.bus_call(service, ITEM_PATH, ITEM_INTERFACE, "Activate", (10, 10), "(ii)")
        window = s.wait_for_window("QORVA")

    s.screenshot("shown-again")
    notices = [(c["summary"], c["body"]) for c in s.notification_calls("Notify")]
    test.assertEqual(notices, [(NOTICE_TITLE, NOTICE_BODY)])
    with test.subTest("the middle button does nothing"):
        s.request_close(window)
        harness.wait_for(lambda: not s.visible_windows(APP_ID), what="the window to hide")
        s.bus_call(service, ITEM_PATH, ITEM_INTERFACE, "SecondaryActivate", (10, 10), "(ii)")
        test.assertEqual(item_property(s, service, "Status"), "Active")  # a round trip after the call
        test.assertEqual(s.visible_windows(APP_ID), [])
    with test.subTest("the menu's Open shows it"):
        open_id = menu_items(s, service)[0][0]
        s.bus_call(service, MENU_PATH, MENU_INTERFACE, "Event",
                   (open_id, "clicked", harness.glib_variant("s", ""), 0), "(isvu)")
        s.wait_for_window("QORVA")


class TrayTest(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session(self.id().rsplit(".", 1)[-1])
        self.addCleanup(self.session.close)

    def start(self):
        return start(self.session)

    def registered_item(self):
        return registered_item(self.session)

    def item_property(self, service, name):
        return item_property(self.session, service, name)

    def menu_items(self, service):
        return menu_items(self.session, service)

    def test_the_item_registers_with_its_properties_and_menu(self):
        s = self.session
        s.start_tray_watcher()
        program, _ = self.start()
        service = self.registered_item()

        self.assertEqual(service, "org.kde.StatusNotifierItem-%d-1" % program.pid)
        with self.subTest("its properties"):
            self.assertEqual(self.item_property(service, "Category"), "ApplicationStatus")
            self.assertEqual(self.item_property(service, "Title"), "QORVA")
            self.assertEqual(self.item_property(service, "Status"), "Active")
            self.assertEqual(self.item_property(service, "Menu"), MENU_PATH)
            self.assertFalse(self.item_property(service, "ItemIsMenu"))
            self.assertEqual(self.item_property(service, "ToolTip")[2], "QORVA")
        with self.subTest("one 32 x 32 pixmap, alpha first"):
            pixmaps = self.item_property(service, "IconPixmap")
            self.assertEqual(len(pixmaps), 1)
            width, height, data = pixmaps[0]
            self.assertEqual((width, height, len(data)), (32, 32, 32 * 32 * 4))
            self.assertTrue(any(data[i] != 0 for i in range(0, len(data), 4)), "every pixel is transparent")
        with self.subTest("the menu: Open, then Quit"):
            self.assertEqual([(label, enabled) for _, label, enabled in self.menu_items(service)],
                             [("Open QORVA", True), ("Quit QORVA", True)])

    def test_closing_hides_the_window_once_noticed_and_activate_brings_it_back(self):
        check_close_to_tray(self, self.session)

    def test_quit_in_the_menu_ends_the_program_with_status_0(self):
        s = self.session
        s.start_tray_watcher()
        program, _ = self.start()
        service = self.registered_item()
        quit_id = self.menu_items(service)[1][0]
        s.bus_call(service, MENU_PATH, MENU_INTERFACE, "Event",
                   (quit_id, "clicked", harness.glib_variant("s", ""), 0), "(isvu)")
        self.assertEqual(program.wait(timeout=harness.DEFAULT_TIMEOUT), 0)

    def test_a_watcher_that_comes_later_still_gets_the_item(self):
        s = self.session
        program, _ = self.start()
        watcher = s.start_tray_watcher()
        self.assertEqual(self.registered_item(), "org.kde.StatusNotifierItem-%d-1" % program.pid)
        # A host restarted: the new watcher is told again.
        s.end(watcher)
        os.remove(s.tray_record)
        s.start_tray_watcher(name="tray-watcher-2")
        self.assertEqual(self.registered_item(), "org.kde.StatusNotifierItem-%d-1" % program.pid)


if __name__ == "__main__":
    unittest.main()
