"""A plain GTK 4 window for the Wayland figure: wayland_window.py APP_ID TITLE shows a window whose
toplevel carries that app id and title on $WAYLAND_DISPLAY and keeps it until ended."""
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gio, Gtk  # noqa: E402


def main():
    app_id, title = sys.argv[1:3]
    # The application's id is the toplevel's app id; NON_UNIQUE: no name is owned on the bus.
    app = Gtk.Application(application_id=app_id, flags=Gio.ApplicationFlags.NON_UNIQUE)

    def activate(application):
        window = Gtk.ApplicationWindow(application=application, title=title)
        window.set_default_size(300, 200)
        window.present()
    app.connect("activate", activate)
    sys.exit(app.run([sys.argv[0]]))


if __name__ == "__main__":
    main()
