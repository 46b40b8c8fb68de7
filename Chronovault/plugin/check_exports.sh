#!/bin/sh
# Compares the export table of the Windows plug-in with the committed list:
# demangled names, one a line, sorted; the type information objects that come
# with the virtual tables are left out.
# Usage: check_exports.sh <dll> <expected list>
set -eu
dll=$1
expected=$2
actual=$(x86_64-w64-mingw32-objdump -p "$dll" \
  | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' \
  | x86_64-w64-mingw32-c++filt | grep -v '^typeinfo for ' | LC_ALL=C sort -u)
[ -n "$actual" ] || { echo "no export table read from $dll" >&2; exit 1; }
if ! printf '%s\n' "$actual" | diff -u "$expected" -; then
  echo "the exports of $dll differ from $expected (- listed only, + exported only)" >&2
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) exports as listed"
