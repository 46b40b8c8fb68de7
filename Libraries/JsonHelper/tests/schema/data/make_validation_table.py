#!/usr/bin/python3
"""Writes validation_table.jsonl: schema/value pairs with the answer of
Python's jsonschema (Draft 7, with its format checker). Run once with the
system's python3 and its python3-jsonschema; the output is committed beside
this script. One JSON object per line: "name" (unique), "schema", "value",
"valid". A schema whose references never end (Python's RecursionError)
counts as failing.

Formats Python does not check (hostname) appear only with texts that are
valid, and "email" (Python only looks for "@") only with texts both readings
agree on. Python's jsonschema checks "date-time" only when the module
rfc3339_validator is installed; where it is missing (Debian packages none)
the script gives the format checker the same check: the RFC 3339 grammar of
a date-time, with a day that the month has."""
import datetime
import json
import os
import re
import sys

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
sys.setrecursionlimit(400)

# A few values of every JSON type; numbers stay within 32 bits.
FORMAT_CHECKER = jsonschema.Draft7Validator.FORMAT_CHECKER
RFC3339_DATE_TIME = re.compile(r"^(\d{4})-(\d{2})-(\d{2})[Tt]([01]\d|2[0-3]):([0-5]\d):([0-5]\d|60)(\.\d+)?"
                               r"([Zz]|[+-]([01]\d|2[0-3]):[0-5]\d)$")

if "date-time" not in FORMAT_CHECKER.checkers:
    @FORMAT_CHECKER.checks("date-time")
    def is_date_time(instance):
        if not isinstance(instance, str):
            return True
        match = RFC3339_DATE_TIME.match(instance)
        if not match:
            return False
        try:
            datetime.date(int(match.group(1)), int(match.group(2)), int(match.group(3)))
        except ValueError:
            return False
        return True

SAMPLES = [None, True, 1, 2.0, 2.5, "a", "abc", [1, 1], {}, {"b": "x", "a": 1}]

rows = []
names = set()


def add(name, schema, values=SAMPLES):
    for index, value in enumerate(values):
        row_name = f"{name}/{index}"
        assert row_name not in names, row_name
        names.add(row_name)
        validator = jsonschema.Draft7Validator(schema, format_checker=FORMAT_CHECKER)
        try:
            valid = validator.is_valid(value)
        except RecursionError:
            valid = False
        rows.append({"name": row_name, "schema": schema, "value": value, "valid": valid})


# ---- every keyword on values of every type
for t in ["null", "boolean", "integer", "number", "string", "array", "object"]:
    add(f"type {t}", {"type": t})
add("enum", {"enum": [1, "a", None, [1], {"a": 1}]})
add("enum of objects", {"enum": [{"a": 1, "b": "x"}, {"a": None}]})
add("const number", {"const": 7})
add("const text", {"const": "abc"})
add("const array", {"const": [1, "a"]})
add("const object", {"const": {"a": 1, "b": "x"}})
add("const null", {"const": None})
add("multipleOf 2", {"multipleOf": 2})
add("multipleOf 0.5", {"multipleOf": 0.5})
add("multipleOf 0.5 large and tiny", {"multipleOf": 0.5}, [1e308, 5e-324, 0.75, 1.5, -0.5])
add("multipleOf 0.1 tiny", {"multipleOf": 0.1}, [5e-324, 1e-17, 0.5, 0.0])
add("multipleOf 0.1 decimals", {"multipleOf": 0.1}, [0.3, 0.7, 0.5, 1.0, 2.5])
add("multipleOf 1e-300", {"multipleOf": 1e-300}, [1.5e300, 1e-300])
add("maximum", {"maximum": 1})
add("exclusiveMaximum", {"exclusiveMaximum": 1})
add("minimum", {"minimum": 1})
add("exclusiveMinimum", {"exclusiveMinimum": 1})
add("minimum real", {"minimum": 2.25})
add("maxLength", {"maxLength": 2})
add("minLength", {"minLength": 2})
add("maxLength code points", {"maxLength": 2}, ["\u00e9\u00e9", "\u00e9\u00e9\u00e9", "\U0001f600\U0001f600"])
add("pattern", {"pattern": "^a"})
add("pattern anywhere", {"pattern": "b+c"}, ["abbc", "ac", "bc", 5])
add("items schema", {"items": {"type": "integer"}})
add("items list", {"items": [{"type": "integer"}, {"type": "string"}]}, SAMPLES + [[1, "a", None], ["a"]])
add("additionalItems false", {"items": [{}], "additionalItems": False})
add("additionalItems schema", {"items": [{}], "additionalItems": {"type": "string"}}, SAMPLES + [[1, "a", "b"]])
add("additionalItems alone", {"additionalItems": False})
add("maxItems", {"maxItems": 1})
add("minItems", {"minItems": 2})
add("uniqueItems", {"uniqueItems": True},
    SAMPLES + [[{"a": 1, "b": 2}, {"b": 2, "a": 1}], [[1, 2], [2, 1]], [{"a": [1, {"b": 2, "c": 3}]},
                                                                      {"a": [1, {"c": 3, "b": 2}]}],
               ["a", "b", "a"], [None, None], [True, False]])
