"""The page's own title bar in the real program's frameless window: it is drawn at the top,
moves the window when dragged, and its close button closes the window like any close request
(hiding it while a tray exists). WebKitWebDriver drives the program started with --automation;
the pointer is moved with xdotool, as a user would move it."""
import os
import subprocess
import sys

import gui_support as g

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tray"))
import xwindows  # noqa: E402

BAR = """
const bar = document.querySelector('header.titlebar');
if (!bar) return null;
const box = (node) => { const r = node.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
const logo = bar.querySelector('.titlebar-brand img');
return {
  first: bar.parentElement.className === 'window-shell' && bar.parentElement.firstElementChild === bar,
  bar: box(bar), page: [innerWidth, innerHeight],
  area: box(document.querySelector('.window-shell > .app')),
  brand: bar.querySelector('.titlebar-brand').textContent,
  logo: logo.complete && logo.naturalWidth > 0,
  buttons: [...bar.querySelectorAll('button.titlebar-btn')].map(
      (b) => [b.getAttribute('aria-label'), b.title, box(b)]),
};
"""


def main_window():
    """The main window's X id; an XEmbed tray icon's own window bears the product name too."""
    def shown():
        return [window for window in g.visible_windows()
                if "main-tray" not in xwindows.window_class(window)]
    return g.wait_for(shown, what="the main window")[0]


def wait_for_bar(driver):
    return g.wait_for(lambda: driver.execute(BAR), what="the title bar")


def page_offset(window, driver):
    """Where the page's top left corner is inside the window's X frame."""
    _, _, width, height = g.geometry(window)
    inner_width, inner_height = driver.execute("return [innerWidth, innerHeight]")
    return (width - inner_width) // 2, (height - inner_height) // 2


