#!/usr/bin/env python3
"""Checks that talvora-ipc-host serves a built page's files exactly as they were built.

usage: page_serving_test.py PATH-TO-talvora-ipc-host
"""

import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_fixture import FixtureHome, Host  # noqa: E402

BINARY = None
# What a browser asks for; the page's files must come back the same whatever it offers.
ACCEPT = ("gzip, deflate, br", "br", "gzip", "identity", None)


def script_text(size):
    """Text that compresses well, like a bundled script, of about `size` bytes."""
    rng = random.Random(7)
    words = ["const", "value", "export", "function", "return", "cache", "render", "=>", "{", "}"]
    out, length = [], 0
    while length < size:
        out.append(rng.choice(words))
        length += len(out[-1]) + 1
    return " ".join(out).encode("utf-8")


class PageFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = FixtureHome()
        page = cls.fixture.root / "page"
        (page / "assets").mkdir(parents=True)
        cls.files = {
            "/index.html": (b"<!doctype html><title>page</title>" * 200, "text/html"),
            "/theme-init.js": (b"document.documentElement.dataset.theme = 'light';", "text/javascript"),
            "/assets/index-abc.js": (script_text(600_000), "text/javascript"),
            "/assets/index-abc.css": (b"body{margin:0}" * 500, "text/css"),
            "/logo.png": (bytes(range(256)) * 4, "image/png"),
            "/assets/empty.txt": (b"", "text/plain"),
        }
        for path, (body, _) in cls.files.items():
            (page / path.lstrip("/")).write_bytes(body)
        (cls.fixture.root / "secret.txt").write_bytes(b"outside the page")
        (page / "linked.txt").symlink_to(cls.fixture.root / "secret.txt")
        cls.page = page
        cls.host = Host(BINARY, cls.fixture, ["--page", str(page)])

    @classmethod
    def tearDownClass(cls):
        code = cls.host.stop()
        cls.fixture.remove()
        assert code == 0, "the host ended with %d" % code

    def get(self, path, accept):
        headers = {} if accept is None else {"Accept-Encoding": accept}
        return self.host.request("GET", path, headers=headers)

    def test_files_come_back_as_built_whatever_the_browser_accepts(self):
        for path, (body, kind) in self.files.items():
            for accept in ACCEPT:
                status, headers, served = self.get(path, accept)
                self.assertEqual(status, 200, (path, accept))
                self.assertNotIn("Content-Encoding", headers, (path, accept))
                self.assertEqual(served, body, (path, accept))
                self.assertTrue(headers.get("Content-Type", "").startswith(kind), (path, headers))

    def test_the_folder_is_read_once_at_start(self):
        # The host answers from memory: a file changed or added afterwards is not seen, which
        # also shows that nothing is read or encoded per request.
        (self.page / "theme-init.js").write_bytes(b"changed")
        (self.page / "added.js").write_bytes(b"new")
        self.assertEqual(self.get("/theme-init.js", "br")[2], self.files["/theme-init.js"][0])
        self.assertEqual(self.get("/added.js", None)[0], 404)

    def test_the_root_is_the_document_and_other_paths_are_not_found(self):
        self.assertEqual(self.get("/", "br")[2], self.files["/index.html"][0])
        for path in ("/missing.js", "/assets", "/assets/", "/../page/index.html", "/%2e%2e/home", "/linked.txt"):
            status, _, body = self.get(path, None)
            self.assertEqual(status, 404, path)
            self.assertEqual(body, b"", path)

    def test_head_gives_the_length_without_a_body(self):
        status, headers, body = self.host.request("HEAD", "/assets/index-abc.js")
        self.assertEqual(status, 200)
        self.assertEqual(int(headers["Content-Length"]), len(self.files["/assets/index-abc.js"][0]))
        self.assertEqual(body, b"")


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