add("uniqueItems false", {"uniqueItems": False})
add("contains", {"contains": {"type": "string"}})
add("maxProperties", {"maxProperties": 1})
add("minProperties", {"minProperties": 1})
add("required", {"required": ["a"]})
add("properties", {"properties": {"a": {"type": "integer"}, "b": {"type": "string"}}})
add("patternProperties", {"patternProperties": {"^a": {"type": "integer"}, "b": {"minLength": 2}}})
add("additionalProperties false", {"properties": {"a": {}}, "additionalProperties": False})
add("additionalProperties schema", {"properties": {"a": {}}, "additionalProperties": {"type": "string"}})
add("additionalProperties with patterns", {"patternProperties": {"^b": {}}, "additionalProperties": False})
add("dependencies array", {"dependencies": {"a": ["b"]}},
    SAMPLES + [{"a": 1, "b": None}, {"a": None}, {"b": 1}])
add("dependencies schema", {"dependencies": {"a": {"required": ["b"]}}},
    SAMPLES + [{"a": 1, "b": None}, {"a": None}])
add("propertyNames", {"propertyNames": {"maxLength": 1}}, SAMPLES + [{"abc": 1}])
add("propertyNames pattern", {"propertyNames": {"pattern": "^[a-z]+$"}}, SAMPLES + [{"A": 1}, {"": 1}])
add("if then else", {"if": {"type": "integer"}, "then": {"minimum": 1}, "else": {"type": "string"}})
add("if then", {"if": {"minimum": 5}, "then": {"multipleOf": 2}}, SAMPLES + [5, 6, 8.0])
add("then without if", {"then": False})
add("allOf", {"allOf": [{"minimum": 0}, {"maximum": 5}]})
add("anyOf", {"anyOf": [{"type": "string"}, {"minimum": 5}]})
add("oneOf", {"oneOf": [{"type": "integer"}, {"minimum": 2}]})
add("not", {"not": {"type": "string"}})
add("true schema", True)
add("false schema", False)
add("empty schema", {})
add("ref to definition", {"definitions": {"n": {"type": "integer"}}, "properties": {"a": {"$ref": "#/definitions/n"}}})
add("ref to root", {"properties": {"a": {"$ref": "#"}}, "maxProperties": 1},
    SAMPLES + [{"a": {"a": {}}}, {"a": {"a": 1, "b": 2}}])
add("ref to property", {"properties": {"a": {"type": "string"}, "b": {"$ref": "#/properties/a"}}},
    [{"b": "x"}, {"b": 1}, {"a": 1}])
add("recursive tree", {"definitions": {"node": {"type": "object", "properties": {
    "kids": {"type": "array", "items": {"$ref": "#/definitions/node"}}}}}, "$ref": "#/definitions/node"},
    [{"kids": [{"kids": []}, {}]}, {"kids": [{"kids": [1]}]}, {"kids": 1}, 1])

