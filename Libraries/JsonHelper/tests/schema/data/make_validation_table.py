#!/usr/bin/python3
"""Writes validation_table.jsonl: schema/value pairs with the answer of
Python's jsonschema (Draft 7, with its format checker). Run once with the
system's python3 and its python3-jsonschema; the output is committed beside
this script. One JSON object per line: "name" (unique), "schema", "value",
"valid". A schema whose references never end (Python's RecursionError)
counts as failing.

Formats Python does not check (date-time, hostname) appear only with texts
that are valid, and "email" (Python only looks for "@") only with texts
both readings agree on."""
import json
import os
import sys

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
sys.setrecursionlimit(400)

# A few values of every JSON type; numbers stay within 32 bits.
SAMPLES = [None, True, 1, 2.0, 2.5, "a", "abc", [1, 1], {}, {"b": "x", "a": 1}]

rows = []
names = set()


def add(name, schema, values=SAMPLES):
    for index, value in enumerate(values):
        row_name = f"{name}/{index}"
        assert row_name not in names, row_name
        names.add(row_name)
        validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.Draft7Validator.FORMAT_CHECKER)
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

with open(os.path.join(HERE, "validation_table.jsonl"), "w") as out:
    for row in rows:
        out.write(json.dumps(row, ensure_ascii=True, separators=(",", ":")) + "\n")
print(len(rows), "rows")