def press_and_move(window, start, distance):
    """A primary press at `start` (page coordinates offset into the frame), a move by
    `distance` in small steps, and the release."""
    x, y, _, _ = g.geometry(window)
    g.run("xdotool", "mousemove", str(x + start[0]), str(y + start[1]))
    g.run("xdotool", "mousedown", "1")
    steps = 10
    for step in range(1, steps + 1):
        g.run("xdotool", "mousemove", str(x + start[0] + distance[0] * step // steps),
              str(y + start[1] + distance[1] * step // steps))
    g.run("xdotool", "mouseup", "1")


def click_at(window, point):
    x, y, _, _ = g.geometry(window)
    g.run("xdotool", "mousemove", str(x + point[0]), str(y + point[1]))
    g.run("xdotool", "click", "1")


def centre(rect, offset):
    x, y, width, height = rect
    return (offset[0] + int(x + width / 2), offset[1] + int(y + height / 2))


def test_bar_is_drawn_at_the_top_and_moves_the_window(sandbox):
    with g.open_page(sandbox) as driver:
        g.check("linux" in driver.execute("return navigator.userAgent").lower(), "user agent")
        bar = wait_for_bar(driver)
        width, height = bar["page"]
        g.check(bar["first"], "the bar is not the window shell's first child: %r" % bar)
        g.check(bar["bar"] == [0, 0, width, 36], "bar at %r" % (bar["bar"],))
        g.check(bar["area"] == [0, 36, width, height - 36], "application area at %r" % (bar["area"],))
        g.check(bar["brand"] == "Talvora" and bar["logo"], "brand %r" % (bar,))
        labels = [(label, title) for label, title, _ in bar["buttons"]]
        # There is no tray here, so closing ends the program, and the close button says so.
        g.check(labels == [("Minimize", "Minimize"), ("Maximize", "Maximize"),
                           ("Close and quit", "Close and quit")], repr(labels))
        g.check(all(box[2] == 46 and box[0] + 46 <= width for _, _, box in bar["buttons"]),
                repr(bar["buttons"]))
        g.check(bar["buttons"][2][2][0] + 46 == width, "close is not at the right edge")

        window = main_window()
        g.wait_for_paint(window)
        g.screenshot("title-bar")
        offset = page_offset(window, driver)
        before = g.geometry(window)
        # Dragging the empty middle of the bar moves the window with the pointer.
        press_and_move(window, (offset[0] + width // 2, offset[1] + 18), (120, 60))
        moved = g.wait_for(lambda: g.geometry(window)[:2] != before[:2] and g.geometry(window),
                           timeout=10, what="the window to move")
        g.check(abs(moved[0] - before[0] - 120) <= 20 and abs(moved[1] - before[1] - 60) <= 20,
                "moved from %r to %r" % (before, moved))
        g.check(moved[2:] == before[2:], "the drag resized the window")
        # A press that starts on a button never drags.
        press_and_move(window, centre(bar["buttons"][1][2], offset), (-200, 80))
        g.check(driver.execute("return document.readyState") == "complete", "page gone")
        g.check(g.geometry(window) == moved, "a press on a button moved the window")


THEME_BUTTON = """
const button = [...document.querySelectorAll('.toolbar button')]
    .find((element) => /^(◐|☀)/.test(element.textContent));
button.click();
return [document.documentElement.dataset.theme,
        getComputedStyle(document.querySelector('header.titlebar')).backgroundColor];
"""


def frame_colours(window):
    """The colours of the band that GTK draws around the page: the frame's left and right
    edges half-way down, and its bottom edge in the middle."""
    _, _, width, height = g.geometry(window)
    band_x, band_y = (width - 1280) // 2, (height - 820) // 2
    shot = subprocess.run(["import", "-window", str(window), "png:-"], capture_output=True,
                          timeout=30).stdout
    found = set()
    for crop in ("%dx1+0+%d" % (band_x, height // 2),
                 "%dx1+%d+%d" % (band_x, width - band_x, height // 2),
                 "1x%d+%d+%d" % (band_y, width // 2, height - band_y)):
        text = subprocess.run(["convert", "png:-", "-crop", crop, "+repage", "-depth", "8",
                               "txt:-"], input=shot, capture_output=True, timeout=30).stdout
        found.update(line.split()[2][:7].lower() for line in text.decode().splitlines()[1:])
    return found


def test_frame_takes_the_page_theme_without_a_compositor(sandbox):
    with g.open_page(sandbox) as driver:
        wait_for_bar(driver)
        window = main_window()
        g.wait_for_paint(window)
        _, _, width, height = g.geometry(window)
        g.check(driver.execute("return [innerWidth, innerHeight]") == [1280, 820] and
                (width, height) == (1290, 830), "no 5 px frame to resize by: %r" % ((width, height),))
        for theme, colour in (("dark", "#1e1e1f"), ("light", "#ffffff")):
            shown = driver.execute(THEME_BUTTON)
            g.check(shown == [theme, "rgb(%d, %d, %d)" % tuple(int(colour[i:i + 2], 16)
                                                            for i in (1, 3, 5))], repr(shown))
            g.wait_for(lambda: frame_colours(window) == {colour}, timeout=10,
                       what="the frame to turn %s (%s)" % (colour, frame_colours(window)))
            g.screenshot("frame-" + theme)


def test_close_button_without_a_tray_ends_the_program(sandbox):
    driver = g.WebDriver(sandbox)
    try:
        bar = wait_for_bar(driver)
        window = main_window()
        pid = g.window_pid(window)
        click_at(window, centre(bar["buttons"][2][2], page_offset(window, driver)))
        g.wait_for(lambda: not g.process_alive(pid), what="the program to end")
    finally:
        driver.close()


def test_close_button_hides_the_window_to_the_tray(sandbox):
    # Debian's XEmbed tray, placed where the main window does not cover it.
    trayer = g.subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right",
                                 "--widthtype", "pixel", "--width", "64",
                                 "--heighttype", "pixel", "--height", "32",
                                 "--SetDockType", "false", "--SetPartialStrut", "false"],
                                stdout=g.subprocess.DEVNULL, stderr=g.subprocess.DEVNULL)
    try:
        g.wait_for(lambda: xwindows.windows_of_class("trayer"), what="trayer to start")
        with g.open_page(sandbox) as driver:
            bar = wait_for_bar(driver)
            window = main_window()
            pid = g.window_pid(window)
            (icon,) = g.wait_for(lambda: xwindows.windows_of_class("main-tray"),
                                 what="the tray icon to embed")
            g.wait_for(lambda: driver.close_button_label() == ["Close to tray"] * 2,
                       what="the close button to say that it closes to the tray")
            click_at(window, centre(bar["buttons"][2][2], page_offset(window, driver)))
            g.wait_for(lambda: not xwindows.is_viewable(window), what="the window to hide")
            g.check(g.process_alive(pid), "the program ended")
            x, y, width, height = g.geometry(icon)
            g.run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2))
            g.run("xdotool", "click", "1")
            g.wait_for(lambda: xwindows.is_viewable(window), what="the tray to show the window")
            # The same page, with its one bar, came back.
            g.check(driver.execute("return document.querySelectorAll('header.titlebar').length")
                    == 1, "the title bar is gone")
    finally:
        trayer.kill()
        trayer.wait(10)


# Adds a link to the page, as rendered content would hold it, for a click as the user makes it.
ADD_LINK = """
document.getElementById('probe-link')?.remove();
const link = document.createElement('a');
link.id = 'probe-link'; link.textContent = 'link'; link.setAttribute('href', arguments[0]);
link.style = 'position:fixed;left:300px;top:300px;z-index:99999;padding:20px;background:#ff0';
document.body.appendChild(link);
"""


def test_links_open_in_the_system_browser_or_do_nothing(sandbox):
    sandbox.install_fake_browser()
    with g.open_page(sandbox) as driver:
        wait_for_bar(driver)
        driver.execute("window.__samePage = true;")
        for href, opened in [("  HTTPS://example.com/Caps  ", "HTTPS://example.com/Caps"),
                             ("mailto:someone@example.com", "mailto:someone@example.com"),
                             ("other.html", None), ("file:///etc/passwd", None),
                             ("#section", None)]:
            before = len(sandbox.opened())
            driver.execute(ADD_LINK, href)
            driver.click("#probe-link")
            if opened:
                g.wait_for(lambda: sandbox.opened()[before:] == [opened], timeout=10,
                           what="%s to reach the system browser" % href)
            # Answers come in order: a navigation the click started would have happened by now.
            g.check(driver.invoke("plugin:window|is_maximized") == {"ok": False}, "no answer")
            g.check(driver.execute("return window.__samePage === true"),
                    "%s navigated the view to %s" % (href, driver.url()))
        # Only an anchor of the page keeps the web view's own behaviour.
        g.check(driver.url() == "app://localhost/index.html#section", driver.url())
        g.check(sandbox.opened() == ["HTTPS://example.com/Caps", "mailto:someone@example.com"],
                repr(sandbox.opened()))


if __name__ == "__main__":
    g.main(test_bar_is_drawn_at_the_top_and_moves_the_window,
           test_frame_takes_the_page_theme_without_a_compositor,
           test_close_button_without_a_tray_ends_the_program,
           test_close_button_hides_the_window_to_the_tray,
           test_links_open_in_the_system_browser_or_do_nothing)
