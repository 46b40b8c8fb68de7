#!/usr/bin/env python3
"""Checks that every relative link of the repository's Markdown files
resolves: [text](path), [text](path#anchor), [text](#anchor) and reference
definitions ([name]: path). A path must name a file or folder of the tree,
an anchor a heading of the Markdown file it points into (or an explicit
<a name="..."> / id="..."). Links with a scheme (http:, https:, mailto:
...) are not followed: the check needs no network.

Anchors are made from headings the way the repository host renders them:
the heading's text with its inline markup dropped, lowercased, every
character that is no letter, digit, space, '-' or '_' removed, each space
turned into '-'; a repeated anchor gets -1, -2, ... in order.

Usage: check_links.py [--root DIR] [FILE.md ...]
With no files, the Markdown files git tracks under the root (or, outside a
git checkout, every *.md below it but build folders) are checked. Prints
one line per broken link, "file:line: target: why", and exits 1 when there
is one.
"""
import argparse
import os
import re
import subprocess
import sys
import unicodedata
from urllib.parse import unquote

FENCE = re.compile(r'^\s{0,3}(`{3,}|~{3,})')
HEADING = re.compile(r'^\s{0,3}(#{1,6})\s+(.*?)(?:\s+#+\s*)?$')
SETEXT_UNDERLINE = re.compile(r'^\s{0,3}(=+|-+)\s*$')
INLINE_LINK = re.compile(r'!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*(<[^>]*>|[^)\s]+)(?:\s+"[^"]*"|\s+\'[^\']*\')?\s*\)')
REFERENCE_DEFINITION = re.compile(r'^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)')
CODE_SPAN = re.compile(r'(`+)((?:(?!\n[ \t]*\n).)+?)\1', re.DOTALL)
HTML_ANCHOR = re.compile(r'<a\s+[^>]*?(?:name|id)\s*=\s*"([^"]+)"', re.IGNORECASE)
SCHEME = re.compile(r'^[A-Za-z][A-Za-z0-9+.-]*:')


def heading_text(raw):
    """The text a heading shows: links reduced to their text, images to
    their alt text, emphasis and code marks dropped."""
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', raw)
    text = re.sub(r'<[^>]+>', '', text)
    return text


def slug(text):
    text = heading_text(text).strip().lower()
    kept = []
    for ch in text:
        category = unicodedata.category(ch)
        if ch in '-_ ' or category[0] in 'LN' or category == 'Mn':
            kept.append('-' if ch == ' ' else ch)
    return ''.join(kept)


def markdown_lines(text):
    """(line number, line) of the lines outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        match = FENCE.match(line)
        if fence is None and match:
            fence = match.group(1)[0] * len(match.group(1))
            continue
        if fence is not None:
            if line.strip().startswith(fence):
                fence = None
            continue
        yield number, line


def anchors_of(text):
    anchors = set()
    seen = {}
    previous = None
    for _, line in markdown_lines(text):
        heading = None
        match = HEADING.match(line)
        if match:
            heading = match.group(2)
        elif previous and previous.strip() and SETEXT_UNDERLINE.match(line) and not HEADING.match(previous):
            heading = previous.strip()
        if heading is not None:
            base = slug(heading)
            count = seen.get(base, 0)
            seen[base] = count + 1
            anchors.add(base if count == 0 else '%s-%d' % (base, count))
        anchors.update(HTML_ANCHOR.findall(line))
        previous = line
    return anchors


def prose(text):
    """The text with fenced code blocks and code spans blanked out, line
    breaks kept, so that a link's offset still gives its line."""
    kept = set(number for number, _ in markdown_lines(text))
    lines = [line if number in kept else '' for number, line in enumerate(text.splitlines(), 1)]
    text = '\n'.join(lines)
    return CODE_SPAN.sub(lambda m: '\n' * m.group(0).count('\n'), text)


def links_of(text):
    """(line number, target) of every link outside code; a link's text may
    run over several lines."""
    text = prose(text)
    found = []
    for match in INLINE_LINK.finditer(text):
        found.append((text.count("\n", 0, match.start()) + 1, match.group(1).strip('<>')))
    for number, line in enumerate(text.split('\n'), 1):
        definition = REFERENCE_DEFINITION.match(line)
        if definition:
            found.append((number, definition.group(1).strip('<>')))
    return sorted(found)


class Checker:
    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.anchor_cache = {}

    def anchors(self, path):
        if path not in self.anchor_cache:
            with open(path, encoding='utf-8') as f:
                self.anchor_cache[path] = anchors_of(f.read())
        return self.anchor_cache[path]

    def problem(self, source, target):
        """Why target, linked from source, does not resolve; None when it does."""
        if SCHEME.match(target) or target.startswith('//'):
            return None
        path_part, _, anchor = target.partition('#')
        path_part = unquote(path_part)
        if path_part:
            if path_part.startswith('/'):
                resolved = os.path.join(self.root, path_part.lstrip('/'))
            else:
                resolved = os.path.join(os.path.dirname(source), path_part)
            resolved = os.path.normpath(resolved)
            if not os.path.exists(resolved):
                return 'no such file or folder'
        else:
            resolved = source
        if anchor and resolved.endswith('.md') and os.path.isfile(resolved):
            if unquote(anchor).lower() not in self.anchors(resolved):
                return 'no heading with the anchor #%s' % anchor
        return None

    def check(self, path):
        with open(path, encoding='utf-8') as f:
            text = f.read()
        broken = []
        for number, target in links_of(text):
            why = self.problem(path, target)
            if why:
                broken.append('%s:%d: %s: %s' % (os.path.relpath(path, self.root), number, target, why))
        return broken


def tracked_markdown(root):
    try:
        listed = subprocess.run(['git', '-C', root, 'ls-files', '-z', '--', '*.md'], check=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        return [os.path.join(root, name) for name in listed.decode('utf-8').split('\0') if name]
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
        found.extend(os.path.join(folder, name) for name in files if name.endswith('.md'))
    return sorted(found)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    parser.add_argument('files', nargs='*')
    args = parser.parse_args(argv)
    checker = Checker(args.root)
    files = [os.path.abspath(f) for f in args.files] or tracked_markdown(checker.root)
    broken = []
    for path in files:
        broken.extend(checker.check(path))
    for line in broken:
        print(line)
    if not files:
        print('check_links.py: no Markdown files found under %s' % checker.root, file=sys.stderr)
        return 1
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