# ---- formats Python checks, on texts and other types
add("format ipv4", {"format": "ipv4"}, ["127.0.0.1", "256.0.0.1", "1.2.3", "a", 5, None])
add("format ipv6", {"format": "ipv6"}, ["::1", "fe80::1", "fe80::1%eth0", "fe80::1%1", "12345::", "1.2.3.4", 5])
add("format json-pointer", {"format": "json-pointer"}, ["", "/a/b", "/a~1b/~0", "a", "/a~2", 5])
add("format uri", {"format": "uri"}, ["http://example.com/a?b#c", "mailto:a@b.c", "//a/b", "a b", 7])
add("format email", {"format": "email"}, ["a@b.co", "joe.bloggs@example.com", "no address", 7])
add("format regex", {"format": "regex"}, ["^a+$", "(", "a{2,3}", "[a-z]", 7])
add("format date-time valid texts", {"format": "date-time"}, ["2020-01-01T00:00:00Z", "1985-04-12T23:20:50.52Z",
                                                              "1996-12-19T16:39:57-08:00", 5, None])
add("format hostname valid texts", {"format": "hostname"}, ["example.com", "a-b.c", "a" * 63, 5])

# ---- keywords of two type families in one node
add("maxLength and minProperties", {"maxLength": 3, "minProperties": 1})
add("minLength and minimum", {"minLength": 2, "minimum": 5})
add("minItems and maxLength", {"minItems": 1, "maxLength": 1})
add("required and items", {"required": ["a"], "items": {"type": "integer"}})
add("pattern and multipleOf", {"pattern": "^a", "multipleOf": 3})
add("uniqueItems and minProperties", {"uniqueItems": True, "minProperties": 2})
add("propertyNames and contains", {"propertyNames": {"minLength": 2}, "contains": {"const": 1}})
add("type array and minLength", {"type": "array", "minLength": 0})
add("minLength and type number", {"minLength": 2, "type": "number"})
add("type integer and const text", {"type": "integer", "const": "a"})
add("type string and patternProperties", {"type": "string", "patternProperties": {"[a]": {}}})
add("type object and maximum", {"type": "object", "maximum": 0})
add("type string and items", {"type": "string", "items": {"type": "integer"}})
add("type integer and enum", {"type": "integer", "enum": [1, "a", 7]})
add("type string and format ipv4", {"type": "string", "format": "ipv4"}, ["1.2.3.4", "x", 5])

# ---- type lists
add("type null or number", {"type": ["null", "number"]})
add("type null or integer", {"type": ["null", "integer"]})
add("type string or integer", {"type": ["string", "integer"]})
add("type array or object", {"type": ["array", "object"]})
add("type boolean or null", {"type": ["boolean", "null"]})
add("type number or string with lengths", {"type": ["number", "string"], "minLength": 2, "maximum": 3})
add("type integer or array with counts", {"type": ["integer", "array"], "minItems": 1, "minimum": 2})

# ---- combinators over typed nodes
add("type integer with anyOf", {"type": "integer", "anyOf": [{}]})
add("type string with oneOf", {"type": "string", "oneOf": [{"minLength": 2}, {"maxLength": 3}]})
add("anyOf of types", {"anyOf": [{"type": "string"}, {"type": "integer"}]})
add("oneOf of overlapping types", {"oneOf": [{"type": "number"}, {"type": "integer"}]})
add("allOf of type and bounds", {"allOf": [{"type": "integer"}, {"minimum": 1}, {"maximum": 5}]})
add("allOf of two types", {"allOf": [{"type": "integer"}, {"type": "string"}]})
add("not of a type list", {"not": {"type": ["string", "null"]}})
add("if a type then a family", {"if": {"type": "string"}, "then": {"minLength": 2}, "else": {"type": "array"}})
add("format date-time with anyOf", {"format": "date-time", "anyOf": [{}]}, ["2020-01-01T00:00:00Z", 5])
add("anyOf of objects", {"anyOf": [{"required": ["a"]}, {"required": ["b"]}], "type": "object"})
add("oneOf under properties", {"properties": {"a": {"oneOf": [{"type": "string"}, {"type": "boolean"}]}}},
    SAMPLES + [{"a": "x"}, {"a": True}, {"a": 1}])
add("contains a typed node", {"type": "array", "contains": {"type": "integer", "minimum": 5}},
    SAMPLES + [[7], [1, 7], [1, 2]])

