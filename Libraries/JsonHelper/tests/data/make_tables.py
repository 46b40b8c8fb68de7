#!/usr/bin/env python3
"""Writes the reference tables of the JSON tests with Python's json and
datetime modules. Run once; the output is committed beside this script.
Rows: fields separated by one space, byte strings in hexadecimal, "-" for an
empty field."""
import datetime
import json
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20261214)


def write(name, rows):
    with open(os.path.join(HERE, name), "w") as f:
        for row in rows:
            f.write(" ".join(str(x) for x in row) + "\n")


def hx(text):
    data = text.encode("utf-8")
    return data.hex() if data else "-"


# Decode -> encode -> decode corpus. Member names are unique within an object:
# with repeated names the host keeps the first value, Python the last.
ALPHABET = ["a", "Z", "0", " ", "\"", "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x01", "\x1f",
            "\u00e9", "\u20ac", "\u4e2d", "\U0001f600", "\u2028", "\ufeff", ":", "["]


def random_string():
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 8)))


def random_number():
    kind = rng.randint(0, 6)
    if kind == 0:
        return rng.randint(-2**31, 2**31 - 1)
    if kind == 1:
        return rng.randint(2**31, 2**32 - 1)
    if kind == 2:
        return rng.randint(-2**63, 2**63 - 1)
    if kind == 3:
        return rng.randint(2**63, 2**64 - 1)
    if kind == 4:
        return rng.uniform(-1e6, 1e6)
    if kind == 5:
        return rng.choice([0.0, -0.0, 1e-300, 1.7976931348623157e308, 5e-324, 0.1, 1e22])
    return rng.randint(-10, 10)


def random_value(depth):
    # Mostly containers at the top, scalars at the leaves.
    kind = rng.randint(6, 7) if depth == 0 and rng.random() < 0.8 else rng.randint(0, 7 if depth < 5 else 5)
    if kind == 0:
        return None
    if kind == 1:
        return rng.choice([True, False])
    if kind in (2, 3):
        return random_number()
    if kind in (4, 5):
        return random_string()
    if kind == 6:
        return [random_value(depth + 1) for _ in range(rng.randint(0, 4))]
    members = {}
    for _ in range(rng.randint(0, 4)):
        members[random_string()] = random_value(depth + 1)
    return members


rows = []
for _ in range(400):
    value = random_value(0)
    text = json.dumps(value, ensure_ascii=rng.choice([True, False]),
                      indent=rng.choice([None, None, 2]))
    again = json.dumps(json.loads(text))
    rows.append((hx(text), hx(again)))
write("round_trip.txt", rows)

# RFC 8259 section 13 and the small texts of section 2.
RFC8259 = [
    """{
      "Image": {
          "Width":  800,
          "Height": 600,
          "Title":  "View from 15th Floor",
          "Thumbnail": {
              "Url":    "http://www.example.com/image/481989943",
              "Height": 125,
              "Width":  100
          },
          "Animated" : false,
          "IDs": [116, 943, 234, 38793]
        }
    }""",
    """[
      {
         "precision": "zip",
         "Latitude":  37.7668,
         "Longitude": -122.3959,
         "Address":   "",
         "City":      "SAN FRANCISCO",
         "State":     "CA",
         "Zip":       "94107",
         "Country":   "US"
      },
      {
         "precision": "zip",
         "Latitude":  37.371991,
         "Longitude": -122.026020,
         "Address":   "",
         "City":      "SUNNYVALE",
         "State":     "CA",
         "Zip":       "94085",
         "Country":   "US"
      }
    ]""",
    '"Hello world!"',
    "42",
    "true",
]
write("rfc8259.txt", [(hx(t), hx(json.dumps(json.loads(t)))) for t in RFC8259])

# RFC 3339 section 5.8 examples: nanoseconds since the epoch. Python has no
# second 60; a leap second counts as the first second of the next minute.
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def ns_of(text):
    leap = ":60" in text[16:19]
    parsed = datetime.datetime.fromisoformat(
        text.replace("Z", "+00:00").replace(":60", ":59", 1) if leap else text.replace("Z", "+00:00"))
    if leap:
        parsed += datetime.timedelta(seconds=1)
    delta = parsed - EPOCH
    return (delta.days * 86400 + delta.seconds) * 10**9 + delta.microseconds * 1000


RFC3339 = ["1985-04-12T23:20:50.52Z", "1996-12-19T16:39:57-08:00", "1990-12-31T23:59:60Z",
           "1990-12-31T15:59:60-08:00", "1937-01-01T12:00:27.87+00:20"]
write("rfc3339.txt", [(t, ns_of(t)) for t in RFC3339])

# Integers that no 32- or 64-bit integer of the host holds: Python keeps them
# exact, the library reads each as a double, the nearest one (a documented
# departure). Rows: the text and Python's integer as the nearest double.
BIG_INTEGERS = ["2147483648", "4294967295", "9223372036854775808", "18446744073709551615",
                "18446744073709551616", "-9223372036854775809", "-18446744073709551617", "1" + "0" * 30]
write("big_integers.txt", [(t, repr(float(json.loads(t)))) for t in BIG_INTEGERS])
