#!/usr/bin/env python3
"""Writes the reference tables of the basics tests from Python's uuid module.
Run once; the output is committed beside this script."""
import os
import random
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20261214)


def write(name, rows):
    with open(os.path.join(HERE, name), "w") as f:
        for row in rows:
            f.write(" ".join(str(x) for x in row) + "\n")


# UUID texts of 16 to 20 bytes (only the first 16 count): as the record's own
# memory (bytes_le, no swap) and in the given order (bytes, swap).
inputs = [bytes(range(16)), bytes(range(20)), bytes(16), bytes([0xFF] * 16)]
for _ in range(60):
    inputs.append(bytes(rng.randrange(256) for _ in range(rng.randrange(16, 21))))
rows = []
for b in inputs:
    head = b[:16]
    rows.append((b.hex(), str(uuid.UUID(bytes_le=head)).upper(), str(uuid.UUID(bytes=head)).upper()))
write("uuid.txt", rows)