# ---- reproducers of faults found before
add("repro dependencies additionalProperties", {"dependencies": {"a": {"additionalProperties": {}}}}, [{"a": True}])
add("repro dependencies anyOf", {"dependencies": {"a": {"anyOf": [{}]}}}, [{"a": 1}])
add("repro oneOf refs", {"oneOf": [{"$ref": "#"}, {"$ref": "#"}]}, [{}])
add("repro anyOf refs", {"anyOf": [{"$ref": "#"}, {"$ref": "#"}]}, [{}])
add("repro not ref", {"not": {"$ref": "#"}}, [1])
add("repro if ref", {"if": {"$ref": "#"}, "then": {"$ref": "#"}}, [False])
add("repro oneOf ref to member", {"oneOf": [{"$ref": "#/oneOf/1"}, {}]}, ["x"])
add("repro type array minLength", {"type": "array", "minLength": 0}, ["x"])
add("repro minLength type number", {"minLength": 2, "type": "number"}, [10])
add("repro type integer const", {"type": "integer", "const": "a"}, ["a"])
add("repro maxLength minProperties", {"maxLength": 3, "minProperties": 1}, ["abcd"])
add("repro type string patternProperties", {"type": "string", "patternProperties": {"[a]": {}}}, ["x", {}])
add("repro type null or number", {"type": ["null", "number"]}, [2])
add("repro type null or integer", {"type": ["null", "integer"]}, [2.0])
add("repro type integer anyOf", {"type": "integer", "anyOf": [{}]}, [5.0])
add("repro date-time anyOf", {"format": "date-time", "anyOf": [{}]}, ["2020-01-01T00:00:00Z"])
add("repro date-time maxLength", {"format": "date-time", "maxLength": 3}, ["2020-01-01T00:00:00Z"])
add("repro date-time const", {"format": "date-time", "const": "2020-01-01T00:00:00Z"}, ["2020-01-01T00:00:00Z"])
add("repro dependency on null member", {"dependencies": {"a": ["b"]}}, [{"a": 1, "b": None}, {"a": None}])
add("repro additionalProperties ref true", {"additionalProperties": {"$ref": "#/definitions/t"},
                                            "definitions": {"t": True}}, [{"x": 1}])
add("repro propertyNames ref root", {"properties": {"n": {"propertyNames": {"$ref": "#"}}}}, [{"n": {"x": 1}}])
add("repro propertyNames ref pointer", {"properties": {"a": {"maxLength": 1}},
                                        "propertyNames": {"$ref": "#/properties/a"}}, [{"a": 1}, {"ab": 1}])
add("repro uniqueItems member order", {"uniqueItems": True}, [[{"a": 1, "b": 2}, {"b": 2, "a": 1}]])
add("repro ipv6 zone", {"format": "ipv6"}, ["fe80::1%eth0"])
add("repro multipleOf overflow", {"multipleOf": 0.5}, [1e308])
add("repro multipleOf tolerance", {"multipleOf": 0.1}, [5e-324])
add("repro oneOf required", {"oneOf": [{"required": ["a"]}, {"required": ["b"]}]}, [{}, {"a": 1, "b": 2}])

# ---- formats beside keywords of other type families
add("format date-time", {"format": "date-time"}, ["x", "2020-02-30T00:00:00Z", "2020-01-01T00:00:00Z", 5])
add("format date-time and minimum", {"minimum": 1, "format": "date-time"}, ["x", "2020-01-01T00:00:00Z", 0, 5])
add("format date-time, type string and maxProperties", {"type": "string", "maxProperties": 1, "format": "date-time"},
    ["x", "2020-01-01T00:00:00Z", {}])
add("format date-time and minItems", {"minItems": 1, "format": "date-time"}, ["x", [], [1]])
add("format ipv4 and minimum", {"minimum": 1, "format": "ipv4"}, ["x", "1.2.3.4", 0])

# ---- references to a single schema under "items"
add("ref to items schema from contains", {"items": {"type": "string"}, "contains": {"$ref": "#/items"}},
    [["x"], [1], []])
add("ref to nested items schema", {"properties": {"b": {"items": {"type": "string"}},
                                                  "a": {"$ref": "#/properties/b/items"}}},
    [{"a": "x"}, {"a": 1}, {"b": ["x"]}])
add("ref to items entry beside required", {"items": [{"$ref": "#/items/1"}, {"type": "string"}], "required": []},
    [["x", "x"], [1, "x"], ["x", 1]])
