"""A plain GTK 4 window for the Wayland tests: wayland_window.py APP_ID TITLE shows a window with
that Wayland app id and title on $WAYLAND_DISPLAY and keeps it until ended."""
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402


def main():
    app_id, title = sys.argv[1:3]
    GLib.set_prgname(app_id)
    # No application id: the window needs no bus name, and GTK takes the app id from the
    # program's name.
    app = Gtk.Application(flags=Gio.ApplicationFlags.NON_UNIQUE)

    def activate(a):
        window = Gtk.ApplicationWindow(application=a, title=title, default_width=400, default_height=300)
        window.present()
    app.connect("activate", activate)
    return app.run([sys.argv[0]])


if __name__ == "__main__":
    sys.exit(main())
