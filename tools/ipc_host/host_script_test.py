#!/usr/bin/env python3
"""Starts talvora-ipc-host on a fixture home and drives the commands over HTTP.

usage: host_script_test.py PATH-TO-talvora-ipc-host
"""

import json
import os
import pathlib
import sqlite3
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_fixture import CLAUDE_LINES, FixtureHome, Host, cache_write  # noqa: E402

BINARY = None


class CommandsOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = FixtureHome()
        text = "".join(json.dumps(line) + "\n" for line in CLAUDE_LINES)
        cls.claude = cls.fixture.add_log(".claude/projects/-work-demo/s-claude.jsonl", text)
        cls.codex = cls.fixture.add_log(".codex/sessions/2025/01/rollout-1.jsonl", '{"type":"x"}\n')
        cls.fixture.add_log(".claude/projects/-work-demo/readme.txt", "not a log")
        cls.secret = cls.fixture.root / "home" / "secret.jsonl"
        cls.secret.write_text("secret", encoding="utf-8")
        cls.page = cls.fixture.root / "page"
        (cls.page / "assets").mkdir(parents=True)
        (cls.page / "index.html").write_text("<!doctype html><title>page</title>", encoding="utf-8")
        (cls.page / "assets" / "app.js").write_text("export {};", encoding="utf-8")
        cls.host = Host(BINARY, cls.fixture, ["--page", str(cls.page)])

    @classmethod
    def tearDownClass(cls):
        code = cls.host.stop()
        cls.fixture.remove()
        assert code == 0, "the host ended with %d" % code

    def test_scan_round_trip(self):
        status, text, entries = self.host.invoke("list_log_files")
        self.assertEqual(status, 200)
        self.assertEqual([e["path"] for e in entries], sorted([self.claude, self.codex]))
        self.assertEqual([e["agent"] for e in entries], ["claude-code", "codex"])
        self.assertTrue(text.startswith('[{"agent":"claude-code","path":'), text)
        self.assertNotIn("witness", text)
        self.assertNotIn(" ", text.replace(self.fixture.root.as_posix(), ""))

        status, _, content = self.host.invoke("read_log_file", {"path": self.claude})
        self.assertEqual(status, 200)
        self.assertEqual(content, pathlib.Path(self.claude).read_text(encoding="utf-8"))

        writes = [
            cache_write(self.claude, "s-claude", "Refactor the parser",
                        [("user", "please refactor parseJsonFile"), ("assistant", "done")]),
            cache_write(self.codex, "s-codex", "", [("user", "unrelated words")]),
        ]
        status, text, count = self.host.invoke("cache_sessions", {"writes": writes})
        self.assertEqual((status, text), (200, "4"))

        status, text, snapshot = self.host.invoke("load_cache_snapshot")
        self.assertEqual(status, 200)
        self.assertTrue(text.startswith('{"summaries":[{"sourceKey":'), text)
        self.assertEqual(sorted(s["id"] for s in snapshot["summaries"]), ["s-claude", "s-codex"])
        self.assertEqual({s["sourceKey"] for s in snapshot["sources"]}, {self.claude, self.codex})
        self.assertEqual(list(snapshot["sources"][0]),
                         ["sourceKey", "sourceStamp", "parserVersion", "ok", "skippedLines", "updatedAt"])

        status, text, hits = self.host.invoke("search_messages", {"query": "parseJson", "limit": 5})
        self.assertEqual(status, 200)
        self.assertEqual(len(hits), 1, text)
        self.assertEqual(list(hits[0]),
                         ["sessionId", "messageId", "messageIndex", "score", "snippet", "title", "agent"])
        self.assertEqual((hits[0]["sessionId"], hits[0]["messageId"]), ("s-claude", "m0"))
        self.assertIn("<mark>", hits[0]["snippet"])
        self.assertIsInstance(hits[0]["score"], float)

        status, text, _ = self.host.invoke("prune_cache", {"keepSourceKeys": [self.claude]})
        self.assertEqual((status, text), (200, "1"))
        with sqlite3.connect(self.fixture.db_path()) as db:
            self.assertEqual(db.execute("SELECT count(*) FROM session_cache").fetchone()[0], 1)

    def test_write_export_and_tray(self):
        folder = self.fixture.root / "exports" / "deep"
        status, _, path = self.host.invoke(
            "write_export", {"dir": str(folder), "filename": "a.md", "content": "# A\n"})
        self.assertEqual((status, path), (200, str(folder / "a.md")))
        self.assertEqual((folder / "a.md").read_text(encoding="utf-8"), "# A\n")
        self.assertEqual(self.host.invoke("write_export", {"dir": " ", "filename": "a", "content": ""})[:2],
                         (500, '"invalid export folder"'))
        self.assertEqual(self.host.invoke("set_tray_locale", {"locale": "zh"})[:2], (200, "null"))

    def test_failures_and_refusals(self):
        status, _, error = self.host.invoke("read_log_file", {"path": str(self.secret)})
        self.assertEqual(status, 500)
        self.assertEqual(error, "refusing to read file outside the known agent log locations: " + str(self.secret))
        status, _, error = self.host.invoke("search_messages", {"query": "x", "limit": "100"})
        self.assertEqual(status, 500)
        self.assertTrue(error.startswith("invalid args `limit` for command `search_messages`: "), error)
        self.assertEqual(self.host.invoke("List_log_files")[:2], (404, '"command List_log_files not found"'))
        for body in ("[1]", "not json", '"text"'):
            status, _, error = self.host.invoke("list_log_files", raw_body=body)
            self.assertEqual(status, 400, body)
            self.assertIsInstance(error, str)

    def test_only_loopback_pages_may_call(self):
        preflight = {"Origin": "http://localhost:5173", "Access-Control-Request-Method": "POST",
                     "Access-Control-Request-Headers": "content-type"}
        status, headers, _ = self.host.request("OPTIONS", "/invoke/list_log_files", headers=preflight)
        self.assertEqual(status, 204)
        self.assertEqual(headers.get("Access-Control-Allow-Origin"), "http://localhost:5173")
        status, headers, body = self.host.request(
            "POST", "/invoke/list_log_files", b"{}", {"Origin": "http://127.0.0.1:4173"})
        self.assertEqual(status, 200)
        self.assertEqual(headers.get("Access-Control-Allow-Origin"), "http://127.0.0.1:4173")

        target = self.fixture.root / "evil-export"
        body = json.dumps({"dir": str(target), "filename": "x.md", "content": "x"}).encode()
        for origin in ("http://example.com", "http://127.0.0.1.example.com", "https://localhost", "null"):
            status, headers, _ = self.host.request("OPTIONS", "/invoke/write_export",
                                                   headers=dict(preflight, Origin=origin))
            self.assertEqual(status, 403, origin)
            self.assertNotIn("Access-Control-Allow-Origin", headers)
            status, _, _ = self.host.request("POST", "/invoke/write_export", body,
                                             {"Origin": origin, "Content-Type": "text/plain"})
            self.assertEqual(status, 403, origin)
        status, _, _ = self.host.request("POST", "/invoke/write_export", body, {"Host": "rebound.example:80"})
        self.assertEqual(status, 403)
        self.assertFalse(target.exists())

    def test_serves_the_page_inside_its_folder(self):
        status, headers, body = self.host.request("GET", "/")
        self.assertEqual((status, body), (200, b"<!doctype html><title>page</title>"))
        status, headers, body = self.host.request("GET", "/assets/app.js")
        self.assertEqual(status, 200)
        self.assertIn("javascript", headers.get("Content-Type", ""))
        for path in ("/../home/secret.jsonl", "/assets/../../home/secret.jsonl", "/%2e%2e/home/secret.jsonl"):
            status, _, body = self.host.request("GET", path)
            self.assertNotEqual(status, 200, path)
            self.assertNotIn(b"secret", body)