add("ref to items entry", {"items": [{"$ref": "#/items/1"}, {"type": "string"}]}, [["x", "x"], [1, "x"]])

# ---- integers beyond 32 bits
BIG = [2147483648, 4294967295, 4294967296, -2147483649, 9223372036854775807, -9223372036854775808]
add("type string with big integers", {"type": "string"}, BIG)
add("type number with big integers", {"type": "number"}, BIG)
add("maxLength with big integers", {"maxLength": 2}, BIG)
add("pattern with big integers", {"pattern": "^a"}, BIG)
add("const text of a big integer", {"const": "4294967296"}, [4294967296, "4294967296"])
add("enum text of a big integer", {"enum": ["4294967296"]}, [4294967296, "4294967296"])
add("minimum beyond 2^53", {"minimum": 9007199254740993}, [9007199254740992, 9007199254740993, 9007199254740994])
add("maximum near 2^63", {"maximum": 9223372036854775806},
    [9223372036854775807, 9223372036854775806, -9223372036854775808])
add("exclusiveMaximum beyond 2^53", {"exclusiveMaximum": 9007199254740993}, [9007199254740992, 9007199254740993])
add("exclusiveMinimum near 2^63", {"exclusiveMinimum": 9223372036854775806},
    [9223372036854775807, 9223372036854775806])

# ---- type lists in either order
add("type integer or number", {"type": ["integer", "number"]}, [2.5, 2, 2.0, "a", None])
add("type number or integer", {"type": ["number", "integer"]}, [2.5, 2, 2.0, "a", None])
add("type integer or string", {"type": ["integer", "string"]}, [2.5, 2, 2.0, "a"])

# ---- a type with its own limits beside a family of another type
add("type integer, maximum and minLength", {"type": "integer", "maximum": 2, "minLength": 1}, [0.5, 1, 3, "a"])
add("type integer and maximum", {"type": "integer", "maximum": 2}, [0.5, 1, 3])
add("type integer and minLength", {"type": "integer", "minLength": 1}, [0.5, 1, "a"])

# ---- top-level labels of "email" (Python looks for "@" only)
add("format email top-level labels", {"format": "email"}, ["a@b.c1", "a@b.c-d", "a@b.xn--p1ai"])

# ---- a recursion inside a lone "if"
add("lone if recursion", {"$ref": "#/definitions/d", "definitions": {"d": {"if": {"$ref": "#/definitions/d"}}}}, [1])
add("lone if", {"if": {"minimum": 5}}, [1, 7, "a"])

# ---- member names of values in "const", "enum", "examples" and "default"
add("enum of an empty member name", {"enum": [{"": 1}]}, [{"": 1}, {"": 2}, 1])
add("const with path characters in names", {"const": {"a::b": 1, "c[0]": 2}}, [{"a::b": 1, "c[0]": 2}, {"a::b": 1}])
add("examples with path characters in names", {"examples": [{"[": 1, "]": 2, "": 3}], "type": "object"},
    [{}, 1])
add("default with path characters in names", {"default": {"x::y": [{"": 1}]}}, [{}, 1])

# ---- map schemas (free member names) under the keywords that reach sub-schemas
NUMBER_MAP = {"additionalProperties": {"type": "number"}}
MAP_VALUES = [{"b": "x"}, {"b": 1}, {}, {"b": 1, "c": None}]
add("map schema under properties", {"properties": {"a": {"type": "object", "additionalProperties": {"type": "number"}}}},
    [{"a": v} for v in MAP_VALUES] + [{"a": []}])
add("pattern map schema under properties", {"properties": {"a": {"patternProperties": {"^b": {"type": "number"}}}}},
    [{"a": v} for v in MAP_VALUES])
add("map schema of tags", {"type": "object", "properties": {
    "tags": {"type": "object", "additionalProperties": {"type": "string"}}}},
    [{"tags": {"x": "a"}}, {"tags": {"x": 1}}, {"tags": {"x": "a", "y": None}}, {"tags": {}}])
add("map schema under a ref under properties", {"definitions": {"m": NUMBER_MAP},
                                                "properties": {"a": {"$ref": "#/definitions/m"}}},
    [{"a": v} for v in MAP_VALUES])
