#!/usr/bin/env python3
"""Independent model of one trend-line axis, used to cross-check the reply.

It reads the fixture database with plain SELECTs and does the level choice,
the window filtering, the bucket reduction and the neighbour points in Python,
so that it shares no SQL and no arithmetic with the code under test.

usage: trend_model.py DB SYMBOL [STRUCTURE_ID] < CASES
Each line of CASES is "START END WIDTH ROW_LIMIT"; START and END are
milliseconds, or "First"/"Latest". For each case it prints one line per
point, "x=<ms> y=<value>" or "x=<ms> error=<code>", followed by
" flags=Start" or " flags=Stop" when the row is flagged, or the line
"UNABLE_TO_OPTIMIZE" when no level fits the row limit; then a line "--".
"""
import sqlite3
import sys

LEVELS = [("DAY", (10, 11)), ("HOUR", (7, 8)), ("MINUTE", (4, 5)),
          ("SECOND", (1, 2)), ("RAW_DATA", (0,))]
FLAG_NAMES = {1: "Start", 2: "Stop"}


def load(db, symbol, structure_id):
    con = sqlite3.connect(db)
    ids = [r for r in con.execute("SELECT rowid, symbol, archived FROM symboldata")
           if r[1] == symbol]
    symbol_id = max(ids, key=lambda r: r[2])[0] if ids else 0
    records = [r for r in con.execute(
        "SELECT id, valueid, symbolid, updated, filter, archived FROM record")
        if r[2] == symbol_id]
    archive = max(records, key=lambda r: r[3])[5] if records else 0
    values = {}
    root_flags = {}
    for vid, value, structureid, result, root, flag in con.execute(
            "SELECT id, value, structureid, result, root_valueid, flag FROM value"):
        root_flags[vid] = flag
        if structure_id is None:
            values[vid] = (value, result, flag)
        elif structureid == structure_id:
            values[root] = (value, result, flag)
    if structure_id is not None:
        # A member shows Stop where its root row does (the shutdown flags
        # only the root), and its own flag otherwise.
        values = {root: (value, result, 2 if root_flags.get(root) == 2 else flag)
                  for root, (value, result, flag) in values.items()}
    rows = []
    for _, valueid, _, updated, filt, archived in records:
        if archived != archive:
            continue
        if valueid in values:
            value, result, flag = values[valueid]
        elif structure_id is not None:
            continue  # the sub-symbol has no row in this value tree
        else:
            value, result, flag = None, None, None
        rows.append({"t": updated, "filter": filt, "v": as_real(value),
                     "result": result or 0, "flag": flag or 0})
    rows.sort(key=lambda r: r["t"])
    return rows


def as_real(value):
    if value is None:
        return 0.0
    try:
        return float(value)
    except (TypeError, ValueError):
        return 0.0


def window(rows, start, end):
    first = min((r["t"] for r in rows), default=0)
    latest = max((r["t"] for r in rows), default=0)
    s = first if start == "First" else int(start)
    e = latest if end == "Latest" else int(end)
    return s, e


def choose_level(rows, s, e, width, row_limit):
    best, best_count = "DAY", 0
    for name, codes in LEVELS:
        level_rows = [r for r in rows if r["filter"] in codes and s <= r["t"] <= e]
        c = len(level_rows)
        if c > row_limit and name != "DAY":
            if best_count == 0:
                return None, []
            return best, [r for r in rows if r["filter"] in dict(LEVELS)[best]
                          and s <= r["t"] <= e]
        if c >= width and name != "RAW_DATA":
            return name, level_rows
        if name == "RAW_DATA":
            return name, level_rows
        if c > best_count:
            best, best_count = name, c
    raise AssertionError("unreachable")


def point(r):
    text = "x=%d " % r["t"]
    text += ("error=%d" % r["result"]) if r["result"] else ("y=%.17g" % r["v"])
    if r["flag"] in FLAG_NAMES:
        text += " flags=" + FLAG_NAMES[r["flag"]]
    return text


def reduce_rows(rows, width):
    """At most the extremes of each bucket; a flagged row ends its bucket and
    is kept as its own point; an error row stands for the bucket's data."""
    n = len(rows)
    half = max(width // 2, 1)
    bucket = n // half
    out, i = [], 0
    while i < n:
        taken = rows[i:i + bucket + 1]
        for k, r in enumerate(taken):
            if r["flag"]:
                taken = taken[:k + 1]
                break
        i += len(taken)
        flagged = taken[-1] if taken[-1]["flag"] else None
        plain = taken[:-1] if flagged else taken
        errors = [r for r in plain if r["result"]]
        if errors:
            out.append(point(errors[-1]))
        else:
            data = [r for r in plain if not r["result"]]
            if data:
                lo = hi = None
                for r in data:
                    if lo is None or r["v"] <= lo["v"]:
                        lo = r
                    if hi is None or r["v"] >= hi["v"]:
                        hi = r
                if lo is hi:
                    out.append(point(lo))
                elif lo["t"] < hi["t"]:
                    out += [point(lo), point(hi)]
                else:
                    out += [point(hi), point(lo)]
        if flagged:
            out.append(point(flagged))
    return out


def without_repeats(points):
    """A reading (time and value or error) right after the same reading is
    dropped; a flag it carries that the kept point lacks moves onto it."""
    out = []
    for p in points:
        reading, _, flag = p.partition(" flags=")
        if out:
            last_reading, _, last_flag = out[-1].partition(" flags=")
            if reading == last_reading and (not flag or not last_flag or flag == last_flag):
                if flag and not last_flag:
                    out[-1] = p
                continue
        out.append(p)
    return out


def answer(rows, start, end, width, row_limit):
    s, e = window(rows, start, end)
    level, level_rows = choose_level(rows, s, e, width, row_limit)
    if level is None:
        return ["UNABLE_TO_OPTIMIZE"]
    raw = [r for r in rows if r["filter"] == 0]
    out = []
    if level_rows and start != "First":
        before = [r for r in raw if r["t"] < s]
        if before:
            out.append(point(before[-1]))
    if level_rows:
        n = len(level_rows)
        if width != 0 and (width & 0xFFFFFFFFFFFFFFFF) < n:
            out += reduce_rows(level_rows, width)
        else:
            out += [point(r) for r in level_rows]
        if end != "Latest":
            after = [r for r in raw if r["t"] > e]
            if after:
                out.append(point(after[0]))
    return without_repeats(out)


def main():
    db, symbol = sys.argv[1:3]
    structure_id = int(sys.argv[3]) if len(sys.argv) > 3 else None
    rows = load(db, symbol, structure_id)
    for line in sys.stdin:
        if not line.split():
            continue
        start, end, width, row_limit = line.split()
        print("\n".join(answer(rows, start, end, int(width), int(row_limit)) + ["--"]))


if __name__ == "__main__":
    main()