class ExportFolders(unittest.TestCase):
    def test_export_dir_permits_only_the_folders_given(self):
        fixture = FixtureHome()
        try:
            first, second = fixture.root / "first", fixture.root / "second"
            for folder in (first / "below", second):
                folder.mkdir(parents=True)
            (fixture.root / "link").symlink_to(second)
            host = Host(BINARY, fixture, ["--export-dir", str(first), "--export-dir", str(fixture.root / "link")])
            try:
                for folder in (first, second, fixture.root / "link"):
                    status, _, path = host.invoke("write_export", {"dir": str(folder), "filename": "a.md",
                                                                   "content": "# A\n"})
                    self.assertEqual((status, path), (200, str(folder / "a.md")))
                for folder in (first / "below", fixture.root / "elsewhere", fixture.root):
                    status, _, error = host.invoke("write_export", {"dir": str(folder), "filename": "x.md",
                                                                    "content": "x"})
                    self.assertEqual((status, error), (500, "refusing to export into a folder not chosen in "
                                                            "the folder dialog: " + str(folder)))
                self.assertFalse((fixture.root / "elsewhere").exists())
                self.assertEqual(sorted(p.name for p in fixture.root.rglob("x.md")), [])
            finally:
                self.assertEqual(host.stop(), 0)
        finally:
            fixture.remove()

    def test_export_dir_must_be_a_folder(self):
        fixture = FixtureHome()
        try:
            (fixture.root / "file").write_text("x", encoding="utf-8")
            for value in (str(fixture.root / "missing"), str(fixture.root / "file")):
                result = subprocess.run([BINARY, "--port", "0", "--export-dir", value],
                                        capture_output=True, text=True, timeout=30, env=fixture.env())
                self.assertEqual(result.returncode, 2, value)
                self.assertIn("not a folder: " + value, result.stderr)
        finally:
            fixture.remove()


class CommandLine(unittest.TestCase):
    def test_refuses_other_addresses(self):
        for address in ("0.0.0.0", "::", "192.168.1.2", "localhost"):
            result = subprocess.run([BINARY, "--host", address, "--port", "0"],
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 2, address)
            self.assertEqual(result.stdout, "")
            self.assertIn("refusing to listen on " + address, result.stderr)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