add("map schema under allOf under properties", {"properties": {"a": {"allOf": [NUMBER_MAP]}}},
    [{"a": v} for v in MAP_VALUES])
add("map schema under additionalProperties", {"additionalProperties": NUMBER_MAP}, [{"a": v} for v in MAP_VALUES])
add("map schema under patternProperties", {"patternProperties": {"^a": NUMBER_MAP}}, [{"a": v} for v in MAP_VALUES])
add("map schema under items", {"items": NUMBER_MAP}, [[v] for v in MAP_VALUES])
add("map schema under items under properties", {"properties": {"a": {"items": NUMBER_MAP}}},
    [{"a": [v]} for v in MAP_VALUES])
add("map schema under dependencies", {"dependencies": {"a": {"properties": {"m": NUMBER_MAP}}}},
    [{"a": 1, "m": v} for v in MAP_VALUES])
add("map schema under if, then and else", {"properties": {"a": {
    "if": {"additionalProperties": {"type": "integer"}}, "then": {"additionalProperties": {"minimum": 5}},
    "else": {"additionalProperties": {"type": "string"}}}}},
    [{"a": {"b": 1}}, {"a": {"b": 7}}, {"a": {"b": "x"}}, {"a": {"b": None}}])
add("map schema under not", {"properties": {"a": {"not": NUMBER_MAP}}}, [{"a": v} for v in MAP_VALUES])
add("map schema under propertyNames under properties", {"properties": {"a": {"propertyNames": {"maxLength": 1},
                                                                              **NUMBER_MAP}}},
    [{"a": {"bc": 1}}, {"a": {"b": "x"}}, {"a": {"b": 1}}])

# ---- date-time offsets: any hour 00-23 and minute 00-59, as RFC 3339 writes them
add("format date-time offsets", {"format": "date-time"},
    ["2020-01-01T00:00:00+14:00", "2020-01-01T00:00:00+14:01", "2020-01-01T00:00:00-14:01",
     "2020-01-01T00:00:00-23:59", "2020-01-01T00:00:00+23:59", "2020-01-01T00:00:00+24:00",
     "2020-01-01T00:00:00-23:60", "2020-01-01T00:00:00+1:00", "1998-12-31T00:59:60-23:00",
     "1999-01-01T22:59:60+23:00", "9999-12-31T23:59:59-23:59"])
add("format date-time offsets under properties", {"properties": {"t": {"type": "string", "format": "date-time"}}},
    [{"t": "2020-01-01T00:00:00-23:59"}, {"t": "2020-01-01T00:00:00+24:00"}])
add("format date-time under properties", {"properties": {"t": {"format": "date-time"}}},
    [{"t": "2020-01-01"}, {"t": "2020-01-01T00:00:00"}, {"t": "x"}, {"t": "2020-01-01T00:00:00Z"}, {"t": 5}])
add("format date-time and text keywords under properties", {"properties": {
    "t": {"format": "date-time", "maxLength": 3}, "u": {"format": "date-time", "pattern": "^1"}}},
    [{"t": "2020-01-01T00:00:00Z"}, {"u": "2020-01-01T00:00:00Z"}, {"u": "1999-01-01T00:00:00Z"}])

# ---- 1 and 1.0 at the top of "const" and "enum" (nested, they are a departure)
add("const integer and whole reals", {"const": 1}, [1, 1.0, 1.5, 2.0])
add("const real and integers", {"const": 1.0}, [1, 1.0, 2])
add("const integer beside type integer", {"type": "integer", "const": 1}, [1, 1.0, 2])
add("const integer beside type number", {"type": "number", "const": 1}, [1, 1.0, 1.5])
add("const real beside type number", {"type": "number", "const": 2.0}, [2, 2.0])
add("const integer beside minimum", {"minimum": 0, "const": 1}, [1, 1.0])
add("const integer beside maxLength", {"maxLength": 3, "const": 1}, [1, 1.0])
add("enum integer beside type number", {"type": "number", "enum": [1, 3]}, [1, 1.0, 3.0, 2.0])
add("enum integers and reals with a fraction", {"enum": [1, 3]}, [1.5, 0.5, 2.9, 3.0, 1])
add("enum integer beside type number and a fraction", {"type": "number", "enum": [1]}, [1.5, 1.0])
add("const nested 1 and 1.0", {"const": [1, {"a": 1}]}, [[1, {"a": 1}], [1.0, {"a": 1}], [1, {"a": 1.0}]])
add("uniqueItems of 1 and 1.0", {"uniqueItems": True}, [[1, 1.0], [[1], [1.0]], [1, 2.0]])

