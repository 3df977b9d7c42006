"""The bridge between the page and the real program: commands, the shell's own operations and
their capability, bad input, events, navigation and the opener, the folder chooser and
restart. WebKitWebDriver drives the program started with --automation."""
import os
import subprocess

import gui_support as g

# Posts a raw value to the bridge's message handler, bypassing the bridge script.
POST_RAW = """
const done = arguments[arguments.length - 1];
window.webkit.messageHandlers.talvora.postMessage(arguments[0]).then(
    (value) => done({ok: value}), (error) => done({error: error.message}));
"""


def open_page(sandbox):
    sandbox.install_fake_browser()
    return g.open_page(sandbox)


def expect_error(answer, text):
    g.check("error" in answer, "expected the error %r, got %r" % (text, answer))
    g.check(text in answer["error"], "expected %r in %r" % (text, answer["error"]))


def still_answers(driver):
    g.check(driver.invoke("plugin:window|is_maximized") == {"ok": False},
            "the program stopped answering")


def test_commands_and_shell_operations_answer(sandbox):
    with open_page(sandbox) as driver:
        # The program's own commands reach the command layer: an empty home lists nothing.
        g.check(driver.invoke("list_log_files") == {"ok": []}, "list_log_files")
        g.check(driver.invoke("set_tray_locale", {"locale": "zh"}) == {"ok": None},
                "set_tray_locale")
        snapshot = driver.invoke("load_cache_snapshot")
        g.check(snapshot.get("ok") == {"summaries": [], "sources": []}, repr(snapshot))
        g.check(os.path.exists(os.path.join(sandbox.data, "dev.talvora.app", "talvora.db")),
                "the archive is not in the application data folder")
        expect_error(driver.invoke("search_messages", {"query": "x", "limit": "100"}), "limit")
        g.check(driver.invoke("plugin:window|is_maximized") == {"ok": False}, "is_maximized")
        # The title bar's operations run (without a window manager they change nothing here).
        for operation in ("minimize", "start_dragging", "toggle_maximize", "toggle_maximize"):
            answer = driver.invoke("plugin:window|" + operation)
            g.check(answer == {"ok": None}, "%s: %r" % (operation, answer))
        still_answers(driver)


def test_bad_input_is_refused_and_the_program_keeps_running(sandbox):
    with open_page(sandbox) as driver:
        refusal = "not allowed for window main: the capability does not grant it"
        expect_error(driver.invoke("plugin:window|set_size", {"width": 10}), refusal)
        expect_error(driver.invoke("plugin:shell|execute", {"program": "sh"}), refusal)
        expect_error(driver.invoke("plugin:nonsense|thing"), refusal)
        # Granted, but not something this shell has.
        expect_error(driver.invoke("plugin:menu|append"), "is not available")
        expect_error(driver.invoke("no_such_command"), "command no_such_command not found")
        expect_error(driver.invoke("List_log_files"), "command List_log_files not found")
        expect_error(driver.invoke("plugin:opener|open_url", {"url": 5}), "invalid arguments")
        expect_error(driver.invoke("plugin:event|listen", {"event": "moved"}), "unknown event")
        # The page may send the shell one event, the colour of the window's frame, and only
        # as a colour: no other text reaches the frame's style sheet.
        expect_error(driver.invoke("plugin:event|emit", {"event": "resized", "payload": "red"}),
                     "unknown event")
        for payload in (None, 5, "", "not a colour", "red; } * { background: blue",
                        "rgb(1, 2, 3) !important"):
            expect_error(driver.invoke("plugin:event|emit",
                                       {"event": "frame-colour", "payload": payload}),
                         '"payload" must be a CSS colour')
        g.check(driver.invoke("plugin:event|emit",
                              {"event": "frame-colour", "payload": "#1e1e1f"}) == {"ok": None},
                "a frame colour is refused")
        expect_error(driver.invoke("plugin:tray|get_by_id", {}), '"id" must be a string')
        for raw, reason in [(42, "not a string"), ("{", "not JSON"), ("[]", "not a JSON object"),
                            ('{"command": 1}', '"command" must be a string'),
                            ('{"command": "x", "args": []}', '"args" must be an object')]:
            expect_error(driver.execute_async(POST_RAW, raw), "malformed bridge message: " + reason)
        # The bridge object cannot be replaced or changed by the page.
        frozen = driver.execute(
            "const ipc = window.__TALVORA_IPC__; try { window.__TALVORA_IPC__ = 1; } catch (e) {}"
            "try { ipc.invoke = null; } catch (e) {}"
            "return [window.__TALVORA_IPC__ === ipc, typeof ipc.invoke, Object.isFrozen(ipc)]")
        g.check(frozen == [True, "function", True], "bridge object: %r" % (frozen,))
        still_answers(driver)


