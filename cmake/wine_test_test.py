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
    # FAKE_STARTS_FAILING=<file> <count>: the first <count> starts end at
    # once, silent, with status 1, as wine's lost starts do.
    if os.environ.get('FAKE_STARTS_FAILING'):
        marker, count = os.environ['FAKE_STARTS_FAILING'].split()
        starts = int(open(marker).read()) if os.path.exists(marker) else 0
        open(marker, 'w').write(str(starts + 1))
        if starts < int(count):
            sys.exit(1)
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
        self.wine = os.path.join(self.folder.name, 'fake_wine.py')
        with open(self.wine, 'w') as fake:
            fake.write(FAKE_WINE)

    def tearDown(self):
        self.folder.cleanup()

    def run_wrapped(self, arguments, report, stderr, status):
        environment = dict(os.environ, FAKE_STDERR=stderr, FAKE_STATUS=str(status),
                           FAKE_STDOUT='[  SKIPPED ] S.C\n' if report == SKIPPED else '')
        environment.pop('FAKE_REPORT', None)
        if report is not None:
            environment['FAKE_REPORT'] = report
        return subprocess.run(['sh', WRAPPER, sys.executable, self.wine] + arguments, env=environment,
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

    def test_a_start_wine_lost_is_made_once_more(self):
        marker = os.path.join(self.folder.name, 'starts')
        for lost, passes in ((1, True), (2, False)):
            with self.subTest(lost=lost):
                if os.path.exists(marker):
                    os.remove(marker)
                os.environ['FAKE_STARTS_FAILING'] = marker + ' ' + str(lost)
                try:
                    run = self.run_wrapped(ONE_CASE, PASSED, '', 0)
                finally:
                    del os.environ['FAKE_STARTS_FAILING']
                self.assertEqual(run.returncode == 0, passes, run.stderr)
                self.assertIn('started again', run.stderr)
                with open(marker) as starts:
                    self.assertEqual(starts.read(), '2', 'started twice, never more')

    def test_a_report_is_asked_of_a_case_only(self):
        self.assertIn('--gtest_output=xml:Z:', self.run_wrapped(ONE_CASE, PASSED, '', 0).stdout)
        listing = self.run_wrapped(['program.exe', '--gtest_list_tests'], None, '', 0)
        self.assertNotIn('--gtest_output', listing.stdout)


if __name__ == '__main__':
    unittest.main()
