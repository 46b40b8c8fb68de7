#!/usr/bin/env python3
"""A full disk through vexo-host: what the database lacks against what the log says it cost.

30 counters read every 0.1 s (mode 1, commitInterval 0.5 s, maxEntries
100000) record for 16 s into a 2 MB tmpfs. A filler file takes every free
byte of it 4 s into the run and goes 7 s later. Afterwards the script
counts, per symbol, the readings its first and last raw rows span at 0.1 s
less its raw rows (what the database lacks), and sums the last figure of
the MSG_COMMIT_RECOVERED lines (what the log says the outage cost). It also
shows how often MSG_COMMIT_FAILED and each symbol's MSG_HISTORIZE_FAILED
came, and when the first MSG_COMMIT_RECOVERED came against the filler's
removal.

Needs root (it mounts a tmpfs), so CTest does not run it. From the
repository root, after a build:

    sudo python3 Chronovault/tests/full_disk_run.py [--runs N] [--build build]

Exit status 0 when every run's recovered count is within 0.8 to 1.25 of what
the database lacks, each symbol's MSG_HISTORIZE_FAILED came at most once and
no MSG_COMMIT_RECOVERED came before the filler went; 1 otherwise.
"""

import argparse
import collections
import errno
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time

SYMBOLS = 30
INTERVAL_MS = 100
RUN_S = 16
FILL_AT_S = 4.0
FREE_AFTER_S = 7.0


def scenario():
    entry = {"interval": {"$timespan": "PT0.1S"}, "maxEntries": 100000, "recordingEnabled": True,
             "rowLimit": 100000}
    return {
        "domain": "VexoChronovault",
        "configuration": {
            "commitInterval": {"$timespan": "PT0.5S"}, "mode": 1, "inMemory": False,
            "vacuumOnStartup": False, "enableBackup": False, "maxBackups": 3,
            "historizedSymbolList": {f"C{i}": entry for i in range(SYMBOLS)},
        },
        "symbols": [{"name": f"C{i}", "domain": "PLC1", "value": {"generator": "counter", "start": 0, "step": 1}}
                    for i in range(SYMBOLS)],
        "timeline": [{"run": f"PT{RUN_S}S"}],
    }


def fill(path):
    """Writes zeros into `path` until the file system has no room left."""
    chunk = b"\0" * 4096
    with open(path, "wb", buffering=0) as out:
        while True:
            try:
                out.write(chunk)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
                return


def lacking(database):
    """Per symbol, the readings its raw rows span at the interval less the rows there."""
    db = sqlite3.connect(database)
    try:
        rows = db.execute("SELECT s.symbol, MIN(r.updated), MAX(r.updated), COUNT(*) FROM record r "
                          "JOIN symboldata s ON s.rowid = r.symbolid WHERE r.filter = 0 "
                          "GROUP BY r.symbolid").fetchall()
    finally:
        db.close()
    return {symbol: round((last - first) / INTERVAL_MS) + 1 - count for symbol, first, last, count in rows}


def clock_s(line):
    hours, minutes, seconds = line.split()[0].split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def one_run(host, plugin, scratch):
    mount = tempfile.mkdtemp(prefix="full-disk-", dir=scratch)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", mount], check=True)
    try:
        scenario_file = os.path.join(scratch, "scenario.json")
        with open(scenario_file, "w") as out:
            json.dump(scenario(), out)
        log_file = os.path.join(scratch, "stderr.log")
        with open(log_file, "w") as log, open(os.devnull, "w") as quiet:
            started = time.time()
            host_process = subprocess.Popen([host, "--plugin", plugin, "--workdir", mount, scenario_file],
                                            stdout=quiet, stderr=log)
            time.sleep(FILL_AT_S)
            filler = os.path.join(mount, "filler")
            fill(filler)
            filled = time.time()
            time.sleep(FREE_AFTER_S)
            os.remove(filler)
            freed = time.time()
            host_process.wait()
        lack = lacking(os.path.join(mount, "historize", "VexoChronovault.historize.db"))
        with open(log_file) as log:
            lines = log.read().splitlines()
    finally:
        subprocess.run(["umount", mount], check=False)
        os.rmdir(mount)
    return started, filled, freed, lack, lines


def report(started, filled, freed, lack, lines):
    day = started - started % 86400
    recovered = [line for line in lines if " MSG_COMMIT_RECOVERED " in line]
    counted = sum(int(line.split()[-1]) for line in recovered)
    failed = [line for line in lines if " MSG_COMMIT_FAILED " in line]
    per_symbol = collections.Counter(re.search(r"MSG_HISTORIZE_FAILED(?: \[\S+\])? (\S+)", line).group(1)
                                     for line in lines if " MSG_HISTORIZE_FAILED " in line)
    lacks = sum(lack.values())
    print(f"filled at {filled - started:.1f} s, freed at {freed - started:.1f} s")
    for line in sorted(failed + recovered, key=clock_s):
        print(f"  {clock_s(line) - (freed - day):+.2f} s from the freeing: {line}")
    print(f"database lacks {lacks} readings; MSG_COMMIT_RECOVERED counts {counted}"
          f" ({counted / lacks:.3f} of it)" if lacks else f"database lacks 0; recovered counts {counted}")
    print(f"MSG_COMMIT_FAILED lines {len(failed)}; symbols with MSG_HISTORIZE_FAILED: {len(per_symbol)},"
          f" more than once: {sorted(s for s, n in per_symbol.items() if n > 1)}")
    early = [line for line in recovered if clock_s(line) < freed - day]
    within = counted == lacks == 0 or (lacks > 0 and 0.8 <= counted / lacks <= 1.25)
    return within and not early and all(n <= 1 for n in per_symbol.values())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--plugin", help="the plug-in to load (default: the build's)")
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    host = os.path.abspath(os.path.join(args.build, "VexoSrvExt/host/cli/vexo-host"))
    plugin = os.path.abspath(args.plugin or os.path.join(args.build, "Chronovault/libVexoChronovault.so"))
    good = True
    with tempfile.TemporaryDirectory(prefix="full-disk-run-") as scratch:
        for run in range(args.runs):
            print(f"run {run + 1}")
            good = report(*one_run(host, plugin, scratch)) and good
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
