"""The updater plug-in as the page reaches it through the bridge: its operations answer, refuse
bad arguments and unknown update handles, a check that cannot reach the endpoints rejects with
the reason, and the page may listen to the progress events. The sandbox sends the program's
https requests to a loopback port where nothing listens, so no real update server is asked;
the download, signature and install themselves are tested in tests/updater against a loopback
HTTPS server."""
import gui_support as g


def expect_error(answer, text):
    g.check("error" in answer, "expected the error %r, got %r" % (text, answer))
    g.check(text in answer["error"], "expected %r in %r" % (text, answer["error"]))


def test_updater_operations_answer_through_the_bridge(sandbox):
    with g.open_page(sandbox) as driver:
        g.check(driver.invoke("plugin:resources|close", {"rid": 99}) == {"ok": None},
                "closing an unknown handle answers null")
        expect_error(driver.invoke("plugin:updater|download_and_install", {"rid": 99}),
                     "no open update has the handle 99")
        expect_error(driver.invoke("plugin:updater|download_and_install", {"rid": "1"}),
                     '"rid" must be a whole number')
        expect_error(driver.invoke("plugin:resources|close", {}), '"rid" must be a whole number')
        for timeout in (-1, 0, "30000"):
            expect_error(driver.invoke("plugin:updater|check", {"timeout": timeout}),
                         '"timeout" must be a positive number of milliseconds')
        # Granted by the capability, but the page uses download_and_install only.
        expect_error(driver.invoke("plugin:updater|install"), "is not available")

        answer = driver.invoke("plugin:updater|check", {"timeout": 10000})
        expect_error(answer, "cannot check for updates: cannot download "
                             "https://download.talvora.dev/talvora/latest.json: ")
        g.check("/releases/latest/download/latest.json" in answer["error"],
                "the second endpoint was not asked: %r" % (answer,))
        g.check("127.0.0.1 port 9" in answer["error"],
                "the check did not go to the sandbox's loopback proxy: %r" % (answer,))

        listened = driver.execute_async("""
            const done = arguments[0];
            window.__TALVORA_IPC__.listen('updater://progress', () => {}).then(
                (stop) => { stop(); done('ok'); }, (error) => done(String(error)));""")
        g.check(listened == "ok", "listening to updater://progress: %r" % (listened,))
        g.check(driver.invoke("plugin:window|is_maximized") == {"ok": False},
                "the program stopped answering")


if __name__ == "__main__":
    g.main(test_updater_operations_answer_through_the_bridge)
