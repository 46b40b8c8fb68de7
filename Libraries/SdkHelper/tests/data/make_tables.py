#!/usr/bin/env python3
"""Writes the reference tables of the SDK tests from Python's own
implementations (datetime, base64, bytes.hex, codecs, urllib.parse,
email.utils, ipaddress, fnmatch, subprocess.list2cmdline) and from
python3-yaml. Run once; the output is committed beside this script."""
import base64
import binascii
import datetime
import email.utils
import fnmatch
import ipaddress
import os
import random
import subprocess
import urllib.parse

import yaml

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

# URLs, wildcards and YAML scalars draw from a generator of their own as well.
rng_text = random.Random(20261216)


# URLs as urllib.parse.urlsplit takes them apart: http and https, a numeric
# port, no user part and no fragment, and no "/" in a query without a path
# (the parser under test ends the authority at the first "/" anywhere), and
# no "?" without a query (the text form cannot tell an empty query from none).
# Fields: URL, scheme, hostname, port, path, query.
def url_host():
    kind = rng_text.randrange(4)
    if kind == 0:
        return ".".join(str(rng_text.randrange(256)) for _ in range(4))
    if kind == 1:
        return rng_text.choice(["[::1]", "[2001:DB8::1]", "[fe80::a:B:c]", "[::ffff:10.0.0.1]", "[1:2:3:4:5:6:7:8]"])
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"
    labels = ["".join(rng_text.choice(letters) for _ in range(rng_text.randrange(1, 9)))
              for _ in range(rng_text.randrange(1, 4))]
    return ".".join(labels)


def url_part(alphabet, pieces):
    return "".join(rng_text.choice(alphabet) if rng_text.randrange(3) else rng_text.choice(pieces)
                   for _ in range(rng_text.randrange(1, 10)))


path_alphabet = "abcXYZ019-._~!$&'()*+,;=:@"
query_alphabet = path_alphabet + "?"
rows = []
for _ in range(300):
    scheme = rng_text.choice(["http", "https", "HTTP", "Https"])
    port = str(rng_text.choice([0, 1, 80, 443, 8080, 65535, rng_text.randrange(65536)]))
    path = rng_text.choice(["", "/", "/" + url_part(path_alphabet + "/", ["%20", "%2F", "/"])])
    query = rng_text.choice(["", "?" + url_part(query_alphabet + ("/" if path else ""), ["%41", "&", "a=1"])])
    url = scheme + "://" + url_host() + ":" + port + path + query
    parts = urllib.parse.urlsplit(url)
    fields = (url, parts.scheme, parts.hostname, parts.port, parts.path, parts.query)
    if "-" in fields:  # a lone "-" would read back as an empty field
        continue
    rows.append(tuple(f if f != "" else "-" for f in fields))
write("url_split.txt", rows)


# Wildcards: fnmatch.fnmatchcase with "?" and "[" escaped, so that "*" is the
# only special character. Patterns and texts are hexadecimal; 1 for a match.
def fnmatch_escape(pattern):
    return "".join({"?": "[?]", "[": "[[]"}.get(c, c) for c in pattern)


def wildcard_text(pattern):
    # Half of the texts are drawn from the pattern itself, so that matches are
    # frequent; the rest are random.
    if rng_text.randrange(2):
        return "".join(rng_text.choice(["", "a", "ab", "*", "b?"]) if c == "*" else c for c in pattern)
    return "".join(rng_text.choice("abA*?[\\") for _ in range(rng_text.randrange(0, 8)))


fixed = [("a*c", "abc"), ("a*c", "ac"), ("a*c", "abd"), ("*", ""), ("*", "abc"), ("", ""), ("", "a"),
         ("A*", "abc"), ("a*", "a"), ("a**", "a"), ("a**", "ab"), ("**", ""), ("***", ""), ("*a**", "a"),
         ("*?*", "x?y"), ("a?c", "abc"), ("[ab]", "a"), ("[ab]", "[ab]"), ("\\*", "\\x"), ("*b*b", "abab"),
         ("a*b*c", "aXbYbZc"), ("a*b*c", "abcb")]
rows = []
for pattern, text in fixed + [(p, wildcard_text(p)) for p in
                              ("".join(rng_text.choice("ab*?[\\") for _ in range(rng_text.randrange(0, 7)))
                               for _ in range(400))]:
    match = fnmatch.fnmatchcase(text, fnmatch_escape(pattern))
    rows.append((hx(pattern.encode()), hx(text.encode()), int(match)))
write("wildcard.txt", rows)


