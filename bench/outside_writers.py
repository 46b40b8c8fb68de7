#!/usr/bin/env python3
"""An operator's writers against the plug-in while it records.

vexo-host records N symbols (1 unless given) every 100 ms with a commit
interval of 1 s in SQLite mode 1. Once every symbol has been recorded, each
writer in turn opens the database with Python's sqlite3 module as the manual
advises (a 3 s busy timeout, isolation_level=None), runs BEGIN IMMEDIATE,
writes one row into a table of its own and commits; the writers start at
random moments of the commit interval, a second or so apart. Prints, per
writer, whether BEGIN IMMEDIATE got the write lock and after how long, then
how many of the plug-in's readings were lost meanwhile, and last
"ratio: X": the writers that got the lock / the writers.

usage: outside_writers.py [--symbols N] [--writers N] [--timeout S]
                          [--load N] [--host PATH] [--plugin PATH]
  --load N starts N busy processes for the run, for a machine under load.
  The host and the plug-in default to those of build/ beside bench/.
"""

import argparse
import json
import multiprocessing
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INTERVAL_MS = 100


def scenario(symbols, seconds):
    names = ["S%04d" % i for i in range(symbols)]
    entry = {"interval": {"$timespan": "PT0.1S"}, "maxEntries": 1000000, "recordingEnabled": True,
             "rowLimit": 1000000}
    return {
        "configuration": {
            "commitInterval": {"$timespan": "PT1S"}, "mode": 1, "inMemory": False, "vacuumOnStartup": False,
            "enableBackup": False, "maxBackups": 2,
            "historizedSymbolList": {name: entry for name in names},
        },
        "symbols": [{"name": name, "domain": "PLC1", "value": {"generator": "counter", "start": 0, "step": 1}}
                    for name in names],
        "timeline": [{"run": "PT%dS" % seconds}],
    }


def burn():
    while True:
        pass


def recorded_symbols(path):
    """How many symbols have a raw record; 0 while the file cannot be read."""
    try:
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=1)
        try:
            return db.execute("SELECT COUNT(DISTINCT symbolid) FROM record WHERE filter = 0").fetchone()[0]
        finally:
            db.close()
    except sqlite3.Error:
        return 0


def one_writer(path, timeout, number):
    db = sqlite3.connect(path, timeout=timeout, isolation_level=None)
    start = time.monotonic()
    try:
        db.execute("BEGIN IMMEDIATE")
    except sqlite3.OperationalError as error:
        return False, time.monotonic() - start, str(error)
    waited = time.monotonic() - start
    db.execute("CREATE TABLE IF NOT EXISTS operator_notes (writer INTEGER, at REAL)")
    db.execute("INSERT INTO operator_notes VALUES (?, ?)", (number, time.time()))
    db.execute("COMMIT")
    db.close()
    return True, waited, ""


def readings_lost(path, symbols, first_ms, last_ms):
    """Readings of the window [first_ms, last_ms) read and never stored:
    each symbol's counter rises by one per read."""
    db = sqlite3.connect(path, timeout=30)
    rows = db.execute(
        "SELECT record.symbolid, COUNT(*), MIN(CAST(value.value AS INTEGER)), MAX(CAST(value.value AS INTEGER)) "
        "FROM record JOIN value ON value.id = record.valueid WHERE record.filter = 0 AND record.updated >= ? "
        "AND record.updated < ? GROUP BY record.symbolid", (first_ms, last_ms)).fetchall()
    db.close()
    return sum(high - low + 1 - count for _, count, low, high in rows)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--symbols", type=int, default=1)
    parser.add_argument("--writers", type=int, default=8)
    parser.add_argument("--timeout", type=float, default=3.0)
    parser.add_argument("--load", type=int, default=0)
    parser.add_argument("--host", default=os.path.join(ROOT, "build/VexoSrvExt/host/cli/vexo-host"))
    parser.add_argument("--plugin", default=os.path.join(ROOT, "build/Chronovault/libVexoChronovault.so"))
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="outside_writers_")
    scenario_path = os.path.join(work, "scenario.json")
    with open(scenario_path, "w") as out:
        json.dump(scenario(args.symbols, 600), out)
    database = os.path.join(work, "historize", "VexoChronovault.historize.db")
    burners = [multiprocessing.Process(target=burn, daemon=True) for _ in range(args.load)]
    for burner in burners:
        burner.start()
    host = subprocess.Popen([args.host, "--plugin", args.plugin, "--workdir", work, scenario_path],
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "log.txt"), "w"))
    got = 0
    try:
        deadline = time.monotonic() + 120
        while recorded_symbols(database) < args.symbols:
            if time.monotonic() > deadline or host.poll() is not None:
                sys.exit("the plug-in recorded no value of every symbol: see %s/log.txt" % work)
            time.sleep(0.5)
        time.sleep(2)
        print("%d symbols at %d ms, commitInterval 1 s, %d busy processes started" %
              (args.symbols, INTERVAL_MS, args.load))
        first_ms = int(time.time() * 1000)
        for number in range(1, args.writers + 1):
            time.sleep(random.uniform(0.3, 1.3))
            ok, waited, error = one_writer(database, args.timeout, number)
            got += ok
            print("  writer %d: %s after %.3f s %s" % (number, "got the lock" if ok else "refused", waited, error))
        last_ms = int(time.time() * 1000)
        load = os.getloadavg()[0]
        time.sleep(2)  # the readings of the window are committed
    finally:
        host.send_signal(signal.SIGTERM)
        host.wait()
        for burner in burners:
            burner.terminate()
    print("writers that got the lock: %d of %d (busy timeout %.1f s)" % (got, args.writers, args.timeout))
    print("readings lost meanwhile: %d" % readings_lost(database, args.symbols, first_ms, last_ms))
    print("load average (1 min) after the last writer: %.1f" % load)
    print("ratio: %.3f" % (got / args.writers))


if __name__ == "__main__":
    main()
