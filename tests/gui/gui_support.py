"""Helpers for the tests of the real program under Xvfb with a private session bus.

Each test runs under run_under_xvfb.sh (its own X display and D-Bus session). The program gets a
fresh home, data, config and cache folder; nothing of the machine's own is read or written.
"""
import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

BIN = os.environ.get("TALVORA_BIN", "")
OUTPUT = os.environ.get("TALVORA_TEST_OUTPUT", os.path.join(tempfile.gettempdir(), "talvora-test-output"))
SOURCE_DIR = os.environ.get("TALVORA_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
UI_DIR = os.path.join(SOURCE_DIR, "ui")


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(probe, timeout=20.0, interval=0.1, what="condition"):
    """Polls `probe` until it returns a true value, which is returned; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


class Sandbox:
    """A temporary home for the program: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="talvora-gui-")
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.root, "data")
        self.config = os.path.join(self.root, "config")
        self.cache = os.path.join(self.root, "cache")
        for folder in (self.home, self.data, self.config, self.cache):
            os.makedirs(folder)
        self.opened_log = os.path.join(self.root, "opened.txt")

    def env(self):
        env = dict(os.environ)
        env.update(HOME=self.home, XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=self.config,
                   XDG_CACHE_HOME=self.cache, NO_AT_BRIDGE="1", GTK_A11Y="none")
        # The page checks for updates at every start; its requests must end on loopback, at a
        # port where nothing listens, instead of at the real update servers.
        env.update(https_proxy="http://127.0.0.1:9", HTTPS_PROXY="http://127.0.0.1:9",
                   no_proxy="", NO_PROXY="")
        return env

    def install_fake_browser(self):
        """Makes a script the system's handler of http, https, mailto and tel links: it writes
        each address it is given into opened_log."""
        script = os.path.join(self.root, "fake-browser")
        with open(script, "w") as out:
            out.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.opened_log)
        os.chmod(script, 0o755)
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps, exist_ok=True)
        schemes = ["x-scheme-handler/" + s for s in ("http", "https", "mailto", "tel")]
        with open(os.path.join(apps, "fake-browser.desktop"), "w") as out:
            out.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                      "Exec=%s %%u\nMimeType=%s;\nNoDisplay=true\n" % (script, ";".join(schemes)))
        with open(os.path.join(self.config, "mimeapps.list"), "w") as out:
            out.write("[Default Applications]\n")
            for scheme in schemes:
                out.write("%s=fake-browser.desktop\n" % scheme)

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as log:
            return [line.rstrip("\n") for line in log]

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def write_fixture_home(sandbox):
    """The page's fixture sessions in the sandbox's home; returns what to look for in them."""
    tsx = os.path.join(UI_DIR, "node_modules", ".bin", "tsx")
    out = subprocess.run([tsx, os.path.join(UI_DIR, "e2e", "write-fixture-home.ts"), sandbox.home],
                         cwd=UI_DIR, capture_output=True, text=True, timeout=60, check=True)
    return json.loads(out.stdout)


def start_program(sandbox, *args, env=None):
    return subprocess.Popen([BIN, *args], env=env or sandbox.env(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def stop(process, timeout=10):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# ---- X11 --------------------------------------------------------------------------------

def run(*command, check_ok=True):
    result = subprocess.run(command, capture_output=True, text=True, timeout=30)
    if check_ok and result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(command), result.stderr.strip()))
    return result.stdout


def visible_windows(title="Talvora"):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                            capture_output=True, text=True, timeout=10)
    return [int(line) for line in result.stdout.split()]


def window_pid(window):
    out = run("xprop", "-id", str(window), "_NET_WM_PID", check_ok=False)
    value = out.split("=", 1)[1].strip() if "=" in out else ""
    return int(value) if value.isdigit() else None


def process_alive(pid):
    """True while `pid` exists and is no zombie."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def map_state(window):
    """"IsViewable", "IsUnMapped", "IsUnviewable", or "" for a window that is gone."""
    for line in run("xwininfo", "-id", str(window), check_ok=False).splitlines():
        line = line.strip()
        if line.startswith("Map State:"):
            return line.split(":", 1)[1].strip()
    return ""


def geometry(window):
    """(x, y, width, height) of the window's X frame."""
    values = {}
    for line in run("xwininfo", "-id", str(window)).splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def xprop(window, *names):
    return run("xprop", "-id", str(window), *names)


def answer_dialog(dialog, title, key):
    """Presses `key` in the dialog window `dialog`, as the user would, and waits until no
    window titled `title` is shown."""
    wait_for(lambda: run("xdotool", "windowfocus", "--sync", str(dialog)) == "",
             what="focus on the dialog")
    run("xdotool", "key", "--clearmodifiers", key)
    wait_for(lambda: not visible_windows(title), what="the dialog to close")


def focused_window():
    """The X window that has the input focus (1 for PointerRoot, 0 for none)."""
    return int(run("xdotool", "getwindowfocus", "-f").strip())


def stacking():
    """The top-level windows, topmost first (xwininfo lists the root's children that way)."""
    return [int(line.split()[0], 16) for line in run("xwininfo", "-root", "-children").splitlines()
            if line.strip().startswith("0x")]


