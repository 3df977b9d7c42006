"""Drives the real program's page through WebKitWebDriver (W3C WebDriver over HTTP), so that a
test sends commands exactly as the page does: through the bridge object on window."""

import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PageSession:
    """Starts WebKitWebDriver, which starts `program --automation`, and opens a session."""

    def __init__(self, program, env, timeout=60.0):
        self.port = _free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait_for_driver(timeout)
        options = {"binary": os.path.abspath(program), "args": ["--automation"]}
        reply = self._request("POST", "/session", {
            "capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}},
            timeout=timeout)
        self.session = reply["sessionId"]

    def _wait_for_driver(self, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                self._request("GET", "/status", timeout=2)
                return
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.05)
        raise AssertionError("WebKitWebDriver did not start")

    def _request(self, method, path, body=None, timeout=30.0):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError("webdriver %s %s: %s" % (method, path, error.read().decode()))

    def run(self, script, *args):
        """Runs `script` in the page and returns what it returns."""
        return self._request("POST", "/session/%s/execute/sync" % self.session,
                             {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        """Runs `script` in the page; it settles by calling its last argument."""
        return self._request("POST", "/session/%s/execute/async" % self.session,
                             {"script": script, "args": list(args)})

    def invoke(self, command, args):
        """Calls a command through the page's bridge: {"ok": answer} or {"error": text}."""
        script = ("const [command, args, done] = arguments;"
                  "window.__TALVORA_IPC__.invoke(command, args).then("
                  "  (value) => done({ok: value === undefined ? null : value}),"
                  "  (error) => done({error: String(error && error.message || error)}));")
        return self.run_async(script, command, args)

    def close(self):
        try:
            self._request("DELETE", "/session/" + self.session, timeout=10)
        except Exception:
            pass
        self.driver.kill()
        self.driver.wait(10)
