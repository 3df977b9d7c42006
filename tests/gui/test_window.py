"""The real program's window, single instance and data folders, under Xvfb and a private bus."""
import os
import subprocess
import time

import gui_support as g


def wait_for_window(process, count=1):
    def probe():
        if process.poll() is not None:
            raise g.Failure("the program ended with %s: %s" % (process.returncode,
                                                                process.stderr.read()))
        windows = g.visible_windows()
        return windows if len(windows) >= count else None
    return g.wait_for(probe, timeout=30, what="the main window")


def second_launch(sandbox, *args, env=None):
    """A later launch: it must hand over and end with exit code 0 by itself."""
    started = time.monotonic()
    result = subprocess.run([g.BIN, *args], env=env or sandbox.env(), capture_output=True,
                            text=True, timeout=30)
    g.check(result.returncode == 0, "second launch exited %d: %s" % (result.returncode,
                                                                     result.stderr))
    return time.monotonic() - started


def test_window_has_its_title_size_and_no_system_title_bar(sandbox):
    program = g.start_program(sandbox)
    try:
        (window,) = wait_for_window(program)
        # Focused at creation by the program itself: there is no window manager here to do it.
        g.wait_for(lambda: g.focused_window() == window, timeout=10,
                   what="the new window to have the focus")
        props = g.xprop(window, "WM_NAME", "_NET_WM_NAME", "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS")
        g.check('WM_NAME(STRING) = "Talvora"' in props, props)
        g.check('_NET_WM_NAME(UTF8_STRING) = "Talvora"' in props, props)
        g.check("program specified minimum size: 900 by 600" in props, props)
        g.check("maximum size" not in props, props)
        # Motif hints with the decorations flag set and no decorations: no system title bar.
        g.check("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0" in props, props)
        _, _, width, height = g.geometry(window)
        # The frame holds the 1280 x 820 page plus the thin border that the edges resize by.
        g.check(1280 <= width <= 1300 and 820 <= height <= 840, "frame %dx%d" % (width, height))
        g.wait_for(lambda: os.path.isdir(os.path.join(sandbox.data, "dev.talvora.app", "webview")),
                   what="the web view's data folder under the application data folder")
        g.wait_for_paint(window)
        g.screenshot("shell-window")
        # Nothing of the engine's own lands in the default places.
        for stray in (os.path.join(sandbox.data, "talvora"), os.path.join(sandbox.cache, "talvora"),
                      os.path.join(sandbox.home, ".local"), os.path.join(sandbox.home, ".cache")):
            g.check(not os.path.exists(stray), "unexpected " + stray)
    finally:
        g.stop(program)


def test_second_launch_hands_over_and_brings_the_window_back(sandbox):
    program = g.start_program(sandbox)
    try:
        (window,) = wait_for_window(program)
        second_launch(sandbox)
        second_launch(sandbox, "--flag", "some-file.jsonl")  # arguments are handed over, unused
        g.check(g.visible_windows() == [window], "a second window appeared")
        # Shown but behind another program's window: a launch brings it to the front.
        with g.covered(window) as front:
            second_launch(sandbox)
            g.expect_in_front_and_focused(window, front)
        # Hide it behind GTK's back, as a minimised or hidden window is; a launch shows it again.
        g.run("xdotool", "windowunmap", "--sync", str(window))
        g.check(g.map_state(window) == "IsUnMapped", "the window did not go")
        second_launch(sandbox)
        g.wait_for(lambda: g.map_state(window) == "IsViewable", timeout=10,
                   what="the window to come back")
        focused = int(g.run("xdotool", "getwindowfocus", "-f").strip())
        g.check(focused == window, "focus is on %d, not the window %d" % (focused, window))
        g.check(program.poll() is None, "the first instance ended")
    finally:
        g.stop(program)


def test_closing_the_window_without_a_tray_ends_the_program_with_code_0(sandbox):
    program = g.start_program(sandbox)
    (window,) = wait_for_window(program)
    g.request_close(window)
    try:
        code = program.wait(timeout=20)
    except subprocess.TimeoutExpired:
        g.stop(program)
        raise g.Failure("the program kept running after its last window closed")
    g.check(code == 0, "exit code %d: %s" % (code, program.stderr.read()))


def test_starts_without_a_session_bus(sandbox):
    env = sandbox.env()
    # A bus address that leads nowhere; GLib then neither finds nor starts a bus.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(sandbox.root, "no-bus")
    first = g.start_program(sandbox, env=env)
    second = None
    try:
        wait_for_window(first)
        # Without a bus there is no single instance: the next launch starts a program of its own.
        second = g.start_program(sandbox, env=env)
        wait_for_window(second, count=2)
    finally:
        g.stop(first)
        if second:
            g.stop(second)


# A session bus that is there but refuses the program its single-instance name.
REFUSING_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <deny own="dev.talvora.app"/>
  </policy>
</busconfig>
"""


def test_starts_when_the_bus_refuses_its_name(sandbox):
    config = os.path.join(sandbox.root, "bus.conf")
    with open(config, "w") as out:
        out.write(REFUSING_BUS % sandbox.root)
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                            "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    first = second = None
    try:
        env = sandbox.env()
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        # Each launch runs as a lone instance, as without any bus.
        first = g.start_program(sandbox, env=env)
        wait_for_window(first)
        second = g.start_program(sandbox, env=env)
        wait_for_window(second, count=2)
    finally:
        for program in (first, second):
            if program:
                g.stop(program)
        bus.kill()
        bus.wait(10)


def test_without_a_display_start_up_fails_with_code_101(sandbox):
    env = sandbox.env()
    env["DISPLAY"] = ":4242"  # no X server answers there
    env.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([g.BIN], env=env, capture_output=True, text=True, timeout=30)
    g.check(result.returncode == 101, "exit code %d" % result.returncode)
    g.check("error while building Talvora: cannot open the display :4242" in result.stderr,
            result.stderr)


if __name__ == "__main__":
    g.main(test_window_has_its_title_size_and_no_system_title_bar,
           test_second_launch_hands_over_and_brings_the_window_back,
           test_closing_the_window_without_a_tray_ends_the_program_with_code_0,
           test_starts_without_a_session_bus,
           test_starts_when_the_bus_refuses_its_name,
           test_without_a_display_start_up_fails_with_code_101)