def test_resized_event_reaches_the_page(sandbox):
    with open_page(sandbox) as driver:
        driver.execute_async("""
            const done = arguments[0];
            window.__sizes = [];
            window.__TALVORA_IPC__.listen('resized', (size) => window.__sizes.push(size))
                .then((stop) => { window.__stopResized = stop; done(); });""")
        (window,) = g.wait_for(g.visible_windows, what="the main window")
        g.run("xdotool", "windowsize", "--sync", str(window), "1100", "700")
        sizes = g.wait_for(lambda: driver.execute("return window.__sizes"), timeout=10,
                           what="a resized event")
        g.check(all(set(size) == {"width", "height"} for size in sizes), repr(sizes))
        g.check(sizes[-1]["width"] < 1280, "resized payload %r" % (sizes,))
        driver.execute("window.__stopResized(); window.__sizes = [];")
        g.run("xdotool", "windowsize", "--sync", str(window), "1000", "650")
        g.check(driver.execute("return innerWidth") < 1100, "the window did not resize")
        still_answers(driver)  # answers come in order, so a late event would be here by now
        g.check(driver.execute("return window.__sizes") == [], "an event after unlisten")


def test_outside_navigation_goes_to_the_opener(sandbox):
    with open_page(sandbox) as driver:
        driver.execute("location.href = 'https://example.com/from-navigation';")
        g.wait_for(lambda: "https://example.com/from-navigation" in sandbox.opened(),
                   what="the navigation to reach the opener")
        driver.execute(
            "const link = document.createElement('a'); link.id = 'outside'; link.textContent = 'x';"
            "link.href = 'mailto:someone@example.com'; link.target = '_blank';"
            "link.style = 'position:fixed;left:10px;top:10px;z-index:99999;padding:20px';"
            "document.body.appendChild(link);"
            # The page's own click handling is not what is tested here.
            "document.addEventListener('click', (e) => e.stopImmediatePropagation(), true);")
        driver.click("#outside")
        g.wait_for(lambda: "mailto:someone@example.com" in sandbox.opened(),
                   what="the new window to reach the opener")
        g.check(driver.invoke("plugin:opener|open_url", {"url": "HTTPS://example.org/x"}) ==
                {"ok": None}, "open_url")
        g.wait_for(lambda: "HTTPS://example.org/x" in sandbox.opened(), what="open_url")
        expect_error(driver.invoke("plugin:opener|open_url", {"url": "file:///etc/passwd"}),
                     "refusing to open file:///etc/passwd")
        driver.execute("location.href = 'file:///etc/passwd';")
        still_answers(driver)
        g.check(driver.url() == "app://localhost/index.html", "the view left the page: " + driver.url())
        g.check(all(not line.startswith("file:") for line in sandbox.opened()), sandbox.opened())
        g.check(driver.execute("return typeof window.__TALVORA_IPC__") == "object", "page replaced")


def test_bridge_answers_only_the_app_page(sandbox):
    with open_page(sandbox) as driver:
        # A blank page is the one other place the view may show; the engine still offers the
        # message handler there, but the shell refuses every call from it, a valid one included.
        driver.execute("location.href = 'about:blank';")
        g.wait_for(lambda: driver.url() == "about:blank", what="the blank page")
        g.check(driver.execute("return typeof window.__TALVORA_IPC__") == "undefined",
                "the bridge object was injected into a page outside the app scheme")
        for message in ('{"command": "plugin:window|is_maximized"}',
                        '{"command": "list_log_files"}'):
            expect_error(driver.execute_async(POST_RAW, message),
                         "refused: the bridge answers only the application's own page")
        driver.execute("location.href = 'app://localhost/index.html';")
        g.wait_for(lambda: driver.execute("return document.readyState") == "complete" and
                   driver.execute("return typeof window.__TALVORA_IPC__") == "object",
                   what="the app page again")
        still_answers(driver)


def test_folder_chooser_answers_the_chosen_folder_or_null(sandbox):
    target = os.path.join(sandbox.home, "exports")
    os.makedirs(target)
    with open_page(sandbox) as driver:
        for key, expected in (("Escape", None), ("Return", target)):
            # The chooser opens on the given folder; Return selects it, Escape cancels.
            chosen = driver.choose_folder(target, key)
            g.check(chosen == {"ok": expected}, "%s: %r" % (key, chosen))
        still_answers(driver)


def test_restart_starts_the_program_again(sandbox):
    with open_page(sandbox) as driver:
        (window,) = g.wait_for(g.visible_windows, what="the main window")
        first_pid = g.window_pid(window)
        try:
            driver.execute("window.__TALVORA_IPC__.invoke('plugin:process|restart');")
        except g.Failure:
            pass  # the driver may lose the program before the script's own answer arrives

        def new_program():
            pids = [g.window_pid(candidate) for candidate in g.visible_windows()]
            return next((pid for pid in pids if pid and pid != first_pid), None)
        second_pid = g.wait_for(new_program, timeout=30, what="the restarted program's window")
        g.wait_for(lambda: not g.process_alive(first_pid), timeout=15,
                   what="the old process to end")
        os.kill(second_pid, 15)
        g.wait_for(lambda: not g.process_alive(second_pid), timeout=15,
                   what="the restarted program to end")


if __name__ == "__main__":
    g.main(test_commands_and_shell_operations_answer,
           test_bad_input_is_refused_and_the_program_keeps_running,
           test_resized_event_reaches_the_page,
           test_outside_navigation_goes_to_the_opener,
           test_bridge_answers_only_the_app_page,
           test_folder_chooser_answers_the_chosen_folder_or_null,
           test_restart_starts_the_program_again)
