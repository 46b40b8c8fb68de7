#!/usr/bin/env bash
# Build, test and demo entry point. Usage: ./build.sh deps|build|test|demo|sanitize|fuzz|windows
# Environment: JOBS (parallel jobs), BUILD_DIR, for sanitize ASAN_BUILD_DIR
# and TSAN_BUILD_DIR, for fuzz FUZZ_BUILD_DIR and FUZZ_SECONDS (per target),
# for windows WINDOWS_BUILD_DIR, VEXO_MINGW_CACHE (where the mingw builds of
# the dependencies are kept) and WINDOWS_TESTS (a CTest name pattern; empty
# runs every test).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

PACKAGES=(
  g++ cmake ninja-build make pkg-config
  libboost-dev libboost-thread-dev libboost-system-dev libboost-filesystem-dev
  libboost-chrono-dev libboost-random-dev libboost-regex-dev
  libsqlite3-dev sqlite3 zlib1g-dev rapidjson-dev
  libgtest-dev libgmock-dev googletest python3
  clang libclang-rt-14-dev valgrind
)

# install_missing [apt-get options --] packages...: installs those of the
# packages that are not installed yet.
install_missing() {
  local options=()
  if [[ " $* " == *" -- "* ]]; then
    while [ "$1" != "--" ]; do options+=("$1"); shift; done
    shift
  fi
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${options[@]}" "${missing[@]}" \
      || { echo "installing ${missing[*]} failed" >&2; return 1; }
  fi
}

deps() { install_missing "${PACKAGES[@]}"; }

# configure_and_build <dir> [cmake args...]
configure_and_build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

run_tests() {
  local dir=$1 status=0
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 600 || status=$?
  skip_reasons "$dir"
  return $status
}

# CTest names the tests that did not run but not why: this prints each
# skipped test with GoogleTest's skip message, read from CTest's log of the
# last run in <dir>.
skip_reasons() {
  local log="$1/Testing/Temporary/LastTest.log" reasons
  [ -f "$log" ] || return 0
  reasons=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0; next }
    /: Skipped$/ { reading = 1; reason = ""; next }
    reading && /^\[  SKIPPED \]/ {
      reading = 0
      printf "\t%s: %s\n", name, (reason == "" ? "(no reason given)" : reason)
      next
    }
    reading { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$log")
  if [ -n "$reasons" ]; then
    printf 'Why they did not run:\n%s\n' "$reasons"
  fi
}

build() { configure_and_build "$BUILD_DIR"; }

# The demo needs only the host and the plug-in (with the libraries they
# link), not the tests, benchmarks and fuzz programs. Of Ninja's progress
# lines every 50th and the last are shown; what the compiler says passes.
DEMO_TARGETS=(vexo-host VexoChronovault)

build_demo() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja >/dev/null
  echo "Building vexo-host and the plug-in with $JOBS parallel jobs ..."
  NINJA_STATUS='[%f/%t] ' cmake --build "$BUILD_DIR" --target "${DEMO_TARGETS[@]}" -j "$JOBS" | awk '
    match($0, /^\[[0-9]+\/[0-9]+\] /) {
      split(substr($0, 2, RLENGTH - 3), n, "/")
      if (n[1] > 0 && (n[1] % 50 == 0 || n[1] == n[2])) { printf "  step %d of %d\n", n[1], n[2]; fflush() }
      next
    }
    { print; fflush() }'
}

demo() {
  local host="$BUILD_DIR/VexoSrvExt/host/cli/vexo-host"
  local plugin="$BUILD_DIR/Chronovault/libVexoChronovault.so"
  local work="$BUILD_DIR/demo"
  rm -rf "$work" && mkdir -p "$work"
  "$host" --plugin "$plugin" --workdir "$work" "$ROOT/examples/demo.json"
  echo "Database:      $work/historize/VexoChronovault.historize.db"
  echo "Full answers:  $work/historize/answers.json"
  echo "Trend line:    $work/historize/trend.svg"
}

