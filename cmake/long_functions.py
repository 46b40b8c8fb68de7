#!/usr/bin/env python3
"""Lists the functions of C++ files that are longer than a limit.

Usage: long_functions.py [--limit=N] FILE...   (N defaults to 80)
The non-test code of the tree:
    python3 cmake/long_functions.py $(git ls-files '*.cpp' '*.h' | grep -v -e /tests/ -e /fuzz/)

Prints one line per function over the limit: its length in lines (from the
first line of its signature to its closing brace), file:line and name, the
longest first; exits 1 when it printed any, so a CI step can call it.

It reads the layout of this tree rather than C++. A function body opens
either with a brace alone on its line or with a brace that ends its
signature, and closes with a brace at the start of a line at the
indentation of the opening line (the signature's first line). The
signature is the run of lines above the opening up to an empty line, a
comment, a preprocessor line or the end of a previous statement. A brace
that ends a line opens a function only when what it ends reads as one:
a name and a parameter list, with at most qualifiers, a trailing return
type or a constructor's initializer list after it; control statements,
lambdas, classes, namespaces and initializer lists do not. Lines inside a
raw string literal are text, never braces.
"""
import re
import sys

NOT_A_FUNCTION = re.compile(r'(?:template\s*<.*>\s*)?'
                            r'(?:if|else|for|while|switch|do|try|catch|return|case|default|'
                            r'class|struct|union|enum|namespace)\b')
ATTRIBUTES = re.compile(r'\[\[.*?\]\]|\bextern\s*"[^"]*"')
# Type words, template arguments, pointers and references before the name.
HEAD = re.compile(r'[\w\s:<>,*&~]*?(?P<name>(?:\w+(?:<[^()]*>)?::)*(?:operator\s*(?:\(\)|[^\s(]+)|~?\w+))\s*\($')
TAIL = re.compile(r'(?:\s|const\b|noexcept\b(?:\([^)]*\))?|override\b|final\b|mutable\b|&&?|'
                  r'->\s*[\w\s:<>,*&]+)*(?::.*)?')
RAW_STRING = re.compile(r'R"([^()\\\s]{0,16})\(')


def raw_string_lines(lines):
    """The indices of the lines that begin inside a raw string literal."""
    inside = set()
    text = '\n'.join(lines)
    position = 0
    while True:
        opening = RAW_STRING.search(text, position)
        if opening is None:
            return inside
        closing = text.find(')' + opening.group(1) + '"', opening.end())
        if closing < 0:
            closing = len(text)
        first = text.count('\n', 0, opening.end()) + 1
        last = text.count('\n', 0, closing)
        inside.update(range(first, last + 1))
        position = closing + 1


def signature_start(lines, brace):
    start = brace
    while start > 0:
        above = lines[start - 1].split(' //')[0].strip()
        if not above or above.startswith(('//', '#', '/*', '*')) or above.endswith((';', '{', '}')) \
                or above in ('public:', 'private:', 'protected:'):
            break
        start -= 1
    return start


def closing_parenthesis(text, opening):
    depth = 0
    for index in range(opening, len(text)):
        depth += {'(': 1, ')': -1}.get(text[index], 0)
        if depth == 0:
            return index
    return -1


def function_name(signature):
    """The name of the function a signature ending in '{' defines, or None."""
    text = ATTRIBUTES.sub(' ', signature[:-1]).strip()
    if not text or text.startswith(('}', '#')) or NOT_A_FUNCTION.match(text):
        return None
    opening = text.find('(')
    if text.startswith('operator()', opening - len('operator')) and opening >= len('operator'):
        opening = text.find('(', opening + 2)
    head = HEAD.fullmatch(text[:opening + 1]) if opening >= 0 else None
    if head is None:
        return None
    closing = closing_parenthesis(text, opening)
    if closing < 0 or not TAIL.fullmatch(text[closing + 1:]):
        return None
    return head.group('name')


def body_end(lines, opening_line, indentation, text_lines):
    closing = indentation + '}'
    end = opening_line + 1
    while end < len(lines) and (end in text_lines or not lines[end].startswith(closing)):
        end += 1
    return end


def long_functions(path, limit):
    with open(path, encoding='utf-8', errors='replace') as source:
        lines = source.read().split('\n')
    text_lines = raw_string_lines(lines)
    found = []
    index = 0
    while index < len(lines):
        line = lines[index]
        if index in text_lines:
            index += 1
            continue
        stripped = line.split('//')[0].rstrip()
        if line.strip() == '{':
            start = signature_start(lines, index)
            end = body_end(lines, index, line[:len(line) - len(line.lstrip())], text_lines)
            signature = ' '.join(part.strip() for part in lines[start:index])
            name = function_name(signature + ' {') or signature[:60]
        elif stripped.endswith('{'):
            start = signature_start(lines, index)
            name = function_name(' '.join(part.strip() for part in lines[start:index] + [stripped]))
            if name is None:
                index += 1
                continue
            first = lines[start]
            end = body_end(lines, index, first[:len(first) - len(first.lstrip())], text_lines)
        else:
            index += 1
            continue
        length = end - start + 1
        if length > limit:
            found.append((length, f'{path}:{start + 1}', name))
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
