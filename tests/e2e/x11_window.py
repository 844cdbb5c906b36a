"""A plain X11 window for the tests: x11_window.py TITLE INSTANCE CLASS maps a window with that
title and WM_CLASS on $DISPLAY and keeps it until ended."""
import ctypes
import ctypes.util
import sys

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XRootWindow.restype = ctypes.c_ulong
x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
x11.XSetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]


class ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]


def main():
    title, instance, klass = (a.encode() for a in sys.argv[1:4])
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    root = x11.XRootWindow(display, x11.XDefaultScreen(display))
    window = x11.XCreateSimpleWindow(display, root, 100, 100, 300, 200, 0, 0, 0xf4a261)
    x11.XStoreName(display, window, title)
    hint = ClassHint(instance, klass)
    x11.XSetClassHint(display, window, ctypes.byref(hint))
    x11.XMapWindow(display, window)
    x11.XFlush(display)
    event = ctypes.create_string_buffer(192)
    while True:
        x11.XNextEvent(display, event)


if __name__ == "__main__":
    main()