@contextlib.contextmanager
def covered(window):
    """Another program's window over all of `window`, holding the focus, as a window that the
    user brought to the front would; closed afterwards."""
    x, y, width, height = geometry(window)
    cover = subprocess.Popen(["xmessage", "-geometry", "%dx%d+%d+%d" % (width + 40, height + 40,
                                                                         max(x - 20, 0), max(y - 20, 0)),
                              "in front"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        (front,) = wait_for(lambda: visible_windows("xmessage"), what="the covering window")
        run("xdotool", "windowfocus", "--sync", str(front))
        wait_for(lambda: stacking().index(front) < stacking().index(window),
                 what="the covering window to be in front")
        yield front
    finally:
        cover.kill()
        cover.wait(10)


def expect_in_front_and_focused(window, other, timeout=10):
    """Waits until `window` is shown above `other` and has the focus."""
    def probe():
        order = stacking()
        return (map_state(window) == "IsViewable" and order.index(window) < order.index(other)
                and focused_window() == window)
    wait_for(probe, timeout=timeout, what="window %d in front of %d and focused" % (window, other))


def colours_shown(window):
    """How many colours the window shows now: a blank or unpainted window shows one or two."""
    shot = subprocess.run(["import", "-window", str(window), "png:-"], capture_output=True,
                          timeout=30)
    if shot.returncode != 0:
        return 0
    count = subprocess.run(["identify", "-format", "%k", "png:-"], input=shot.stdout,
                           capture_output=True, timeout=30)
    return int(count.stdout or b"0")


def wait_for_paint(window, timeout=20):
    """Waits until the page in `window` has painted text and pictures, not just a background."""
    wait_for(lambda: colours_shown(window) > 16, timeout=timeout, interval=0.25,
             what="the page to paint")


def screenshot(name):
    os.makedirs(OUTPUT, exist_ok=True)
    path = os.path.join(OUTPUT, name + ".png")
    run("import", "-window", "root", path)
    return path


# ---- WebDriver (WebKitWebDriver driving the program started with --automation) ----------

def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebDriver:
    """A minimal W3C WebDriver client over WebKitWebDriver, which starts the program itself."""

    def __init__(self, sandbox):
        self.port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port],
                                       env=sandbox.env(), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        wait_for(self._ready, timeout=20, what="WebKitWebDriver")
        answer = self._call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": BIN, "args": ["--automation"]}}}})
        self.session = answer["sessionId"]

    def _ready(self):
        try:
            return self._call("GET", "/status")["ready"]
        except (OSError, urllib.error.URLError):
            return False

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise Failure("WebDriver %s %s: %s" % (method, path, error.read().decode()))

    def execute(self, script, *args):
        """Runs `script` (a function body; `arguments` holds args) and returns its value."""
        return self._call("POST", "/session/%s/execute/sync" % self.session,
                          {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script`; its result is what it passes to arguments[arguments.length - 1]."""
        return self._call("POST", "/session/%s/execute/async" % self.session,
                          {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Calls the bridge from the page: {"ok": value} or {"error": text}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__TALVORA_IPC__.invoke(arguments[0], arguments[1]).then("
            "  (value) => done({ok: value}), (error) => done({error: error}));",
            command, args if args is not None else {})

    def choose_folder(self, folder, key, title="Export to"):
        """Opens the program's folder chooser on `folder` as the page does, answers it with
        `key` (Return selects the folder, Escape cancels) and returns the page's answer."""
        self.execute(
            "window.__chosen = undefined;"
            "window.__TALVORA_IPC__.invoke('plugin:dialog|open',"
            "    {directory: true, title: arguments[1], defaultPath: arguments[0]})"
            "  .then((path) => { window.__chosen = {ok: path}; },"
            "        (error) => { window.__chosen = {error: error}; });", folder, title)
        (dialog,) = wait_for(lambda: visible_windows(title), what="the chooser")
        answer_dialog(dialog, title, key)
        return wait_for(lambda: self.execute("return window.__chosen"), timeout=10,
                        what="the chooser's answer")

    def close_button_label(self):
        """The title bar's close button's name and title, or None before the bar is drawn."""
        return self.execute("const button = document.querySelector('header.titlebar .titlebar-close');"
                            "return button ? [button.getAttribute('aria-label'), button.title] : null;")

    def click(self, css):
        """Clicks the element that `css` selects, as the user would."""
        element = self._call("POST", "/session/%s/element" % self.session,
                             {"using": "css selector", "value": css})
        element_id = next(iter(element.values()))
        self._call("POST", "/session/%s/element/%s/click" % (self.session, element_id), {})

    def url(self):
        return self._call("GET", "/session/%s/url" % self.session)

    def close(self):
        """Ends the session and makes sure the program it started has ended too."""
        pids = [window_pid(window) for window in visible_windows()]
        try:
            self._call("DELETE", "/session/%s" % self.session)
        except Exception:
            pass
        stop(self.driver)
        for pid in filter(None, pids):
            try:
                wait_for(lambda: not process_alive(pid), timeout=10, what="the program to end")
            except Failure:
                os.kill(pid, signal.SIGKILL)


@contextlib.contextmanager
def open_page(sandbox):
    """The program started by WebKitWebDriver, once its page has loaded; ended afterwards."""
    driver = WebDriver(sandbox)
    try:
        wait_for(lambda: driver.execute("return document.readyState") == "complete",
                 what="the page to load")
        yield driver
    finally:
        driver.close()


# ---- Close requests, as a window manager's close button sends them ------------------------

def request_close(window):
    """Sends WM_DELETE_WINDOW to `window` (there is no window manager under Xvfb to do it)."""
    import ctypes
    import ctypes.util

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    check(display, "cannot open the X display")
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def main(*tests):
    """Runs each test function with a fresh sandbox; exits non-zero on the first failure."""
    import sys
    import traceback
    for test in tests:
        sandbox = Sandbox()
        started = time.monotonic()
        try:
            test(sandbox)
            print("ok   %s (%.1f s)" % (test.__name__, time.monotonic() - started), flush=True)
        except Exception:
            print("FAIL %s" % test.__name__, flush=True)
            traceback.print_exc()
            sys.exit(1)
        finally:
            sandbox.cleanup()
