#!/usr/bin/env python3
"""Writes the archives and compressed streams that the file tests read, made
by GNU tar, Python's tarfile and Python's zlib, and the seed corpus of the tar
fuzz target. Run once; the output is committed beside this script."""
import io
import os
import shutil
import subprocess
import tarfile
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "fuzz", "corpus")
GZIP_CORPUS = os.path.join(HERE, "..", "fuzz", "gzip_corpus")

# The tree every archive holds; the tests know the same contents.
FILES = {
    "hello.txt": b"hello, archive\n",
    "data.bin": bytes((i * 7 + 3) % 256 for i in range(700)),
    "block.bin": bytes(i % 256 for i in range(512)),
    "empty.txt": b"",
    "dir/inner.txt": b"inside\n",
}
ORDER = ["block.bin", "data.bin", "dir", "dir/inner.txt", "empty.txt", "hello.txt"]


def write(name, data, directory=HERE):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def make_tree(root):
    for name, data in FILES.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, data)


def gnu_tar(root, name, *options):
    subprocess.run(["tar", *options, "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
                    "--mtime=@0", "-f", os.path.join(HERE, name), "-C", root,
                    "block.bin", "data.bin", "dir", "empty.txt", "hello.txt"], check=True)


def python_tar(root, name, fmt):
    with tarfile.open(os.path.join(HERE, name), "w", format=fmt) as t:
        for entry in ORDER:
            t.add(os.path.join(root, entry), arcname=entry, recursive=False)


with tempfile.TemporaryDirectory() as root:
    make_tree(root)
    gnu_tar(root, "gnu_v7.tar", "-c", "--format=v7")
    gnu_tar(root, "gnu_ustar.tar", "-c", "--format=ustar")
    gnu_tar(root, "gnu_ustar.tar.gz", "-cz", "--format=ustar")
    python_tar(root, "python_ustar.tar", tarfile.USTAR_FORMAT)

# GNU tar's own format, whose names over 100 bytes go into long-name entries
# ("././@LongLink", type 'L') before the entry they name.
LONG_DIRECTORY = "deep-" + "d" * 105
LONG_FILE = LONG_DIRECTORY + "/" + "f" * 120 + ".txt"
with tempfile.TemporaryDirectory() as root:
    write(os.path.join(root, "short.txt"), b"short\n")
    os.makedirs(os.path.join(root, LONG_DIRECTORY))
    write(os.path.join(root, LONG_FILE), b"long\n")
    subprocess.run(["tar", "-c", "--format=gnu", "--sort=name", "--owner=0", "--group=0",
                    "--numeric-owner", "--mtime=@0", "-f", os.path.join(HERE, "gnu_longname.tar"),
                    "-C", root, "short.txt", LONG_DIRECTORY], check=True)

# The three framings of zlib over one text.
text = b"".join(b"line %d of a text that deflate shortens\n" % i for i in range(200))
write("plain.txt", text)
for name, wbits in (("zlib.bin", 15), ("raw.bin", -15), ("gzip.bin", 31)):
    c = zlib.compressobj(9, zlib.DEFLATED, wbits)
    write(name, c.compress(text) + c.flush())

# Seeds: the archives above (the long names too), an empty archive, a
# truncated one and one with an extended header before its entry.
os.makedirs(CORPUS, exist_ok=True)
for name in ("gnu_v7.tar", "gnu_ustar.tar", "python_ustar.tar", "gnu_longname.tar"):
    shutil.copy(os.path.join(HERE, name), os.path.join(CORPUS, name))
write("empty.tar", bytes(1024), CORPUS)
with open(os.path.join(HERE, "gnu_v7.tar"), "rb") as f:
    write("truncated.tar", f.read()[:1300], CORPUS)
pax = io.BytesIO()
with tarfile.open(fileobj=pax, mode="w", format=tarfile.PAX_FORMAT) as t:
    info = tarfile.TarInfo("caf\u00e9.txt")
    info.size = 3
    t.addfile(info, io.BytesIO(b"abc"))
write("pax.tar", pax.getvalue(), CORPUS)

# Seeds of the gzip fuzz target: a framing byte (index into 8..15, -8..-15,
# 24..31; top bit sync flush), a level byte and a split byte, then the data.
def selector(wbits, sync=False):
    group = 1 if wbits < 0 else (2 if wbits > 15 else 0)  # zlib, raw, gzip
    size = abs(wbits) - 16 * (group == 2)  # 8..15
    return (group * 8 + size - 8) | (0x80 if sync else 0)


def deflated(data, wbits, level=9, strategy=zlib.Z_DEFAULT_STRATEGY, flush=zlib.Z_FINISH):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 9, strategy)
    return c.compress(data) + c.flush(flush)


sample = text[:3000]
gzip_hello = deflated(b"hello ", 31)
sync_raw = deflated(sample, -15, strategy=zlib.Z_FIXED, flush=zlib.Z_SYNC_FLUSH)[:-4]
os.makedirs(GZIP_CORPUS, exist_ok=True)
seeds = {
    "gzip.bin": (31, False, deflated(sample, 31)),
    "zlib.bin": (15, False, deflated(sample, 15)),
    "raw.bin": (-15, False, deflated(sample, -15)),
    "zlib_window_9.bin": (9, False, deflated(sample, 9)),
    "raw_window_9.bin": (-9, False, deflated(sample, -9)),
    "gzip_window_9.bin": (25, False, deflated(sample, 25)),
    "sync_raw.bin": (-15, True, sync_raw),
    "two_members.bin": (31, False, gzip_hello + deflated(b"world", 31)),
    "member_and_zeros.bin": (31, False, gzip_hello + bytes(8)),
    "member_and_junk.bin": (31, False, gzip_hello + b"junk"),
    "zeros.bin": (31, False, deflated(bytes(300000), 31)),
    "plain_text.bin": (31, False, sample),
}
for name, (wbits, sync, data) in seeds.items():
    write(name, bytes([selector(wbits, sync), 9, 128]) + data, GZIP_CORPUS)
