#!/usr/bin/env python3
"""Lists the functions of C++ files that are longer than a limit.

Usage: long_functions.py [--limit=N] FILE...   (N defaults to 80)
The non-test code of the tree:
    python3 cmake/long_functions.py $(git ls-files '*.cpp' '*.h' | grep -v -e /tests/ -e /fuzz/ -e ^bench/)

Prints one line per function over the limit: its length in lines (from the
first line of its signature to its closing brace), file:line and name, the
longest first; exits 1 when it printed any, so a CI step can call it.

It reads the layout of this tree rather than C++: a function body opens
with a brace alone on its line and closes with a brace alone at the same
indentation (control statements, lambdas, classes and namespaces open on
the line of their head), and the signature is the run of lines above the
opening brace up to an empty line, a comment, a preprocessor line or the
end of a previous statement.
"""
import re
import sys


def signature_start(lines, brace):
    start = brace
    while start > 0:
        above = lines[start - 1].strip()
        if not above or above.startswith(('//', '#', '/*', '*')) or above.endswith((';', '{', '}')) \
                or above in ('public:', 'private:', 'protected:'):
            break
        start -= 1
    return start


def long_functions(path, limit):
    with open(path, encoding='utf-8', errors='replace') as source:
        lines = source.read().split('\n')
    found = []
    index = 0
    while index < len(lines):
        line = lines[index]
        if line.strip() != '{':
            index += 1
            continue
        closing = line.replace('{', '}')
        end = index + 1
        while end < len(lines) and not lines[end].startswith(closing):
            end += 1
        start = signature_start(lines, index)
        length = end - start + 1
        if length > limit:
            signature = ' '.join(part.strip() for part in lines[start:index])
            name = re.search(r'([\w:~<>,]+)\s*\(', signature)
            found.append((length, f'{path}:{start + 1}', name.group(1) if name else signature[:60]))
        index = end + 1
    return found


def main(arguments):
    limit = 80
    if arguments and arguments[0].startswith('--limit='):
        limit = int(arguments[0].split('=', 1)[1])
        arguments = arguments[1:]
    found = [entry for path in arguments for entry in long_functions(path, limit)]
    for length, place, name in sorted(found, key=lambda entry: -entry[0]):
        print(f'{length:5d} {place} {name}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