# ASan+UBSan, then TSan; each build runs the whole test suite. The TSan run
# happens even when the first one failed, so one call reports both.
sanitize() {
  local asan_dir=${ASAN_BUILD_DIR:-$ROOT/build-asan}
  local tsan_dir=${TSAN_BUILD_DIR:-$ROOT/build-tsan}
  local status=0
  configure_and_build "$asan_dir" -DCMAKE_BUILD_TYPE=Debug -DVEXO_SANITIZE=address,undefined
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests "$asan_dir" || status=1
  configure_and_build "$tsan_dir" -DCMAKE_BUILD_TYPE=Debug -DVEXO_SANITIZE=thread
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/cmake/tsan.supp" \
    run_tests "$tsan_dir" || status=1
  return $status
}

# The libFuzzer targets (clang, ASan+UBSan) in their own build folder: only
# they and the libraries they link are built; each runs FUZZ_SECONDS (or the
# shorter time its target asks for) over its seed corpus, one target per core
# at a time, so the step's wall time grows with targets / cores.
fuzz() {
  local dir=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXO_SANITIZE=address,undefined -DVEXO_FUZZ=ON \
    -DVEXO_FUZZ_SECONDS="${FUZZ_SECONDS:-60}" >/dev/null
  cmake --build "$dir" --target vexo_fuzz -j "$JOBS"
  ctest --test-dir "$dir" -L fuzz --output-on-failure -j "$JOBS"
}

WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine64 wine libboost1.74-tools-dev tcl dpkg-dev
  cmake ninja-build make libboost1.74-dev libsqlite3-dev googletest rapidjson-dev
)

# Without recommendations and without upgrading anything already installed.
windows_deps() { install_missing --no-install-recommends --no-upgrade -- "${WINDOWS_PACKAGES[@]}"; }

# Test cases left out under wine, each with its reason:
#  TrendData.MatchesTheIndependentModel runs the Python reference model, which
#    a Windows program cannot start;
#  StatementPlans.EveryStatementThePluginRunsSearchesAnIndex traces the
#    plug-in's statements through an SQLite auto extension of the test
#    program, which the SQLite carried inside the plug-in DLL never sees.
WINDOWS_EXCLUDED_TESTS='^(TrendData\.MatchesTheIndependentModel|StatementPlans\.EveryStatementThePluginRunsSearchesAnIndex)$'

# Cross-builds with mingw-w64 into WINDOWS_BUILD_DIR and runs the tests under
# wine. One wine server is kept for the whole run: test programs whose output
# goes to a pipe otherwise each wait for a server of their own.
windows() {
  local dir=${WINDOWS_BUILD_DIR:-$ROOT/build-windows}
  local prefix
  windows_deps
  prefix=$(JOBS=$JOBS "$ROOT/cmake/mingw-deps.sh" "${VEXO_MINGW_CACHE:-$HOME/.cache/vexo-mingw}" | tail -n 1)
  configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-toolchain.cmake" \
    -DVEXO_MINGW_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
  export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all DISPLAY=
  mkdir -p "$WINEPREFIX"
  wineserver -k >/dev/null 2>&1 || true
  if ! wineserver -p >/dev/null 2>&1; then
    echo "windows: wineserver could not start for $WINEPREFIX" >&2
    return 1
  fi
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  # The first start creates the prefix (about 15 s), later ones find it.
  if ! wine wineboot >/dev/null 2>&1; then
    echo "windows: wine could not start in $WINEPREFIX" >&2
    return 1
  fi
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 600 \
    -E "$WINDOWS_EXCLUDED_TESTS" ${WINDOWS_TESTS:+-R "$WINDOWS_TESTS"} || status=1
  skip_reasons "$dir"
  wineserver -k >/dev/null 2>&1 || true
  trap - EXIT
  return $status
}

case "${1:-}" in
  deps) deps ;;
  build) deps; build ;;
  test) deps; build; run_tests "$BUILD_DIR" ;;
  demo) deps; build_demo; demo ;;
  sanitize) deps; sanitize ;;
  fuzz) deps; fuzz ;;
  windows) windows ;;
  *) echo "usage: $0 deps|build|test|demo|sanitize|fuzz|windows" >&2; exit 2 ;;
esac
