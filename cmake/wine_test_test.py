#!/usr/bin/env python3
"""Cases of wine_test.sh, the Windows build's crosscompiling emulator: a
stand-in for wine plays each way a test program can end (a pass, a skip, a
failure, a silent exit, a crash whatever its exit status), and the wrapper's
exit status must say what GoogleTest's own verdict says, never wine's status
alone."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

WRAPPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'wine_test.sh')

# Plays the program as the environment says: FAKE_REPORT (a testcase line of
# the XML report, or nothing for no report), FAKE_STDOUT, FAKE_STDERR and
# FAKE_STATUS. The report goes where --gtest_output names it, a Windows path
# on drive Z: as wine would take it.
FAKE_WINE = textwrap.dedent('''\
    import os, sys
    for arg in sys.argv[1:]:
        if arg.startswith('--gtest_output=xml:'):
            path = arg[len('--gtest_output=xml:'):]
            assert path.startswith('Z:'), path
            case = os.environ.get('FAKE_REPORT')
            if case is not None:
                with open(path[2:], 'w') as report:
                    report.write('<?xml version="1.0" encoding="UTF-8"?>\\n<testsuites>\\n'
                                 '  <testsuite name="S">\\n' + case + '\\n  </testsuite>\\n</testsuites>\\n')
    sys.stdout.write(os.environ.get('FAKE_STDOUT', ''))
    sys.stderr.write(os.environ.get('FAKE_STDERR', ''))
    sys.stdout.write('arguments: ' + ' '.join(sys.argv[1:]) + '\\n')
    sys.exit(int(os.environ.get('FAKE_STATUS', '0')))
''')

# Stands in front of FAKE_WINE as wine: FAKE_STARTS_FAILING=<file> <count>
# [stdout|stderr] makes the first <count> starts end with status 1, silent as
# wine's lost starts are, or after a line on the stream named, as a program
# that began its case. A shell and not Python, so that such a start ends in
# milliseconds, well within the wrapper's second, however loaded the machine.
FAKE_LOST_STARTS = textwrap.dedent('''\
    if [ -n "$FAKE_STARTS_FAILING" ]; then
      read -r marker count stream <<EOF
    $FAKE_STARTS_FAILING
    EOF
      starts=$(cat "$marker" 2>/dev/null || echo 0)
      echo $((starts + 1)) >"$marker"
      if [ "$starts" -lt "$count" ]; then
        case $stream in
          stdout) echo '[ RUN      ] S.C' ;;
          stderr) echo '[ RUN      ] S.C' >&2 ;;
        esac
        exit 1
      fi
    fi
    exec "$FAKE_PYTHON" "$FAKE_PROGRAM" "$@"
''')

PASSED = '    <testcase name="C" status="run" result="completed" time="0.1" classname="S" />'
SKIPPED = '    <testcase name="C" status="run" result="skipped" time="0" classname="S" />'
FAILED = ('    <testcase name="C" status="run" result="completed" time="0.1" classname="S">\n'
          '      <failure message="x" type=""><![CDATA[x]]></failure>\n    </testcase>')
NOT_RUN = '    <testcase name="C" status="notrun" result="suppressed" time="0" classname="S" />'
PAGE_FAULT = 'wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001550\n'
DEBUGGER = 'Unhandled exception: page fault on read access to 0x00000000 in 64-bit code\n'

ONE_CASE = ['program.exe', '--gtest_filter=S.C', '--gtest_also_run_disabled_tests']

# (name, arguments of the program, report, standard error, exit status,
# whether the run must pass)
CASES = [
    ('a case GoogleTest passed', ONE_CASE, PASSED, '', 0, True),
    ('a case GoogleTest skipped: CTest reads the skip line', ONE_CASE, SKIPPED, '', 0, True),
    ('a case GoogleTest failed', ONE_CASE, FAILED, '', 1, False),
    ('a silent exit with status 0 and no report', ONE_CASE, None, '', 0, False),
    ('a filter that matched no case: a report without a testcase', ONE_CASE, '', '', 0, False),
    ('a case the report names but did not run', ONE_CASE, NOT_RUN, '', 0, False),
    ('a crash wine ended with status 0, before the report', ONE_CASE, None, PAGE_FAULT, 0, False),
    ('a crash after the report, status 0: wine says so', ONE_CASE, PASSED, PAGE_FAULT, 0, False),
    ('a crash only the debugger names, status 0', ONE_CASE, PASSED, DEBUGGER, 0, False),
    ('a pass in the report, then a non-zero exit status', ONE_CASE, PASSED, '', 3, False),
    ('the listing of the cases, no report asked', ['program.exe', '--gtest_list_tests'], None, '', 0, True),
    ('the listing of a program that crashed', ['program.exe', '--gtest_list_tests'], None, PAGE_FAULT, 0, False),
    ('a program that is no GoogleTest program, passing', ['tool.exe', 'input'], None, '', 0, True),
    ('a program that is no GoogleTest program, failing', ['tool.exe', 'input'], None, '', 2, False),
]


class WineTestWrapper(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.wine = os.path.join(self.folder.name, 'fake_wine.sh')
        self.program = os.path.join(self.folder.name, 'fake_program.py')
        for path, text in ((self.wine, FAKE_LOST_STARTS), (self.program, FAKE_WINE)):
            with open(path, 'w') as fake:
                fake.write(text)

    def tearDown(self):
        self.folder.cleanup()

    def run_wrapped(self, arguments, report, stderr, status):
        environment = dict(os.environ, FAKE_PYTHON=sys.executable, FAKE_PROGRAM=self.program,
                           FAKE_STDERR=stderr, FAKE_STATUS=str(status),
                           FAKE_STDOUT='[  SKIPPED ] S.C\n' if report == SKIPPED else '')
        environment.pop('FAKE_REPORT', None)
        if report is not None:
            environment['FAKE_REPORT'] = report
        return subprocess.run(['sh', WRAPPER, 'sh', self.wine] + arguments, env=environment,
                              capture_output=True, text=True, timeout=60)

    def test_the_verdict_is_googletests(self):
        for name, arguments, report, stderr, status, passes in CASES:
            with self.subTest(name):
                run = self.run_wrapped(arguments, report, stderr, status)
                self.assertEqual(run.returncode == 0, passes, run.stderr)
                # What the program writes reaches CTest unchanged.
                self.assertIn('arguments: ' + ' '.join(arguments), run.stdout)
                self.assertIn(stderr, run.stderr)
                if report == SKIPPED:
                    self.assertIn('[  SKIPPED ] S.C', run.stdout)
                if not passes and status != 0:
                    self.assertEqual(run.returncode, status, 'the program\'s own status is kept')

    def run_failing_starts(self, lost, stream=''):
        """Runs one case whose first <lost> starts fail; returns the run and
        how many times the program was started."""
        marker = os.path.join(self.folder.name, 'starts')
        if os.path.exists(marker):
            os.remove(marker)
        os.environ['FAKE_STARTS_FAILING'] = ' '.join((marker, str(lost), stream))
        try:
            run = self.run_wrapped(ONE_CASE, PASSED, '', 0)
        finally:
            del os.environ['FAKE_STARTS_FAILING']
        with open(marker) as starts:
            return run, int(starts.read())

    def test_a_start_wine_lost_is_made_once_more(self):
        for lost, passes in ((1, True), (2, False)):
            with self.subTest(lost=lost):
                run, starts = self.run_failing_starts(lost)
                self.assertEqual(run.returncode == 0, passes, run.stderr)
                self.assertIn('started again', run.stderr)
                self.assertEqual(starts, 2, 'started twice, never more')

    def test_a_start_that_wrote_anything_is_not_made_again(self):
        # A line on either stream says the program ran: its failure stands.
        for stream in ('stdout', 'stderr'):
            with self.subTest(stream=stream):
                run, starts = self.run_failing_starts(1, stream)
                self.assertNotEqual(run.returncode, 0, run.stderr)
                self.assertNotIn('started again', run.stderr)
                self.assertEqual(starts, 1)
                self.assertIn('[ RUN      ] S.C', getattr(run, stream), 'the line reaches CTest')

    def test_a_report_is_asked_of_a_case_only(self):
        self.assertIn('--gtest_output=xml:Z:', self.run_wrapped(ONE_CASE, PASSED, '', 0).stdout)
        listing = self.run_wrapped(['program.exe', '--gtest_list_tests'], None, '', 0)
        self.assertNotIn('--gtest_output', listing.stdout)


if __name__ == '__main__':
    unittest.main()
