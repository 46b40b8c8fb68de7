#!/usr/bin/env python3
"""Cases of check_links.py: each case lays out a few Markdown files and
gives the broken links the check must report (file:line: target), so a
link that resolves but is reported, or a broken one that slips through,
shows."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_links  # noqa: E402

CASES = [
    ('links that resolve: a file, a folder, a heading here and in another file',
     {'README.md': '# Top\n\nSee [a](docs/a.md), [the docs](docs/), [top](#top) and [b](docs/a.md#second-part).\n',
      'docs/a.md': '# A\n\n## Second part\n\nBack to [the front page](../README.md#top).\n'},
     []),
    ('a missing file and a missing anchor, here and in another file',
     {'README.md': '# Top\n\n[x](docs/missing.md)\n[y](#nowhere)\n[z](docs/a.md#nowhere)\n',
      'docs/a.md': '# A\n'},
     ['README.md:3: docs/missing.md', 'README.md:4: #nowhere', 'README.md:5: docs/a.md#nowhere']),
    ('anchors as the host makes them: punctuation dropped, code marks and links reduced, repeats numbered',
     {'README.md': "# Developers' notes\n## `mode` and its (six) values\n## [Linked](x.md) heading\n"
                   '## Times\n## Times\n\n'
                   '[a](#developers-notes) [b](#mode-and-its-six-values) [c](#linked-heading) '
                   '[d](#times) [e](#times-1) [f](#times-2)\n',
      'x.md': ''},
     ['README.md:7: #times-2']),
    ('a link whose text runs over two lines is read, and its first line named',
     {'README.md': '# Top\n\nsee "[Log\n  messages](#log-messages)"\n'},
     ['README.md:3: #log-messages']),
    ('links in fenced code and code spans are text; web and mail links are not followed',
     {'README.md': '# Top\n\n```\n[x](missing.md)\n```\n`[y](missing.md)` [w](https://example.invalid/x.md) '
                   '[m](mailto:someone@example.invalid)\n'},
     []),
    ('reference definitions are checked like inline links',
     {'README.md': '# Top\n\n[a][1] and [b][2]\n\n[1]: docs/a.md\n[2]: docs/b.md#x\n',
      'docs/a.md': '# A\n'},
     ['README.md:6: docs/b.md#x']),
    ('an explicit HTML anchor counts, a setext heading too',
     {'README.md': 'Top\n===\n\n<a name="here"></a>\n\n[a](#here) [b](#top)\n'},
     []),
]


def lay_out(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)


class CheckLinks(unittest.TestCase):
    def test_cases(self):
        for title, files, expected in CASES:
            with self.subTest(title), tempfile.TemporaryDirectory() as root:
                lay_out(root, files)
                checker = check_links.Checker(root)
                broken = []
                for name in sorted(files):
                    broken.extend(checker.check(os.path.join(root, name)))
                self.assertEqual([line.rsplit(': ', 1)[0] for line in broken], expected)

    def test_exit_status_and_report(self):
        with tempfile.TemporaryDirectory() as root:
            lay_out(root, {'README.md': '# Top\n\n[x](#top)\n'})
            readme = os.path.join(root, 'README.md')
            with contextlib.redirect_stdout(io.StringIO()) as out:
                self.assertEqual(check_links.main(['--root', root, readme]), 0)
            self.assertEqual(out.getvalue(), '')
            lay_out(root, {'README.md': '# Top\n\n[x](#bottom)\n'})
            with contextlib.redirect_stdout(io.StringIO()) as out:
                self.assertEqual(check_links.main(['--root', root, readme]), 1)
            self.assertEqual(out.getvalue(), 'README.md:3: #bottom: no heading with the anchor #bottom\n')

    def test_the_tree_itself(self):
        # Every tracked Markdown file of this checkout: a broken link fails CI here.
        with contextlib.redirect_stdout(io.StringIO()) as out:
            status = check_links.main([])
        self.assertEqual(out.getvalue(), '')
        self.assertEqual(status, 0)


if __name__ == '__main__':
    unittest.main()
