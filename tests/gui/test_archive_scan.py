"""The interface's main road in the real program: started on a fixture home, it scans the
agents' logs with its parser workers and fills the archive; the same paths (first scan, search,
a cached second start) are then driven inside the real web view with WebKitWebDriver."""
import json
import os
import sqlite3
import subprocess
import time
import urllib.request

import gui_support as g

from gui_support import write_fixture_home


def archive_path(sandbox):
    return os.path.join(sandbox.data, "dev.talvora.app", "talvora.db")


def archive_rows(sandbox, query):
    path = archive_path(sandbox)
    if not os.path.exists(path):
        return []
    try:
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5) as db:
            return db.execute(query).fetchall()
    except sqlite3.Error:
        return []  # created but not yet written


def cached_titles(sandbox):
    return sorted(row[0] for row in archive_rows(sandbox, "SELECT title FROM session_cache"))


def search_archive(sandbox, query):
    """Runs search_messages through the command host on the sandbox's archive."""
    host_bin = os.environ.get("TALVORA_IPC_HOST",
                              os.path.join(os.path.dirname(g.BIN), "tools", "talvora-ipc-host"))
    host = subprocess.Popen([host_bin, "--port", "0"], env=sandbox.env(), stdout=subprocess.PIPE, text=True)
    try:
        url = host.stdout.readline().strip().rsplit(" ", 1)[-1]
        body = json.dumps({"query": query, "limit": 20}).encode()
        with urllib.request.urlopen(urllib.request.Request(url + "/invoke/search_messages", data=body,
                                                           method="POST"), timeout=30) as answer:
            return json.loads(answer.read())
    finally:
        g.stop(host)


def test_program_fills_the_archive_within_a_minute(sandbox):
    fixture = write_fixture_home(sandbox)
    program = g.start_program(sandbox)
    try:
        started = time.monotonic()
        g.wait_for(lambda: cached_titles(sandbox) == sorted(fixture["titles"]), timeout=60,
                   interval=0.5, what="the archive to hold the fixture's sessions")
        print("archive filled after %.1f s" % (time.monotonic() - started))
        time.sleep(2)  # let the window paint the list before the screenshot
        g.screenshot("program-first-scan")
        for query, title in ((fixture["toolPhrase"], "Speed up the tile renderer"),
                             (fixture["cjkWord"], fixture["titles"][1])):
            hits = search_archive(sandbox, query)
            g.check(any(hit["title"] == title and "<mark>" in hit["snippet"] for hit in hits),
                    "search for %s: %r" % (query, hits))
    finally:
        g.stop(program)


# Waits until the scan notice reads as finished and returns its text with the listed titles.
SCAN_RESULT = """
const done = arguments[arguments.length - 1];
const poll = () => {
  const notice = document.querySelector('.notice.real.closable');
  if (notice && notice.textContent.startsWith('Found')) {
    done([notice.textContent, [...document.querySelectorAll('.session-list .session-title')]
        .map((element) => element.textContent).sort()]);
  } else setTimeout(poll, 50);
};
poll();
"""

# Waits for a search hit on the session titled arguments[0]; returns its text and its marks.
HIT = """
const [title, done] = arguments;
const poll = () => {
  const hit = [...document.querySelectorAll('.search-hit')].find((item) => item.textContent.includes(title));
  if (hit) done([hit.textContent, hit.querySelectorAll('mark').length]);
  else setTimeout(poll, 50);
};
poll();
"""


def type_into(driver, selector, text):
    found = driver._call("POST", "/session/%s/element" % driver.session,
                         {"using": "css selector", "value": selector})
    element = next(iter(found.values()))
    driver._call("POST", "/session/%s/element/%s/clear" % (driver.session, element), {})
    driver._call("POST", "/session/%s/element/%s/value" % (driver.session, element), {"text": text})


def source_states(sandbox):
    return sorted(archive_rows(sandbox, "SELECT source_key, source_stamp, updated_at FROM source_state"))


def test_scan_search_and_cached_start_in_the_real_web_view(sandbox):
    fixture = write_fixture_home(sandbox)
    found = "Found %d sessions in %d files." % (len(fixture["titles"]), len(fixture["titles"]))
    driver = g.WebDriver(sandbox)
    try:
        notice, titles = driver.execute_async(SCAN_RESULT)
        g.check(notice.startswith(found), notice)
        g.check(titles == sorted(fixture["titles"]), "listed: %r" % (titles,))
        for query, expected in ((fixture["toolPhrase"], "Speed up the tile renderer"),
                                (fixture["cjkWord"], fixture["titles"][1])):
            type_into(driver, "input[aria-label='Search sessions']", query)
            text, marks = driver.execute_async(HIT, expected)
            g.check(marks > 0, "no highlighted match in the hit: " + text)
    finally:
        driver.close()

    # A second start shows the cached list and writes nothing back: every source is unchanged.
    states = source_states(sandbox)
    g.check(len(states) == len(fixture["titles"]), "source states: %r" % (states,))
    driver = g.WebDriver(sandbox)
    try:
        notice, titles = driver.execute_async(SCAN_RESULT)
        g.check(notice.startswith(found), notice)
        g.check(titles == sorted(fixture["titles"]), "listed on the second start: %r" % (titles,))
        g.check(source_states(sandbox) == states, "the second start parsed and wrote sources again")
    finally:
        driver.close()


if __name__ == "__main__":
    g.main(test_program_fills_the_archive_within_a_minute,
           test_scan_search_and_cached_start_in_the_real_web_view)