# YAML scalars: what yaml.safe_load (python3-yaml, YAML 1.1) gives back for a
# text written plain, in single quotes with apostrophes doubled, and in double
# quotes as it is. Fields: the text in hexadecimal, then one verdict per
# rendering: "s" the text itself, "i:<n>" an integer, "f:<repr>" a float,
# "b:0"/"b:1" a boolean, "x" anything else (null, date, another string, an
# error). Texts hold no line break and no control character but the tab.
def verdict(document, text):
    try:
        value = yaml.safe_load(document)
    except Exception:
        return "x"
    if isinstance(value, bool):
        return "b:%d" % value
    if isinstance(value, int):
        return "i:%d" % value
    if isinstance(value, float):
        return "f:" + repr(value)
    return "s" if value == text else "x"


fixed = ["42", "1.5", "TRUE", "false", "tRuE", "a:b", "it's/x", "plain", "a\tb", "", "null", "Null", "NULL",
         "~", "yes", "No", "ON", "off", "y", "N", "Yes", ".inf", "-.inf", "+.INF", ".NaN", ".nan", "0x1F",
         "0o17", "0b101", "1_000", "2001-12-14", "2001-1-2", "2001-12-14x", "- a", "-", "-a", "--", "#a", "&a",
         "!a", "%a", "@a", "`a", "[a", "]a", "{a", "}a", ">a", "|a", ",a", "a,b", "a]", " a", "a ", " ",
         "a #b", "a#b", "---", "--- a", "---a", "...", "... a", "...a", "<<", "=", "0042", "010", "08", "-010",
         "+42", " 42", "42 ", "\t42", "-0", "0", "00", "0.5", "00.5", "1.5e3", "1.5e+3", "1.5E-3", "+.5",
         "-.5", ".5", "5.", ".", "1e5", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
         "99999999999999999999", "a'b\"c", "it's\\x", "a\\b", "'", '"', "''", "\"'", "\\", "\u00e9",
         "\u65e5\u672c", "a\t", "\ta", "1:30", "a/b", "?", "*a", "a*", "x: y", "a'", "'a'", "\"a\""]
pieces = list("aZ09.-_ #:'\"\\\t~!&@[]{},|>%`+eExo=<?*/") + ["\u00e9", "yes", "null", "inf", "nan", "0x",
                                                            "1_0", "2001-12-14", "- ", "--- ", "true"]


def number_text():
    sign = rng_text.choice(["", "", "-", "+"])
    whole = rng_text.choice(["", "0", "00", "7", "12", "1_0", "010", "9" * 20])
    fraction = rng_text.choice(["", "", ".", ".5", ".25", "._5"])
    exponent = rng_text.choice(["", "", "e3", "e+3", "E-2"])
    return sign + whole + fraction + exponent


texts = fixed + ["".join(rng_text.choice(pieces) for _ in range(rng_text.randrange(0, 5))) for _ in range(400)]
texts += [number_text() for _ in range(200)]
rows = []
for text in dict.fromkeys(texts):
    single = "'" + text.replace("'", "''") + "'"
    double = '"' + text + '"'
    rows.append((hx(text.encode()), verdict(text, text), verdict(single, text), verdict(double, text)))
write("yaml_scalar.txt", rows)

# Windows command lines as subprocess.list2cmdline builds them by the C
# runtime's quoting rules, with the arguments they stand for. The first
# argument is a plain program name: CommandLineToArgvW reads it by simpler
# rules. Fields: the line, then each argument, all UTF-8 in hex.
rng_cmd = random.Random(20261215)
pieces = ["a", "b", "x y", " ", "\t", '"', '\\', '\\\\', '\\"', 'a\\', "\u00e9", "\u20ac", "\U0001F600", "-",
          "/", "=", "%", "^", "&", "'"]
fixed = [[], [""], ["a b"], ['"'], ['\\'], ['a\\'], ['a b\\'], ['\\"'], ['\\\\"'], ["", ""],
         ["caf\u00e9", "\u20ac\U0001F600"], ['a"b', 'c\\\\d'], ["\t"]]
rows = []
for args in fixed + [["".join(rng_cmd.choice(pieces) for _ in range(rng_cmd.randrange(0, 6)))
                      for _ in range(rng_cmd.randrange(1, 5))] for _ in range(200)]:
    argv = [rng_cmd.choice(["prog", "tool.exe", "C:\\bin\\run.exe"])] + args
    rows.append([hx(subprocess.list2cmdline(argv).encode())] + [hx(a.encode()) for a in argv])
write("command_line.txt", rows)
