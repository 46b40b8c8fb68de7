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

# Archives as GNU tar and Python's tarfile write them in all their formats,
# and a few cut or hand-made ones, in other_tools/. Beside each archive its
# entries as the two tools read it, in <archive>.expected: a line per entry,
# "d" or "f", the name and the data in hex. GNU tar decides whether an
# archive is damaged (no lines); else Python's tarfile gives the entries, and
# GNU tar must list the same names.
OTHERS = os.path.join(HERE, "other_tools")
LONG_TARGET = "t" * 120
OTHER_FILES = {
    "hello.txt": b"hello\n",
    "x@PaxHeader": b"a file, not an extended header\n",
    "caf\u00e9-\u00fcn\u00ef.txt": b"not ascii\n",
    "n" * 150 + ".txt": b"long\n",
    LONG_DIRECTORY + "/inner.txt": b"inner\n",
}
# A name over 100 bytes that a ustar header holds in its prefix field.
PREFIXED = "prefix-" + "p" * 110 + "/short.txt"


def tar_options(*options):
    return ["tar", *options, "--sort=name", "--owner=0", "--group=0", "--numeric-owner", "--mtime=@0"]


def listing(path):
    """The entries of the archive as Python's tarfile reads it, or None when
    GNU tar refuses it."""
    listed = subprocess.run(["tar", "-tf", path, "--quoting-style=literal"], capture_output=True,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    if listed.returncode != 0:
        return None
    entries = []
    with tarfile.open(path) as t:
        for m in t:
            data = t.extractfile(m).read() if m.isreg() else b""
            entries.append((m.isdir(), m.name + ("/" if m.isdir() else ""), data))
    gnu_names = listed.stdout.decode("utf-8").splitlines()
    assert gnu_names == [name for _, name, _ in entries], (path, gnu_names, entries)
    return entries


def write_expected(name):
    entries = listing(os.path.join(OTHERS, name)) or []
    lines = "".join("%s %s %s\n" % ("d" if d else "f", n.encode("utf-8").hex(), data.hex())
                    for d, n, data in entries)
    write(name + ".expected", lines.encode(), OTHERS)


def checksummed(header):
    """The header with its checksum as GNU tar writes it."""
    header = bytearray(header)
    header[148:156] = b" " * 8
    header[148:156] = b"%06o\0 " % sum(header)
    return bytes(header)


def with_size_field(archive, field):
    return checksummed(archive[:124] + field + archive[136:512]) + archive[512:]


if os.path.isdir(OTHERS):
    shutil.rmtree(OTHERS)
os.makedirs(OTHERS)
with tempfile.TemporaryDirectory() as root:
    for name, data in OTHER_FILES.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, data)
    os.symlink(LONG_TARGET, os.path.join(root, "link"))
    os.makedirs(os.path.join(root, os.path.dirname(PREFIXED)))
    write(os.path.join(root, PREFIXED), b"behind a prefix\n")
    everything = sorted(list(OTHER_FILES) + ["link", LONG_DIRECTORY])
    everything.remove(LONG_DIRECTORY + "/inner.txt")

    def gnu(name, fmt, *options, names=everything):
        subprocess.run(tar_options("-c", "--format=" + fmt, *options) + ["-f", os.path.join(OTHERS, name),
                       "-C", root, *names], check=True)

    # 'L' and 'K' entries; extended headers ('x'); the prefix field.
    gnu("gnu_gnu.tar", "gnu")
    gnu("gnu_pax.tar", "pax")
    gnu("gnu_pax.tar.gz", "pax", "-z")
    gnu("gnu_ustar_prefix.tar", "ustar", "--no-recursion", names=["hello.txt", PREFIXED])
    # Python writes extended headers by default; a global one ('g') first.
    with tarfile.open(os.path.join(OTHERS, "python_pax.tar"), "w",
                      pax_headers={"comment": "made by the fixture script"}) as t:
        for name in everything + [LONG_DIRECTORY + "/inner.txt"]:
            t.add(os.path.join(root, name), arcname=name, recursive=False)
    with tarfile.open(os.path.join(OTHERS, "python_ustar_prefix.tar"), "w", format=tarfile.USTAR_FORMAT) as t:
        for name in ["hello.txt", PREFIXED]:
            t.add(os.path.join(root, name), arcname=name)

    # One entry "a.txt" holding "hello\n" in GNU tar's format, then changed.
    write("a.txt", b"hello\n", root)
    one = subprocess.run(tar_options("-c", "--format=gnu") + ["-f", "-", "-C", root, "a.txt"], check=True,
                         capture_output=True).stdout
    write("cut_in_data.tar", one[:517], OTHERS)
    write("size_digits_and_zeros.tar", with_size_field(one, b"6" + bytes(11)), OTHERS)
    write("size_base_256.tar", with_size_field(one, b"\x80" + (6).to_bytes(11, "big")), OTHERS)
    # A directory whose length field is not 0, then a file in it: a
    # directory's entry carries no data for either tool, whatever its length
    # says, so the file's header follows at once.
    os.makedirs(os.path.join(root, "d"))
    write(os.path.join("d", "a.txt"), b"in d\n", root)
    directory = subprocess.run(tar_options("-c", "--format=gnu") + ["-f", "-", "-C", root, "d"], check=True,
                               capture_output=True).stdout
    write("directory_with_size.tar", with_size_field(directory, b"%011o\0" % 6), OTHERS)
    write("directory_with_size_beyond_end.tar", with_size_field(directory, b"%011o\0" % (1 << 20)), OTHERS)
    # The entry, then an empty one and no end blocks.
    empty = tarfile.TarInfo("empty.txt")
    write("empty_last_without_end.tar", one[:1024] + empty.tobuf(tarfile.GNU_FORMAT), OTHERS)

# The length in an extended header's "size", the length field 0.
pax = io.BytesIO()
with tarfile.open(fileobj=pax, mode="w", format=tarfile.PAX_FORMAT) as t:
    info = tarfile.TarInfo("sized.txt")
    info.size = 6
    info.pax_headers = {"size": "6"}
    t.addfile(info, io.BytesIO(b"hello\n"))
sized = pax.getvalue()
member = 1024  # after the extended header and its one block of records
write("pax_size.tar", sized[:member] + with_size_field(sized[member:], b"%011o\0" % 0), OTHERS)

for name in sorted(os.listdir(OTHERS)):
    if not name.endswith(".expected"):
        write_expected(name)
for name in ("gnu_gnu.tar", "gnu_pax.tar", "python_pax.tar", "gnu_ustar_prefix.tar"):
    shutil.copy(os.path.join(OTHERS, name), os.path.join(CORPUS, name))
