#!/usr/bin/env python3
"""Writes the reference tables of the SDK tests from Python's own
implementations (datetime, base64, bytes.hex, codecs, urllib.parse,
email.utils, ipaddress). Run once; the output is committed beside this
script."""
import base64
import binascii
import datetime
import email.utils
import ipaddress
import os
import random
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20261214)


def write(name, rows):
    with open(os.path.join(HERE, name), "w") as f:
        for row in rows:
            f.write(" ".join(str(x) for x in row) + "\n")


def hx(b):
    return b.hex() if b else "-"


# Calendar: days since 1970-01-01 for the first and last days of every month
# and February 29 where it exists, 1677..2262.
rows = []
for year in range(1677, 2263):
    for month in range(1, 13):
        first = datetime.date(year, month, 1)
        nxt = datetime.date(year + (month == 12), month % 12 + 1, 1) if year < 9999 else None
        last = nxt - datetime.timedelta(days=1)
        for d in (first, last):
            rows.append((d.year, d.month, d.day, d.toordinal() - 719163))
write("calendar.txt", rows)

# Base64 round trips of random bytes, lengths 0..40.
rows = []
for n in range(0, 41):
    for _ in range(3):
        b = bytes(rng.randrange(256) for _ in range(n))
        rows.append((hx(b), base64.b64encode(b).decode() or "-"))
write("base64.txt", rows)

# Base64 validity as b64decode(validate=True) sees it. Python tolerates '='
# beyond what the final group needs ("QUJD=", "QQ==="); such texts are left
# out here and the tests pin them separately as invalid.
alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
candidates = ["", "QQ==", "QUI=", "QUJD", "QQ=", "QUJD=", "Q===", "Q===Q", "QQ", "Q", "QUI", "A B=",
              "QQ==QQ==", "=", "==", "====", "QUJDRA==", "QUJDRA=", "QUJD!A==", "QU=D"]
for _ in range(300):
    n = rng.randrange(0, 14)
    s = "".join(rng.choice(alphabet) for _ in range(n)) + "=" * rng.randrange(0, 4)
    candidates.append(s)
def excess_padding(s):
    run = len(s.rstrip("="))
    return len(s) - run > (4 - run % 4) % 4 and all(c in alphabet for c in s.rstrip("="))


rows = []
for s in dict.fromkeys(candidates):
    if excess_padding(s):
        continue
    try:
        base64.b64decode(s, validate=True)
        ok = 1
    except binascii.Error:
        ok = 0
    rows.append((hx(s.encode()), ok))
write("base64_valid.txt", rows)

# Hex of random bytes.
rows = []
for n in range(0, 20):
    b = bytes(rng.randrange(256) for _ in range(n))
    rows.append((hx(b), b.hex() or "-"))
write("hex.txt", rows)

# Transcoding with errors="ignore". Inputs mix valid text with bytes that are
# not well-formed; zero bytes are left out since the functions read C texts.
pieces_utf8 = [b"a", b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xff", b"\x80", b"\xc0\x80",
               b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xe2\x82", b"\xc3", b"\xe0\x9f\x80", b"\xf0\x90",
               b"\xc5\xa0", b"\xe2\x80\x9c", b"\xcb\x86", b"~", b"\xc2\xa0", b"\xef\xbf\xbf"]
rows_16, rows_1252 = [], []
for _ in range(300):
    src = b"".join(rng.choice(pieces_utf8) for _ in range(rng.randrange(0, 6)))
    text = src.decode("utf-8", errors="ignore")
    rows_16.append((hx(src), hx(text.encode("utf-16-le"))))
    rows_1252.append((hx(src), hx(text.encode("cp1252", errors="ignore"))))
write("utf8_to_utf16.txt", rows_16)
write("utf8_to_cp1252.txt", rows_1252)

units = [0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF, 0xFFFF, 0x7A]
rows = []
for _ in range(300):
    src = [rng.choice(units) for _ in range(rng.randrange(0, 6))]
    raw = b"".join(u.to_bytes(2, "little") for u in src)
    rows.append((hx(raw), hx(raw.decode("utf-16-le", errors="ignore").encode("utf-8"))))
write("utf16_to_utf8.txt", rows)

undefined = {0x81, 0x8D, 0x8F, 0x90, 0x9D}
rows = []
for _ in range(300):
    src = bytes(rng.choice([b for b in range(1, 256) if b not in undefined]) for _ in range(rng.randrange(0, 6)))
    rows.append((hx(src), hx(src.decode("cp1252").encode("utf-8"))))
write("cp1252_to_utf8.txt", rows)

# The HTTP and IPv4 tables draw from a generator of their own, so that the
# tables above stay as they are.
rng_http = random.Random(20261215)

# Percent-encoding of random bytes (every byte value, a bias to the unreserved
# characters and '%') and of the fixed rows.
fixed = [b"", b"a b/c~", b"\xc3\xa9", b"-._~", b"AZaz09", b"%", b"+", b"\x00", b"\x7f\x80\xff"]
rows = []
for b in fixed + [bytes(rng_http.choice([rng_http.randrange(256), *b"-._~%+ aZ9"])
                        for _ in range(rng_http.randrange(0, 24))) for _ in range(300)]:
    # The encoding is written in hexadecimal too: it may be a lone "-".
    rows.append((hx(b), hx(urllib.parse.quote(b, safe="-._~").encode())))
write("url_encode.txt", rows)

# Percent-decoding of texts made of escapes (valid in either case, cut short or
# with non-hexadecimal digits), '+' and random bytes.
pieces = [b"%41", b"%2f", b"%2F", b"%00", b"%ff", b"%C3%A9", b"%4", b"%", b"%zz", b"%g1", b"%1g", b"+",
          b"a", b" ", b"%%41", b"\x80"]
rows = []
for _ in range(300):
    b = b"".join(rng_http.choice(pieces + [bytes([rng_http.randrange(256)])])
                 for _ in range(rng_http.randrange(0, 8)))
    rows.append((hx(b), hx(urllib.parse.unquote_to_bytes(b))))
write("url_decode.txt", rows)

# HTTP dates over the whole range: the seconds, then the date text (its words
# are the remaining fields of the row).
times = [0, 1, 59, 86399, 86400, 784111777, 951782400, 2147471999]
times += [rng_http.randrange(0, 2147472000) for _ in range(300)]
write("http_date.txt", [(t, email.utils.formatdate(t, usegmt=True)) for t in times])

# IPv4 order: 0 less, 1 equal, 2 greater. Pairs often share leading numbers so
# that later numbers decide, and numbers of one, two and three digits mix.
def address():
    return ".".join(str(rng_http.choice([0, 1, 2, 9, 10, 99, 100, 127, 255, rng_http.randrange(256)]))
                    for _ in range(4))

rows = []
for _ in range(300):
    a = address()
    parts = a.split(".")
    keep = rng_http.randrange(0, 5)
    b = ".".join(parts[:keep] + address().split(".")[keep:])
    x, y = ipaddress.IPv4Address(a), ipaddress.IPv4Address(b)
    rows.append((a, b, 0 if x < y else (1 if x == y else 2)))
write("ipv4_order.txt", rows)
