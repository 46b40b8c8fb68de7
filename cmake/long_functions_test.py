#!/usr/bin/env python3
"""Cases of the layouts long_functions.py must read: each source gives the
functions it holds as (name, first line, length); with no limit every
function is listed, so a body closed too early or too late, a missed
function or a block taken for one shows."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import long_functions  # noqa: E402

CASES = [
    ('brace alone',
     'int f()\n{\n    return 1;\n}\n',
     [('f', 1, 4)]),
    ('brace ending the signature, with control statements and a lambda argument inside',
     'int f(std::vector<int>& v) {\n'
     '    if (v.empty()) {\n'
     '        return 0;\n'
     '    } else {\n'
     '        v.pop_back();\n'
     '    }\n'
     '    std::sort(v.begin(), v.end(),\n'
     '              [](int a, int b) {\n'
     '                  return a < b;\n'
     '              });\n'
     '    return 1;\n'
     '}\n',
     [('f', 1, 12)]),
    ('member functions inside a class',
     'class A {\npublic:\n    int g() const {\n        return 1;\n    }\n};\n',
     [('g', 3, 3)]),
    ('namespace, initializer lists, lambdas and their statements, struct and enum hold no function',
     'namespace n {\n'
     'const int numbers[] = {\n    1,\n};\n'
     'const std::map<int, int> pairs = {\n    {1, 2},\n};\n'
     'auto twice = [](int a) {\n'
     '    for (int i = 0; i < a; ++i) {\n        a += i;\n    }\n'
     '    if (a > 0) {\n        return 2 * a;\n    }\n'
     '    return 0;\n'
     '};\n'
     'REGISTER(twice, [](int a) {\n    return a;\n});\n'
     'struct S {\n    int a;\n};\n'
     'enum class E : int {\n    One,\n};\n'
     '}  // namespace n\n',
     []),
    ('constructor with an initializer list over several lines',
     'A::A(int a)\n    : a(a),\n      b{a} {\n    run();\n}\n',
     [('A::A', 1, 5)]),
    ('call operator, template member, trailing return type',
     'bool Less::operator()(int a, int b) const {\n    return a < b;\n}\n'
     'template <typename T>\nT Box<T>::get() const {\n    return value;\n}\n'
     'auto h() -> int {\n    return 1;\n}\n',
     [('Less::operator()', 1, 3), ('Box<T>::get', 4, 4), ('h', 8, 3)]),
    ('a raw string holding closing braces at the start of its lines',
     'const char* usage() {\n    return R"(text {\n}\n)";\n}\nint after() {\n    return 0;\n}\n',
     [('usage', 1, 5), ('after', 6, 3)]),
    ('a statement whose semicolon is hidden by a comment ends the signature above',
     'int x = 1;  // one\nint f() {\n    return x;\n}\n',
     [('f', 2, 3)]),
]


@contextlib.contextmanager
def source_file(source):
    with tempfile.NamedTemporaryFile('w', suffix='.cpp', delete=False) as file:
        file.write(source)
    try:
        yield file.name
    finally:
        os.unlink(file.name)


def listed(source):
    with source_file(source) as path:
        found = long_functions.long_functions(path, 0)
    return [(name, int(place.rsplit(':', 1)[1]), length) for length, place, name in found]


class LongFunctions(unittest.TestCase):
    def test_layouts(self):
        for label, source, expected in CASES:
            with self.subTest(label):
                self.assertEqual(listed(source), expected)

    def test_only_functions_over_the_limit_are_listed(self):
        with source_file('int f() {\n' + '    step();\n' * 80 + '}\n') as path, \
                contextlib.redirect_stdout(io.StringIO()) as printed:
            self.assertEqual(long_functions.main(['--limit=82', path]), 0)
            self.assertEqual(printed.getvalue(), '')
            self.assertEqual(long_functions.main(['--limit=81', path]), 1)
            self.assertIn(':1 f', printed.getvalue())


if __name__ == '__main__':
    unittest.main()
