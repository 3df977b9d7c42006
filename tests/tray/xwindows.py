"""What a window manager would do under Xvfb, where there is none: find the program's
window, tell whether it is shown, ask it to close, and click at a point on the screen."""

import ctypes
import ctypes.util
import re
import subprocess


def _run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=10).stdout


def windows_named(title):
    """X window ids whose name is exactly `title` (shown or not)."""
    out = _run("xdotool", "search", "--name", "^" + re.escape(title) + "$")
    return [int(line) for line in out.split()]


def _prop(window, name):
    out = _run("xprop", "-id", str(window), name)
    return out.split("=", 1)[1].strip() if "=" in out else ""


def window_class(window):
    return _prop(window, "WM_CLASS")


def window_type(window):
    return _prop(window, "_NET_WM_WINDOW_TYPE")


def window_pid(window):
    pid = _prop(window, "_NET_WM_PID")
    return int(pid) if pid.isdigit() else None


def top_level_windows():
    out = _run("xwininfo", "-root", "-children")
    return [int(line.split()[0], 16) for line in out.splitlines()
            if line.strip().startswith("0x")]


def windows_of_class(instance):
    """Windows anywhere in the tree (embedded ones too) whose WM_CLASS instance is
    `instance`."""
    out = _run("xwininfo", "-root", "-tree")
    pattern = re.compile(r'^\s*(0x[0-9a-f]+) .*: \("' + re.escape(instance) + '"')
    return [int(m.group(1), 16) for m in map(pattern.match, out.splitlines()) if m]


def is_viewable(window):
    return "IsViewable" in _run("xwininfo", "-id", str(window))


def geometry(window):
    """(x, y, width, height) of the window on the root window."""
    info = _run("xwininfo", "-id", str(window))
    def field(name):
        return int(re.search(name + r":\s+(-?\d+)", info).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
            field("Width"), field("Height"))


def click(x, y, button):
    _run("xdotool", "mousemove", str(x), str(y))
    _run("xdotool", "click", str(button))


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(window):
    """Sends WM_DELETE_WINDOW, the close request that a title bar's close button makes."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    event = _Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
