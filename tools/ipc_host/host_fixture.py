"""A fixture home folder with agent logs, and a running talvora-ipc-host pointed at it.

Shared by the script test and the load benchmark. Standard library only.
"""

import http.client
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile

CLAUDE_LINES = [
    {"type": "user", "sessionId": "s-claude", "message": {"role": "user", "content": "please refactor parseJsonFile"}},
    {"type": "assistant", "sessionId": "s-claude", "message": {"role": "assistant", "content": "done"}},
]


class FixtureHome:
    """A temporary home with a few log files and an empty data folder."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="talvora-ipc-"))
        self.home = self.root / "home"
        self.xdg = self.root / "xdg"
        self.xdg.mkdir(parents=True)
        self.logs = []

    def add_log(self, relative, text):
        path = self.home / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
        self.logs.append(str(path))
        return str(path)

    def env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("USERPROFILE", "HOME", "XDG_DATA_HOME")}
        env["HOME"] = str(self.home)
        env["XDG_DATA_HOME"] = str(self.xdg)
        return env

    def db_path(self):
        return self.xdg / "dev.talvora.app" / "talvora.db"

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Host:
    """talvora-ipc-host running on a free port until stop()."""

    def __init__(self, binary, fixture, extra_args=()):
        self.process = subprocess.Popen(
            [binary, "--port", "0", *extra_args],
            env=fixture.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.fullmatch(r"listening on http://127\.0\.0\.1:(\d+)\n", line)
        if not match:
            self.process.kill()
            raise RuntimeError("unexpected first line %r: %s" % (line, self.process.stderr.read()))
        self.port = int(match.group(1))

    def connect(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)

    def request(self, method, path, body=None, headers=None, connection=None):
        """Returns (status, headers, body bytes)."""
        own = connection is None
        connection = connection or self.connect()
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            if own:
                connection.close()

    def invoke(self, command, args=None, connection=None, raw_body=None):
        """Returns (status, raw answer text, parsed answer)."""
        body = raw_body if raw_body is not None else json.dumps(args or {})
        status, _, data = self.request("POST", "/invoke/" + command, body.encode("utf-8"),
                                       {"Content-Type": "application/json"}, connection)
        text = data.decode("utf-8")
        return status, text, json.loads(text)

    def stop(self):
        """Stops the host with SIGTERM and returns its exit code."""
        self.process.terminate()
        try:
            code = self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        return code


def cache_write(source_key, session_id, title, messages):
    """A CacheWrite in the page's object form; messages are (role, text) pairs."""
    return {
        "sourceKey": source_key, "sourceStamp": "f:1:2", "parserVersion": 2, "ok": True,
        "session": {
            "sessionId": session_id, "agent": "claude-code", "title": title, "project": "demo",
            "cwd": "/work/demo", "startedAt": "2025-01-02T08:00:00.000Z",
            "updatedAt": "2025-01-02T09:00:00.000Z", "messageCount": len(messages),
            "userMessageCount": 1, "filePath": source_key,
        },
        "messages": [{"messageId": "m%d" % i, "messageIndex": i, "role": role, "text": text}
                     for i, (role, text) in enumerate(messages)],
    }
