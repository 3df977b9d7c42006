"""The tray and the main window's close behaviour, on the real program.

One scenario per process, each on its own X display and session bus:

    TALVORA_BIN=build/talvora tests/gui/run_under_xvfb.sh tests/tray/tray_test.py SCENARIO

Every wait polls with a deadline; nothing sleeps for a fixed time to let things happen.
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui"))
sys.path.insert(0, HERE)

from gi.repository import GLib  # noqa: E402

import gui_support as gui  # noqa: E402
from gui_support import check  # noqa: E402
from sni_panel import FakePanel, private_connection, pump, pumping, wait_until  # noqa: E402
import xwindows  # noqa: E402

TITLE = "Talvora"
ENGLISH = ["Show window", "Quit"]
CHINESE = ["显示窗口", "退出"]


class Program:
    """The program under test, in a sandbox of its own. Its output is not piped: a pipe that
    nobody reads could stall it."""

    def __init__(self):
        self.sandbox = gui.Sandbox()
        self.env = dict(self.sandbox.env(), MESA_SHADER_CACHE_DISABLE="true")
        self.process = subprocess.Popen([gui.BIN], env=self.env)

    def main_window(self):
        """The main window's X id once it is shown; the tray icon's own window (also titled
        after the product on XEmbed trays) is not it."""
        def shown():
            for window in xwindows.windows_named(TITLE):
                if "main-tray" not in xwindows.window_class(window) and \
                        xwindows.is_viewable(window):
                    return window
            return None
        return wait_until(shown, what="the main window to appear")

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=20.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end")

    def second_launch(self):
        return subprocess.run([gui.BIN], env=self.env, timeout=30).returncode

    def stop(self):
        gui.stop(self.process)
        self.sandbox.cleanup()


def main_colour(pixels):
    """The most frequent of opaque RGB pixels, as hex text."""
    counts = {}
    for pixel in pixels:
        counts[pixel] = counts.get(pixel, 0) + 1
    return max(counts, key=counts.get).hex() if counts else None


def logo_colour():
    """The brand colour: the most frequent opaque colour of the page's logo."""
    rgba = subprocess.run(["convert", os.path.join(gui.UI_DIR, "public", "logo.png"),
                           "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    return main_colour(rgba[i:i + 3] for i in range(0, len(rgba), 4) if rgba[i + 3] == 255)


def expect_hidden(window):
    wait_until(lambda: not xwindows.is_viewable(window), what="the window to hide")


def expect_shown(window):
    wait_until(lambda: xwindows.is_viewable(window), what="the window to show")


def expect_shown_and_focused(window):
    wait_until(lambda: xwindows.is_viewable(window) and gui.focused_window() == window,
               what="the window to show with the focus")


def expect_unchanged(program, window, viewable):
    """The program still runs and the window kept its state, over a short settling time in
    which a wrong reaction would have shown."""
    deadline = time.monotonic() + 0.5
    while time.monotonic() < deadline:
        pump(0.05)
        assert program.running(), "the program ended"
        assert xwindows.is_viewable(window) == viewable, "the window changed"


# Scenarios ---------------------------------------------------------------------------------

def scenario_panel_item():
    """The registered item, close-to-tray, Activate, Show window, a second launch, Quit."""
    panel = FakePanel()
    program = Program()
    try:
        item = panel.wait_for_item()
        check(item.prop("Id") == "main-tray", "item id")
        check(item.prop("ToolTip")[2] == "Talvora", "tooltip")
        check(item.prop("ItemIsMenu") is False, "the item must not be a menu-only item")
        icons = item.prop("IconPixmap")
        check(icons and all(len(argb) == 4 * w * h for w, h, argb in icons), "icon pixmaps")
        brand = logo_colour()
        for width, height, argb in icons:
            shown = main_colour(bytes(argb[i + 1:i + 4]) for i in range(0, len(argb), 4)
                                if argb[i] == 255)
            check(shown == brand, "the %dx%d tray icon is mostly %s, the page's logo %s"
                  % (width, height, shown, brand))
        check([(label, enabled) for _, label, enabled in item.menu_items()] ==
              [(ENGLISH[0], True), (ENGLISH[1], True)], "menu entries")

        window = program.main_window()
        gui.request_close(window)
        expect_hidden(window)
        expect_unchanged(program, window, viewable=False)

        item.call("Activate", "(ii)", 10, 10)
        expect_shown_and_focused(window)

        gui.request_close(window)
        expect_hidden(window)
        item.click_menu_label(ENGLISH[0])
        expect_shown_and_focused(window)

        # Shown but behind another program's window: both bring it to the front, focused.
        for bring_back in (lambda: item.click_menu_label(ENGLISH[0]),
                           lambda: item.call("Activate", "(ii)", 10, 10)):
            with gui.covered(window) as front:
                bring_back()
                gui.expect_in_front_and_focused(window, front)
        # Unmapped behind GTK's back, as a minimised window is: "Show window" restores it.
        gui.run("xdotool", "windowunmap", "--sync", str(window))
        expect_hidden(window)
        item.click_menu_label(ENGLISH[0])
        expect_shown_and_focused(window)

        gui.request_close(window)
        expect_hidden(window)
        check(program.second_launch() == 0, "a second launch ends with 0")
        expect_shown(window)
        check(len(panel.registrations) == 1, "the second launch registered no item")

        gui.request_close(window)
        expect_hidden(window)
        item.click_menu_label(ENGLISH[1])
        check(program.wait_exit() == 0, "Quit ends with exit code 0")
    finally:
        program.stop()


def send_hostile_input(item):
    """What a confused or hostile panel may send; none of it may act."""
    entries = item.menu_items()
    unknown_id = max(item_id for item_id, _, _ in entries) + 100
    calls = [
        lambda: item.menu_event(unknown_id),
        lambda: item.menu_event(entries[1][0], "hovered"),
        lambda: item.menu_event(entries[1][0], "opened"),
        lambda: item.menu_event(entries[0][0], "closed"),
        lambda: item.call("Scroll", "(is)", 3, "vertical"),
        lambda: item.call("Scroll", "(is)", -1, "horizontal"),
        lambda: item.call("ContextMenu", "(ii)", 5, 5),
        lambda: item.call("SecondaryActivate", "(ii)", 5, 5),
        lambda: item.call("Activate", "(s)", "not coordinates"),
        lambda: item.call("Activate", "(iii)", 1, 2, 3),
        lambda: item.call("Quit", "()"),
        lambda: item.call_menu("Event", "(s)", "clicked"),
        lambda: item.call_menu("EventGroup", "(a(isvu))",
                               [(unknown_id, "clicked", GLib.Variant("i", 0), 0)]),
        lambda: item.call_menu("AboutToShow", "(i)", unknown_id),
        lambda: item.call_menu("GetLayout", "(iias)", unknown_id, -1, []),
    ]
    for call in calls:
        try:
            call()
        except Exception:  # refusals are answers too; what counts is that nothing happened
            pass


def scenario_panel_hostile():
    """Nothing the panel sends beyond Activate and the two items changes anything."""
    panel = FakePanel()
    program = Program()
    try:
        item = panel.wait_for_item()
        window = program.main_window()
        send_hostile_input(item)
        expect_unchanged(program, window, viewable=True)

        gui.request_close(window)
        expect_hidden(window)
        send_hostile_input(item)
        expect_unchanged(program, window, viewable=False)
        check(item.menu_labels() == ENGLISH, "labels unchanged")
    finally:
        program.stop()


def scenario_panel_restart():
    """A panel that restarts gets the item again, and the item still works through it."""
    first = FakePanel()
    program = Program()
    try:
        first.wait_for_item()
        window = program.main_window()
        first.close()
        second = FakePanel(private_connection())
        item = second.wait_for_item()
        check(item.menu_labels() == ENGLISH, "menu through the new panel")
        gui.request_close(window)
        expect_hidden(window)
        item.call("Activate", "(ii)", 0, 0)
        expect_shown(window)
    finally:
        program.stop()


def scenario_no_tray():
    """Without any host the tray is not built, so a close request ends the program."""
    program = Program()
    try:
        window = program.main_window()
        gui.request_close(window)
        check(program.wait_exit() == 0, "closing without a tray ends with exit code 0")
    finally:
        program.stop()


class DrivenProgram:
    """The program started by WebKitWebDriver, so that a test can call commands through the
    page's own bridge."""

    def __init__(self):
        self.sandbox = gui.Sandbox()
        # The session's start blocks until the program runs, and the program registers its
        # item meanwhile: the stand-in panel must answer all the while.
        self.page = pumping(lambda: gui.WebDriver(self.sandbox))
        # The page sends its own language once it has started, in the same step in which it
        # sets the document's title; the test's calls must come after that one.
        wait_until(lambda: self.page.execute("return document.title;") == TITLE,
                   what="the page to start")

    def set_tray_locale(self, locale_args):
        return self.page.invoke("set_tray_locale", locale_args)

    def close_button_says(self, label):
        """Waits until the title bar's close button is named and titled `label`."""
        wait_until(lambda: self.page.close_button_label() == [label, label],
                   what="the close button to say %r" % label)

    def stop(self):
        self.page.close()
        self.sandbox.cleanup()


# (locale sent, labels expected afterwards); the page itself only sends "en" and "zh".
LOCALE_CASES = [
    ("ZH", CHINESE), ("zh-CN", ENGLISH), ("zh", CHINESE), ("zh", CHINESE), ("en", ENGLISH),
    ("Zh", CHINESE), ("", ENGLISH), ("zH", CHINESE), ("zh_TW", ENGLISH), ("zh", CHINESE),
]


def scenario_panel_locale():
    """set_tray_locale through the page's bridge relabels the item's menu."""
    panel = FakePanel()
    program = DrivenProgram()
    try:
        item = panel.wait_for_item()
        for locale, labels in LOCALE_CASES:
            answer = program.set_tray_locale({"locale": locale})
            check(answer == {"ok": None}, "set_tray_locale %r answered %r" % (locale, answer))
            wait_until(lambda: item.menu_labels() == labels, what="labels for %r" % locale)
        # Arguments the command refuses leave the (Chinese) labels as they were.
        for bad in ({"locale": 5}, {"locale": None}, {}, {"locale": ["zh"]}):
            answer = program.set_tray_locale(bad)
            check("error" in answer, "set_tray_locale %r answered %r" % (bad, answer))
            check(item.menu_labels() == CHINESE, "labels after %r" % (bad,))
        # The page learns that closing hides the window, and says so on its close button.
        check(program.page.invoke("plugin:tray|get_by_id", {"id": "main-tray"}) ==
              {"ok": "main-tray"}, "the tray lookup does not find the tray")
        check(program.page.invoke("plugin:tray|get_by_id", {"id": "other"}) == {"ok": None},
              "the tray lookup finds a tray of another id")
        check("error" in program.page.invoke("plugin:tray|get_by_id", {"id": 1}),
              "the tray lookup takes an id that is no text")
        program.close_button_says("Close to tray")
    finally:
        program.stop()


def scenario_no_tray_locale():
    """Without a tray set_tray_locale still answers null, and nothing else changes."""
    program = DrivenProgram()
    try:
        for locale in ("zh", "en"):
            answer = program.set_tray_locale({"locale": locale})
            check(answer == {"ok": None}, "set_tray_locale %r answered %r" % (locale, answer))
        # Closing will end the program, and the close button says so.
        check(program.page.invoke("plugin:tray|get_by_id", {"id": "main-tray"}) == {"ok": None},
              "the tray lookup finds a tray that no panel took")
        program.close_button_says("Close and quit")
    finally:
        program.stop()


def start_trayer():
    """Debian's XEmbed tray, placed where the main window does not cover it."""
    return subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right",
                             "--widthtype", "pixel", "--width", "64",
                             "--heighttype", "pixel", "--height", "32",
                             "--SetDockType", "false", "--SetPartialStrut", "false"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def popup_menus(pid):
    return [w for w in xwindows.top_level_windows()
            if xwindows.is_viewable(w) and gui.window_pid(w) == pid and
            xwindows.window_type(w) == "_NET_WM_WINDOW_TYPE_POPUP_MENU"]


def scenario_xembed():
    """On an XEmbed tray: the icon embeds, a left click shows, a right click opens the menu."""
    trayer = start_trayer()
    wait_until(lambda: xwindows.windows_of_class("trayer"), what="trayer to start")
    program = Program()
    try:
        window = program.main_window()
        icon = wait_until(lambda: xwindows.windows_of_class("main-tray"),
                          what="the icon to embed")[0]
        x, y, width, height = gui.geometry(icon)
        centre = (x + width // 2, y + height // 2)

        gui.request_close(window)
        expect_hidden(window)
        # The middle button and the wheel (buttons 4 to 7) neither show nor open anything.
        for button in (2, 4, 5, 6, 7):
            xwindows.click(*centre, button=button)
        expect_unchanged(program, window, viewable=False)
        check(not popup_menus(program.process.pid), "no menu for the middle button or wheel")
        xwindows.click(*centre, button=1)
        expect_shown(window)
        check(not popup_menus(program.process.pid), "a left click opens no menu")

        gui.request_close(window)
        expect_hidden(window)
        xwindows.click(*centre, button=3)
        menu = wait_until(lambda: popup_menus(program.process.pid),
                          what="the menu to open")[0]
        expect_unchanged(program, window, viewable=False)

        # The first entry sits in the menu's upper half: "Show window".
        mx, my, mwidth, mheight = gui.geometry(menu)
        xwindows.click(mx + mwidth // 2, my + mheight // 4, button=1)
        expect_shown(window)

        xwindows.click(*centre, button=3)
        menu = wait_until(lambda: popup_menus(program.process.pid), what="the menu to open")[0]
        mx, my, mwidth, mheight = gui.geometry(menu)
        xwindows.click(mx + mwidth // 2, my + 3 * mheight // 4, button=1)
        check(program.wait_exit() == 0, "Quit ends with exit code 0")
    finally:
        program.stop()
        trayer.kill()
        trayer.wait(10)


SCENARIOS = {
    "panel-item": scenario_panel_item,
    "panel-locale": scenario_panel_locale,
    "panel-hostile": scenario_panel_hostile,
    "panel-restart": scenario_panel_restart,
    "no-tray": scenario_no_tray,
    "no-tray-locale": scenario_no_tray_locale,
    "xembed": scenario_xembed,
}


def main():
    name = sys.argv[1]
    SCENARIOS[name]()
    print("ok: " + name)


if __name__ == "__main__":
    main()
