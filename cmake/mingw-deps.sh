#!/usr/bin/env bash
# Builds the third-party libraries of the Windows build (Boost, SQLite,
# GoogleTest) with the mingw-w64 cross compiler, once, into a cache outside
# the clone. Usage: cmake/mingw-deps.sh <cache-root>
# Prints the prefix that holds include/ and lib/ as its last line of output.
#
# The prefix is named after the versions of the sources and of the compiler,
# so a new Debian package version builds a new prefix and an unchanged one is
# reused. A prefix appears only when its build finished (it is built under a
# temporary name and renamed), so an interrupted run leaves nothing half-built.
set -euo pipefail

CACHE_ROOT=${1:?usage: $0 <cache-root>}
JOBS=${JOBS:-$(nproc)}
HERE=$(cd "$(dirname "$0")" && pwd)

die() { echo "mingw-deps: $*" >&2; exit 1; }
note() { echo "mingw-deps: $*" >&2; }

source_version() { dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || die "package $1 is not installed"; }

BOOST_VERSION=$(source_version libboost1.74-dev)
SQLITE_VERSION=$(source_version libsqlite3-dev)
GTEST_VERSION=$(source_version googletest)
RAPIDJSON_VERSION=$(source_version rapidjson-dev)
MINGW_VERSION=$(source_version g++-mingw-w64-x86-64-posix)
# The recipe (this script) is part of the key: changed build flags rebuild.
RECIPE=$(sha256sum "$0" | cut -c1-10)
KEY="recipe-${RECIPE}_boost-${BOOST_VERSION}_sqlite-${SQLITE_VERSION}_gtest-${GTEST_VERSION}_rapidjson-${RAPIDJSON_VERSION}_mingw-${MINGW_VERSION}"
KEY=${KEY//[^A-Za-z0-9._-]/_}
PREFIX="$CACHE_ROOT/$KEY"

if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

mkdir -p "$CACHE_ROOT"
WORK=$(mktemp -d "$CACHE_ROOT/.build.XXXXXX")
# apt-get source run as root hands the download to the user _apt, which
# cannot reach a cache under a private home folder: the source packages are
# fetched into a folder of their own that _apt owns, then unpacked here.
FETCH=$(mktemp -d "${TMPDIR:-/tmp}/vexo-mingw-fetch.XXXXXX")
trap 'rm -rf "$WORK" "$FETCH"' EXIT
STAGE="$WORK/prefix"
mkdir -p "$STAGE/include" "$STAGE/lib"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get source needs deb-src entries, which a fresh machine lacks: add a
# copy of the deb822 entries of the main sources with the source type.
enable_sources() {
  if apt-cache showsrc sqlite3 2>/dev/null | grep -q '^Package:'; then
    return 0
  fi
  local main=/etc/apt/sources.list.d/debian.sources
  local copy=/etc/apt/sources.list.d/vexo-deb-src.sources
  [ -f "$main" ] || die "no $main to copy deb-src entries from; enable source packages (deb-src) for boost1.74 and sqlite3 and run again"
  note "enabling source packages in $copy"
  sed 's/^Types:.*/Types: deb-src/' "$main" | as_root tee "$copy" >/dev/null
  as_root apt-get update -qq || die "apt-get update failed after adding $copy"
  apt-cache showsrc sqlite3 2>/dev/null | grep -q '^Package:' \
    || die "source packages are still not available after adding $copy"
}

fetch_sources() {
  enable_sources
  note "fetching the sources of boost1.74 $BOOST_VERSION and sqlite3 $SQLITE_VERSION"
  if [ "$(id -u)" -eq 0 ] && id -u _apt >/dev/null 2>&1; then
    chown _apt "$FETCH"
  fi
  (cd "$FETCH" && apt-get source -qq --download-only "boost1.74=$BOOST_VERSION" "sqlite3=$SQLITE_VERSION" >/dev/null) \
    || die "apt-get source failed for boost1.74=$BOOST_VERSION sqlite3=$SQLITE_VERSION (is the mirror reachable, and does it still carry these versions?)"
  (cd "$WORK" && for dsc in "$FETCH"/*.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done) \
    || die "unpacking the source packages failed"
  rm -rf "$FETCH"
}

build_boost() {
  local src
  src=$(find "$WORK" -maxdepth 1 -type d -name 'boost1.74-*' | head -n 1)
  [ -n "$src" ] || die "boost source tree missing"
  note "building Boost"
  echo "using gcc : mingw : x86_64-w64-mingw32-g++-posix ;" > "$WORK/user-config.jam"
  # Debian's repacked tree cannot run its own bootstrap.sh; the packaged b2 works in it.
  (cd "$src" && b2 -q -j"$JOBS" -d0 --user-config="$WORK/user-config.jam" \
      --build-dir="$WORK/boost-build" --stagedir="$STAGE" --layout=system \
      toolset=gcc-mingw target-os=windows address-model=64 link=static threading=multi \
      variant=release \
      --with-atomic --with-thread --with-system --with-filesystem --with-chrono --with-random \
      --with-regex --with-date_time stage >"$WORK/boost.log" 2>&1) \
    || { tail -n 40 "$WORK/boost.log" >&2; die "the Boost build failed (log above)"; }
  # The CMake files of stage point into the source tree, which goes away;
  # the project finds the staged libraries by their plain names instead.
  rm -rf "$STAGE"/lib/cmake/[Bb]oost*
  # One copy of the header tree instead of b2 install, which copies file by file.
  # b2 links the header tree into libs/; the copy must hold the files.
  cp -rL "$src/boost" "$STAGE/include/"
}

# SQLite's amalgamation, compiled with the feature flags of Debian's own
# build so that the Windows build accepts the same SQL as the Linux one.
build_sqlite() {
  local src
  src=$(find "$WORK" -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
  [ -n "$src" ] || die "sqlite3 source tree missing"
  note "building SQLite"
  (cd "$src" && ./configure >"$WORK/sqlite.log" 2>&1 && make sqlite3.c >>"$WORK/sqlite.log" 2>&1) \
    || { tail -n 40 "$WORK/sqlite.log" >&2; die "making the SQLite amalgamation failed (log above)"; }
  local flags
  flags=$(debian_sqlite_flags "$src/debian/rules")
  [ -n "$flags" ] || die "no SQLite feature flags found in $src/debian/rules"
  echo "$flags" > "$STAGE/sqlite-flags.txt"
  # shellcheck disable=SC2086
  x86_64-w64-mingw32-gcc-posix -O2 $flags -c "$src/sqlite3.c" -o "$WORK/sqlite3.o" \
    || die "compiling the SQLite amalgamation failed"
  x86_64-w64-mingw32-ar rcs "$STAGE/lib/libsqlite3.a" "$WORK/sqlite3.o"
  cp "$src/sqlite3.h" "$src/sqlite3ext.h" "$STAGE/include/"
}

# The -D feature flags that debian/rules hands to SQLite's build.
debian_sqlite_flags() {
  grep -o -- '-DSQLITE_[A-Za-z0-9_]*\(=[0-9A-Za-z_]*\)\?' "$1" | sort -u | tr '\n' ' '
}

build_gtest() {
  note "building GoogleTest"
  cmake -S /usr/src/googletest -B "$WORK/gtest-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$HERE/mingw-toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$STAGE" -Dgtest_disable_pthreads=OFF >"$WORK/gtest.log" 2>&1 \
    && cmake --build "$WORK/gtest-build" -j "$JOBS" >>"$WORK/gtest.log" 2>&1 \
    && cmake --install "$WORK/gtest-build" >>"$WORK/gtest.log" 2>&1 \
    || { tail -n 40 "$WORK/gtest.log" >&2; die "the GoogleTest build failed (log above)"; }
}

# Header-only, but the cross build must not search the host's /usr/include.
copy_rapidjson() {
  cp -r /usr/include/rapidjson "$STAGE/include/"
}

fetch_sources
copy_rapidjson
build_boost
build_sqlite
build_gtest

touch "$STAGE/.complete"
rm -rf "$PREFIX"
mv "$STAGE" "$PREFIX"
echo "$PREFIX"
