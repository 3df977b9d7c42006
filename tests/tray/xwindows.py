"""The X window queries the tray's tests need beyond tests/gui/gui_support.py: windows that are
not shown, embedded windows, window classes and types, and clicks at a point."""

import re

import gui_support as gui


def windows_named(title):
    """X window ids whose name is exactly `title`, shown or not."""
    out = gui.run("xdotool", "search", "--name", "^" + re.escape(title) + "$", check_ok=False)
    return [int(line) for line in out.split()]


def is_viewable(window):
    return gui.map_state(window) == "IsViewable"


def _prop(window, name):
    out = gui.run("xprop", "-id", str(window), name, check_ok=False)
    return out.split("=", 1)[1].strip() if "=" in out else ""


def window_class(window):
    return _prop(window, "WM_CLASS")


def window_type(window):
    return _prop(window, "_NET_WM_WINDOW_TYPE")


def top_level_windows():
    out = gui.run("xwininfo", "-root", "-children")
    return [int(line.split()[0], 16) for line in out.splitlines()
            if line.strip().startswith("0x")]


def windows_of_class(instance):
    """Windows anywhere in the tree, embedded ones too, whose WM_CLASS instance is `instance`."""
    out = gui.run("xwininfo", "-root", "-tree")
    pattern = re.compile(r'^\s*(0x[0-9a-f]+) .*: \("' + re.escape(instance) + '"')
    return [int(m.group(1), 16) for m in map(pattern.match, out.splitlines()) if m]


def click(x, y, button):
    gui.run("xdotool", "mousemove", str(x), str(y))
    gui.run("xdotool", "click", str(button))