# ---- an object "const" or "enum" where a map schema has read the value
add("const object after a map schema in allOf",
    {"allOf": [{"additionalProperties": {}}, {"type": "object", "const": {}}]}, [{}, {"a": 1}, []])
add("const object beside a map schema under properties",
    {"properties": {"a": {"additionalProperties": {}, "const": {"b": 1}}}},
    [{"a": {"b": 1}}, {"a": {"b": 2}}, {"a": {}}])
add("enum object beside a map schema under properties",
    {"properties": {"a": {"additionalProperties": {}, "enum": [{"b": 1}]}}}, [{"a": {"b": 1}}, {"a": {"b": 2}}])
add("uniqueItems after a map schema of the first item",
    {"allOf": [{"items": [{"additionalProperties": {}}]}, {"uniqueItems": True}]},
    [[{}, {}], [{"a": 1}, {"a": 1}], [{"a": 1}, {"a": 2}]])
add("const object beside a map schema", {"additionalProperties": {"type": "integer"}, "const": {"b": 1}},
    [{"b": 1}, {"b": 2}])

# ---- references through a node that is itself a reference
add("ref through items of a ref",
    {"allOf": [{"$ref": "#/items"}], "items": {"$ref": "#/items/items", "items": {"type": "string"}}},
    ["x", 1])
add("ref through properties of a ref",
    {"allOf": [{"$ref": "#/properties/a"}],
     "properties": {"a": {"$ref": "#/properties/a/properties/b", "properties": {"b": {"type": "string"}}}}},
    ["x", 1])

# ---- "email" domains as long as "hostname" allows (longer ones: Python looks for "@" only)
add("format email longest domain", {"format": "email"}, ["a@" + ".".join(["a" * 63] * 3 + ["a" * 61])])

# ---- integers read by a number schema stay integers for a later "const" or "enum"
NUMBER_MEMBERS = {"additionalProperties": {"type": "number"}}
add("const object after a number map schema", {"allOf": [NUMBER_MEMBERS, {"const": {"a": 1}}]},
    [{"a": 1}, {"a": 2}, {"a": 1.5}])
add("const array after number items", {"allOf": [{"items": {"type": "number"}}, {"const": [1]}]}, [[1], [2]])
add("const object after a number property", {"allOf": [{"properties": {"a": {"type": "number"}}}, {"const": {"a": 1}}]},
    [{"a": 1}, {"a": 2}])
add("const nested after number items under properties",
    {"allOf": [{"properties": {"a": {"items": {"type": "number"}}}}, {"const": {"a": [4, 5]}}]},
    [{"a": [4, 5]}, {"a": [4, 6]}])
add("enum object after a number map schema", {"allOf": [NUMBER_MEMBERS, {"enum": [{"a": 1}, {"a": 3}]}]},
    [{"a": 1}, {"a": 3}, {"a": 2}])

# ---- a type list of a map schema whose first entry is "null"
add("map schema of a type list starting with null", {"additionalProperties": {"type": ["null", "boolean"]}},
    [{"d": True}, {"d": None}, {"d": 1}, {"d": "x"}])
add("map schema of a type list ending with null", {"additionalProperties": {"type": ["boolean", "null"]}},
    [{"d": True}, {"d": None}, {"d": 1}])

# ---- an empty "enum" takes no value
add("empty enum", {"enum": []}, [1, None, "a", {}])
add("not of an empty enum", {"not": {"enum": []}}, [1, None])
add("empty enum under properties", {"properties": {"a": {"enum": []}}}, [{"a": 1}, {"b": 1}])

with open(os.path.join(HERE, "validation_table.jsonl"), "w") as out:
    for row in rows:
        out.write(json.dumps(row, ensure_ascii=True, separators=(",", ":")) + "\n")
print(len(rows), "rows")
