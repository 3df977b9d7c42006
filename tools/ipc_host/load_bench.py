#!/usr/bin/env python3
"""Load on talvora-ipc-host: many clients at once, reads, searches and batches of writes.

Checks that every request is answered exactly once with the answer that belongs to it and
that the archive's row counts match what the answered writes stored; prints requests per
second and p50/p95 latency per command. With --check it prints no figures and exits 1 on
any fault (the small version runs as a test).

usage: load_bench.py --host-binary PATH [--requests 2000] [--clients 16] [--check]
"""

import argparse
import collections
import json
import os
import sqlite3
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_fixture import FixtureHome, Host, cache_write  # noqa: E402

WRITES_PER_BATCH = 5
MESSAGES_PER_WRITE = 3
LOG_FILES = 24
WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]


def make_plan(count, logs):
    """One request per index: (command, args). Writes carry keys unique to their request."""
    plan = []
    for n in range(count):
        slot = n % 20
        if slot < 8:
            plan.append(("read_log_file", {"path": logs[n % len(logs)]}))
        elif slot < 13:
            plan.append(("search_messages", {"query": WORDS[n % len(WORDS)], "limit": 50}))
        elif slot < 17:
            writes = [
                cache_write("/bench/%d/%d" % (n, j), "session-%d-%d" % (n, j), "Bench %s %d" % (WORDS[j], n),
                            [("user" if m == 0 else "assistant", "%s message %d of %d" % (WORDS[(n + m) % 8], m, n))
                             for m in range(MESSAGES_PER_WRITE)])
                for j in range(WRITES_PER_BATCH)]
            plan.append(("cache_sessions", {"writes": writes}))
        elif slot < 19:
            plan.append(("load_cache_snapshot", {}))
        else:
            plan.append(("list_log_files", {}))
    return plan


def run_clients(host, plan, clients):
    """Sends every request of the plan from `clients` threads; returns {index: [answers]}."""
    answers = collections.defaultdict(list)
    lock = threading.Lock()
    next_index = iter(range(len(plan)))

    def client():
        connection = host.connect()
        while True:
            with lock:
                n = next(next_index, None)
            if n is None:
                break
            command, args = plan[n]
            started = time.perf_counter()
            try:
                status, text, _ = host.invoke(command, args, connection=connection)
            except Exception as failure:  # a lost answer shows as a fault, not a crash
                status, text = -1, repr(failure)
                connection.close()
                connection = host.connect()
            elapsed = time.perf_counter() - started
            with lock:
                answers[n].append((status, text, elapsed))
        connection.close()

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return answers


def check(plan, answers, fixture, contents):
    """Returns a list of fault descriptions and the number of writes that were stored."""
    faults = []
    stored_writes = 0
    stored_rows = 0
    for n, (command, args) in enumerate(plan):
        got = answers.get(n, [])
        if len(got) != 1:
            faults.append("request %d (%s) answered %d times" % (n, command, len(got)))
            continue
        status, text, _ = got[0]
        if status != 200:
            faults.append("request %d (%s) failed with %d: %s" % (n, command, status, text[:200]))
            continue
        if command == "read_log_file" and json.loads(text) != contents[args["path"]]:
            faults.append("request %d read the wrong text" % n)
        if command == "cache_sessions":
            expected = WRITES_PER_BATCH * (1 + MESSAGES_PER_WRITE)
            if text != str(expected):
                faults.append("request %d stored %s rows, expected %d" % (n, text, expected))
            stored_writes += WRITES_PER_BATCH
            stored_rows += int(text)
    with sqlite3.connect(fixture.db_path()) as db:
        counts = {table: db.execute("SELECT count(*) FROM %s" % table).fetchone()[0]
                  for table in ("source_state", "session_cache", "messages")}
    expected_counts = {"source_state": stored_writes, "session_cache": stored_writes, "messages": stored_rows}
    if counts != expected_counts:
        faults.append("archive holds %s, the answered writes stored %s" % (counts, expected_counts))
    return faults


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def report(plan, answers, seconds, clients):
    print("%d requests from %d clients in %.2f s: %.0f requests/s"
          % (len(plan), clients, seconds, len(plan) / seconds))
    by_command = collections.defaultdict(list)
    failures = collections.Counter()
    for n, (command, _) in enumerate(plan):
        for status, _, elapsed in answers.get(n, []):
            by_command[command].append(elapsed * 1000)
            failures[command] += status != 200
    print("%-20s %7s %9s %9s %9s" % ("command", "count", "p50 ms", "p95 ms", "failed"))
    for command in sorted(by_command):
        times = by_command[command]
        print("%-20s %7d %9.2f %9.2f %9d" % (command, len(times), percentile(times, 0.5),
                                              percentile(times, 0.95), failures[command]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host-binary", required=True)
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--check", action="store_true", help="no figures; exit 1 on any fault")
    options = parser.parse_args()

    fixture = FixtureHome()
    host = None
    try:
        contents = {}
        logs = []
        for i in range(LOG_FILES):
            text = "".join(json.dumps({"line": k, "file": i, "text": "x" * (i * 40)}) + "\n" for k in range(50))
            path = fixture.add_log(".claude/projects/bench/log-%02d.jsonl" % i, text)
            contents[path] = text
            logs.append(path)
        plan = make_plan(options.requests, logs)
        host = Host(options.host_binary, fixture)
        started = time.perf_counter()
        answers = run_clients(host, plan, options.clients)
        seconds = time.perf_counter() - started
        faults = check(plan, answers, fixture, contents)
        if not options.check:
            report(plan, answers, seconds, options.clients)
        code = host.stop()
        host = None
        if code != 0:
            faults.append("the host ended with %d" % code)
        for fault in faults[:20]:
            print("FAULT:", fault)
        if faults:
            print("%d faults" % len(faults))
        return 1 if faults and options.check else 0
    finally:
        if host is not None:
            host.stop()
        fixture.remove()


if __name__ == "__main__":
    sys.exit(main())
