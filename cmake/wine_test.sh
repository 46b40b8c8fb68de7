#!/bin/sh
# The Windows build's crosscompiling emulator: `wine_test.sh <wine command>
# <program> [arguments]` runs the program under wine, and a run of one
# GoogleTest case passes only on GoogleTest's own verdict.
#
# CTest judges a run by its exit status alone, and wine 8 now and then ends
# a crashed program with status 0; a program that stops before its test has
# run and returns 0 counted as a pass too. So a run with --gtest_filter= (one
# case, as gtest_discover_tests starts it) and without --gtest_list_tests
# also gets --gtest_output=xml: and fails unless the report names a case
# that ran and did not fail. GoogleTest writes the report once the whole run
# is over, after the tear-down, so a run cut short anywhere leaves none; the
# "[       OK ]" line comes before the tear-down and shares standard output
# with the test's own threads. A skipped case passes here, and CTest's skip
# pattern reads its "[  SKIPPED ]" line as before.
#
# Every run (a case, a listing, a program that is no GoogleTest program)
# fails when wine says on standard error that the program met an unhandled
# exception ("wine: Unhandled page fault ...", or the debugger's "Unhandled
# exception: ..."), whatever its exit status. Standard output and standard
# error pass through tee untouched; each tee keeps a copy to read.
#
# A shell script and not Python: it starts in milliseconds, once per test,
# where the python3 found first on PATH may be a version manager's shim
# taking a second or more per start. The report's path is given as a Windows
# path on drive Z:, which a wine prefix maps to the Unix root; GoogleTest
# does not write to a Unix path given as it is.

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
# A signal ends the script through exit, so the folder goes then too.
trap 'exit 1' HUP INT TERM

# fail <exit status of the program> <reason>
fail() {
  echo "${0##*/}: $2" >&2
  [ "$1" -ne 0 ] && exit "$1"
  exit 1
}

report=
for arg; do
  case $arg in
    --gtest_filter=*) report=$tmp/report.xml ;;
    --gtest_list_tests) report= ; break ;;
  esac
done
if [ -n "$report" ]; then
  set -- "$@" "--gtest_output=xml:Z:$report"
fi

# run_program: runs the program once; its exit status goes to $tmp/status,
# a copy of its standard error to $tmp/stderr and one of its standard output
# to $tmp/stdout. The shell waits for both tees, so the copies are whole
# when it returns.
run_program() {
  rm -f "$tmp/status"
  { { { "$@" 2>&1 >&3 3>&-; echo $? >"$tmp/status"; } | tee "$tmp/stderr" >&2 3>&-; } 3>&1 |
    tee "$tmp/stdout"; }
}

started=$(date +%s%N)
run_program "$@"
status=$(cat "$tmp/status" 2>/dev/null) || status=1
# With eight test programs at once, wine now and then ends a program as it
# starts: exit status 1 within a tenth or two of a second, nothing on either
# stream, no report (seen twice in four full Windows runs of 940 cases, in
# cases that pass when run again). No GoogleTest program ends so: its report
# or its crash says why. Such a run is started once more; a program that
# ends so twice fails as before.
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
if [ -n "$report" ] && [ "$status" -eq 1 ] && [ "$elapsed_ms" -lt 1000 ] && [ ! -s "$report" ] &&
   [ ! -s "$tmp/stdout" ] && [ ! -s "$tmp/stderr" ]; then
  echo "${0##*/}: the program ended at its start (exit status 1 after $elapsed_ms ms, no output, no report): started again" >&2
  run_program "$@"
  status=$(cat "$tmp/status" 2>/dev/null) || status=1
fi

if grep -q -e '^wine: Unhandled ' -e '^Unhandled exception: ' "$tmp/stderr"; then
  fail "$status" "wine reports an unhandled exception: the program crashed (exit status $status)"
fi
if [ -n "$report" ]; then
  if ! grep -q '<testcase ' "$report" 2>/dev/null; then
    fail "$status" "no GoogleTest verdict: the program ended (exit status $status) without writing its report"
  fi
  if grep -q '<failure' "$report"; then
    fail "$status" "GoogleTest's report says the case failed (exit status $status)"
  fi
  if grep '<testcase ' "$report" | grep -q -v -e 'result="completed"' -e 'result="skipped"'; then
    fail "$status" "GoogleTest's report says the case did not run (exit status $status)"
  fi
  [ "$status" -eq 0 ] || fail "$status" "exit status $status after GoogleTest's pass"
fi
exit "$status"
