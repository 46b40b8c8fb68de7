#!/usr/bin/env python3
"""Writes command_texts.txt: the command converter's output texts, each read
by json.loads and written again by json.dumps. Run once after
    VEXO_WRITE_COMMAND_TEXTS=/tmp/texts.txt json_tests --gtest_filter='CommandTextsWithPython.*'
as  make_command_texts.py /tmp/texts.txt
Rows: name, our text and Python's re-encoding, byte strings in hexadecimal.
json.loads raises on any text that is not JSON, so the table only exists
when every text parses."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

rows = []
with open(sys.argv[1]) as f:
    for line in f:
        name, text_hex = line.split()
        text = bytes.fromhex(text_hex).decode("utf-8")
        again = json.dumps(json.loads(text))
        rows.append((name, text_hex, again.encode("utf-8").hex()))
with open(os.path.join(HERE, "command_texts.txt"), "w") as f:
    for row in rows:
        f.write(" ".join(row) + "\n")
