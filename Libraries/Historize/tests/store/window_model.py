#!/usr/bin/env python3
"""Reference model of the time-unit aggregates, independent of the C++ code.

Input (stdin): one or more cases separated by a line "---"; a case is the
interval in ms on its first line, then one sample per line:
"<time_ms> <value>". Output, per case and separated the same way: one line
per completed window of an aggregated
unit, in the order the windows complete:
"<unit> <due_time_ms> <min> <min_time_ms> <max> <max_time_ms> <mean>"
(mean "-" for SECOND). A unit of T ticks at the interval collects T
consecutive samples, starting with the first; it is aggregated when T >= 3
(DAY: T >= 2).
"""
import sys

UNITS = [("SECOND", 1000, 3), ("MINUTE", 60000, 3), ("HOUR", 3600000, 3), ("DAY", 86400000, 2)]


def model(lines):
    interval = int(lines[0])
    samples = [(int(t), float(v)) for t, v in (l.split() for l in lines[1:] if l.strip())]
    out = []
    for name, length, fewest in UNITS:
        ticks = length // interval if 0 < interval <= length else 0
        if ticks < fewest:
            continue
        for start in range(0, len(samples) - ticks + 1, ticks):
            window = samples[start:start + ticks]
            lo = min(window, key=lambda s: s[1])    # first occurrence wins
            hi = max(window, key=lambda s: s[1])
            mean = "-" if name == "SECOND" else "%.17g" % (sum(v for _, v in window) / ticks)
            out.append((window[-1][0], name, "%s %d %.17g %d %.17g %d %s" % (
                name, window[-1][0], lo[1], lo[0], hi[1], hi[0], mean)))
    order = {"SECOND": 0, "MINUTE": 1, "HOUR": 2, "DAY": 3}
    out.sort(key=lambda o: (o[0], order[o[1]]))
    return [line for _, _, line in out]


def main():
    cases = [c.strip().split("\n") for c in sys.stdin.read().split("---\n")]
    print("---\n".join("".join(l + "\n" for l in model(c)) for c in cases if c and c[0]), end="")


if __name__ == "__main__":
    main()
