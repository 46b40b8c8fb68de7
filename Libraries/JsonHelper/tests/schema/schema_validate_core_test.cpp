// The validator's core against answers of an independent validator: how a
// node's type and keyword families apply to values of each type, errors that
// must end trials, references that come back without stepping into the value,
// object keywords and the allow-missing mode.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::decode;
using schema_test::unique_source;
using namespace schema_test::modes;

namespace {

struct Row {
    const char* schema;
    const char* value;
    ValidationMode mode;
    ErrorValue error;
    const char* after = nullptr;  // the value afterwards; null: unchanged
};

struct Outcome {
    ErrorValue error = ErrorValue::SUCCESS;
    Value value;
};

// Validates on a thread of its own with a deadline: a validation that does
// not end fails the test instead of hanging it.
std::optional<Outcome> run(const Row& row)
{
    const std::string source = unique_source("core");
    const auto parsed = JsonSchema::from_string(source, row.schema, SerializationFlags::None, "");
    if (!parsed.first)
        return Outcome{parsed.second.value(), decode(row.value)};
    const JsonSchemaPtr node = parsed.first;
    std::optional<Outcome> outcome = schema_test::within_deadline(
        [node, row] {
            Outcome outcome;
            outcome.value = decode(row.value);
            outcome.error = node->validate(outcome.value, row.mode).value();
            return outcome;
        },
        std::chrono::seconds(20));
    if (outcome)
        JsonSchema::clear_definitions(source.c_str());
    return outcome;
}

std::string text_of(const Value& value)
{
    std::string text;
    json_encode(value, text, JsonFormat::Compact);
    return text;
}

void expect_rows(const Row* begin, const Row* end)
{
    for (const Row* row = begin; row != end; ++row) {
        SCOPED_TRACE(std::string(row->schema) + " with " + row->value);
        const std::optional<Outcome> outcome = run(*row);
        if (!outcome) {
            ADD_FAILURE() << "no answer within the deadline";
            continue;
        }
        EXPECT_EQ(static_cast<int>(outcome->error), static_cast<int>(row->error));
        EXPECT_EQ(text_of(outcome->value), text_of(decode(row->after ? row->after : row->value)));
    }
}

template <std::size_t N>
void expect_rows(const Row (&rows)[N])
{
    expect_rows(rows, rows + N);
}

}  // namespace

// A type named by "type" is checked on every value; each keyword applies to
// values of its own type and passes the others.
TEST(SchemaValidateCore, TypeAndKeywordFamilies)
{
    const Row rows[] = {
        {R"({"type": "array", "minLength": 0})", R"("x")", check_only, ErrorValue::TYPE_MISMATCH},
        {R"({"type": "array", "minLength": 2})", "[1]", check_only, ErrorValue::SUCCESS},
        {R"({"minLength": 2, "type": "number"})", "10", check_only, ErrorValue::SUCCESS},
        {R"({"minLength": 2, "type": "number"})", R"("abc")", check_only, ErrorValue::TYPE_MISMATCH},
        {R"({"type": "integer", "const": "a"})", R"("a")", check_only, ErrorValue::TYPE_MISMATCH},
        {R"({"type": "integer", "const": 2})", "2", check_only, ErrorValue::SUCCESS},
        {R"({"maxLength": 3, "minProperties": 1})", R"("abcd")", check_only, ErrorValue::STRING_LENGTH_MISMATCH},
        {R"({"maxLength": 3, "minProperties": 1})", "{}", check_only, ErrorValue::RANGE_MISMATCH},
        {R"({"maxLength": 3, "minProperties": 1})", "5", check_only, ErrorValue::SUCCESS},
        {R"({"minimum": 3, "maxItems": 1})", "[1, 2]", check_only, ErrorValue::RANGE_MISMATCH},
        {R"({"minimum": 3, "maxItems": 1})", "2", check_only, ErrorValue::RANGE_MISMATCH},
        {R"({"minimum": 3, "maxItems": 1})", R"("x")", check_only, ErrorValue::SUCCESS},
        {R"({"type": "string", "patternProperties": {"[a]": {}}})", R"("x")", check_only, ErrorValue::SUCCESS},
        {R"({"type": "string", "patternProperties": {"[a]": {}}})", "{}", check_only, ErrorValue::TYPE_MISMATCH},
        {R"({"type": ["string", "object"], "maxLength": 1, "required": ["a"]})", R"("xy")", check_only,
         ErrorValue::STRING_LENGTH_MISMATCH},
        {R"({"type": ["string", "object"], "maxLength": 1, "required": ["a"]})", "{}", check_only,
         ErrorValue::REQUIRED_FIELD},
        {R"({"type": ["string", "object"], "maxLength": 1, "required": ["a"]})", R"({"a": 1})", check_only,
         ErrorValue::SUCCESS},
        // Type lists: every entry counts, integers are numbers, integral reals integers.
        {R"({"type": ["null", "number"]})", "2", check_only, ErrorValue::SUCCESS},
        {R"({"type": ["null", "integer"]})", "2.0", check_only, ErrorValue::SUCCESS, "2"},
        {R"({"type": ["null", "integer"]})", "2.5", check_only, ErrorValue::TYPE_MISMATCH},
        {R"({"type": ["null", "integer"]})", "null", check_only, ErrorValue::SUCCESS},
        {R"({"type": ["boolean", "string"]})", "1", check_only, ErrorValue::TYPE_MISMATCH},
        // A node with a combinator keeps its own type and format steps.
        {R"({"type": "integer", "anyOf": [{}]})", "5.0", check_only, ErrorValue::SUCCESS, "5"},
        {R"({"type": "integer", "oneOf": [{}]})", "5.5", check_only, ErrorValue::TYPE_MISMATCH},
        {R"({"format": "date-time", "anyOf": [{}]})", R"("abc")", check_only, ErrorValue::TYPE_MISMATCH},
        // Text keywords look at the text, before it becomes a time.
        {R"({"format": "date-time", "maxLength": 3})", R"("2020-01-01T00:00:00Z")", check_only,
         ErrorValue::STRING_LENGTH_MISMATCH},
        {R"({"format": "date-time", "const": "2020-01-01T00:00:00Z"})", R"("2020-01-01T00:00:00Z")", check_only,
         ErrorValue::SUCCESS},
        {R"({"format": "date-time", "enum": ["2020-01-01T00:00:00Z"]})", R"("2020-01-01T00:00:00Z")", check_only,
         ErrorValue::SUCCESS},
    };
    expect_rows(rows);
}

// Errors that are not a plain mismatch end the validation also inside trials.
TEST(SchemaValidateCore, ErrorsInsideTrialsEndTheValidation)
{
    const Row rows[] = {
        {R"({"not": {"$ref": "#"}})", "1", check_only, ErrorValue::RECURSION},
        {R"({"if": {"$ref": "#"}, "then": {"$ref": "#"}})", "false", check_only, ErrorValue::RECURSION},
        {R"({"oneOf": [{"$ref": "#/oneOf/1"}, {}]})", R"("x")", check_only, ErrorValue::INVALID_PATH},
        {R"({"anyOf": [{"$ref": "#/definitions/none"}, {}]})", "1", check_only, ErrorValue::INVALID_PATH},
        {R"({"oneOf": [{"$ref": "#/definitions/none"}, {}]})", "1", check_only, ErrorValue::INVALID_PATH},
        {R"({"not": {"$ref": "#/definitions/none"}})", "1", check_only, ErrorValue::INVALID_PATH},
        {R"({"if": {"$ref": "#/definitions/none"}, "then": {}})", "1", check_only, ErrorValue::INVALID_PATH},
        // A lone "if" decides nothing but is tried all the same.
        {R"({"if": {"$ref": "#/definitions/none"}})", "1", check_only, ErrorValue::INVALID_PATH},
        {R"({"$ref": "#/definitions/d", "definitions": {"d": {"if": {"$ref": "#/definitions/d"}}}})", "1",
         check_only, ErrorValue::RECURSION},
        {R"({"if": {"minimum": 5}})", "1", check_only, ErrorValue::SUCCESS},
        {R"({"contains": {"$ref": "#/definitions/none"}})", "[1]", check_only, ErrorValue::INVALID_PATH},
        // Plain mismatches still only select the next alternative.
        {R"({"anyOf": [{"type": "string"}, {}]})", "1", check_only, ErrorValue::SUCCESS},
        {R"({"not": {"type": "string"}})", "1", check_only, ErrorValue::SUCCESS},
        {R"({"contains": {"minimum": 5}})", "[1, 7]", check_only, ErrorValue::SUCCESS},
    };
    expect_rows(rows);
}

// A reference met again at the same place in the value repeats forever: it
// fails at once instead of after every combination of members was tried. One
// that steps into the value at every level, trying every member there, fails
// once its repetitions far exceed what the value can need.
TEST(SchemaValidateCore, RepeatedReferencesEndSoon)
{
    const Row rows[] = {
        {R"({"oneOf": [{"$ref": "#"}, {"$ref": "#"}]})", "{}", check_only, ErrorValue::RECURSION},
        {R"({"anyOf": [{"$ref": "#"}, {"$ref": "#"}]})", "{}", check_only, ErrorValue::RECURSION},
        {R"({"oneOf": [{"$ref": "#"}, {"$ref": "#"}, {"$ref": "#"}]})", "{}", correct, ErrorValue::RECURSION},
        {R"({"allOf": [{"$ref": "#"}], "anyOf": [{"$ref": "#"}, {}]})", "1", check_only, ErrorValue::RECURSION},
        // Stepping into the value is no cycle: each level is one member deeper.
        {R"({"properties": {"a": {"$ref": "#"}}, "anyOf": [{"required": ["b"]}, {}]})",
         R"({"a": {"a": {"a": {}}}})", check_only, ErrorValue::SUCCESS},
        {R"({"items": {"anyOf": [{"$ref": "#"}, {"$ref": "#"}]}})", "[[[]], []]", check_only, ErrorValue::SUCCESS},
        {R"({"anyOf": [{"items": {"$ref": "#"}, "minItems": 1}, {"items": {"$ref": "#"}, "minItems": 1}]})",
         "[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]", check_only, ErrorValue::RECURSION},
        {R"({"oneOf": [{"items": {"$ref": "#"}}, {"items": {"$ref": "#"}, "minItems": 1}]})",
         "[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]", check_only, ErrorValue::RECURSION},
    };
    expect_rows(rows);
}

TEST(SchemaValidateCore, ObjectKeywords)
{
    const Row rows[] = {
        // A schema-valued dependency that replaces the value while its members are looked at.
        {R"({"dependencies": {"a": {"additionalProperties": {}}}})", R"({"a": true})", check_only,
         ErrorValue::SUCCESS},
        {R"({"dependencies": {"a": {"anyOf": [{}]}}})", R"({"a": 1})", check_only, ErrorValue::SUCCESS},
        {R"({"dependencies": {"a": {"anyOf": [{}]}, "b": ["c"]}})", R"({"a": 1, "b": 2})", check_only,
         ErrorValue::REQUIRED_FIELD},
        // A member whose value is null is present.
        {R"({"dependencies": {"a": ["b"]}})", R"({"a": 1, "b": null})", check_only, ErrorValue::SUCCESS},
        {R"({"dependencies": {"a": ["b"]}})", R"({"a": null})", check_only, ErrorValue::REQUIRED_FIELD},
        {R"({"dependencies": {"a": "b"}})", R"({"a": null})", check_only, ErrorValue::REQUIRED_FIELD},
        {R"({"dependencies": {"a": {"required": ["c"]}}})", R"({"a": null})", check_only,
         ErrorValue::REQUIRED_FIELD},
        // "additionalProperties" reaching a literal through a reference.
        {R"({"additionalProperties": {"$ref": "#/definitions/t"}, "definitions": {"t": true}})", R"({"x": 1})",
         check_only, ErrorValue::SUCCESS},
        {R"({"additionalProperties": {"$ref": "#/definitions/f"}, "definitions": {"f": false}})", R"({"x": 1})",
         check_only, ErrorValue::UNEXPECTED_FIELD},
        {R"({"additionalProperties": {"$ref": "#/definitions/f"}, "definitions": {"f": false}})", R"({"x": 1})",
         correct, ErrorValue::SUCCESS, "{}"},
        {R"({"additionalProperties": {"type": "null"}})", R"({"x": 1})", check_only, ErrorValue::UNEXPECTED_FIELD},
        // "propertyNames" resolves references against the document, in every mode.
        {R"({"properties": {"n": {"propertyNames": {"$ref": "#"}}}})", R"({"n": {"x": 1}})", check_only,
         ErrorValue::SUCCESS},
        {R"({"properties": {"a": {"maxLength": 1}}, "propertyNames": {"$ref": "#/properties/a"}})",
         R"({"a": 1})", check_only, ErrorValue::SUCCESS},
        {R"({"properties": {"a": {"maxLength": 1}}, "propertyNames": {"$ref": "#/properties/a"}})",
         R"({"ab": 1})", check_only, ErrorValue::STRING_LENGTH_MISMATCH},
        {R"({"propertyNames": {"maxLength": 2}})", R"({"abc": 1})", check_only,
         ErrorValue::STRING_LENGTH_MISMATCH},
        {R"({"propertyNames": {"maxLength": 2}})", R"({"abc": 1})", correct, ErrorValue::STRING_LENGTH_MISMATCH},
        // A map schema directly under a property checks the member's members
        // and keeps them, in every mode.
        {R"({"properties": {"a": {"type": "object", "additionalProperties": {"type": "number"}}}})",
         R"({"a": {"b": 1}})", check_only, ErrorValue::SUCCESS},
        {R"({"properties": {"a": {"type": "object", "additionalProperties": {"type": "number"}}}})",
         R"({"a": {"b": "x"}})", check_only, ErrorValue::TYPE_MISMATCH},
        {R"({"properties": {"a": {"patternProperties": {"^b": {"type": "number"}}}}})", R"({"a": {"b": "x"}})",
         check_only, ErrorValue::TYPE_MISMATCH},
        {R"({"properties": {"a": {"additionalProperties": {"maximum": 5}}}})", R"({"a": {"b": 7, "c": 1}})",
         correct, ErrorValue::SUCCESS, R"({"a": {"b": 5, "c": 1}})"},
        {R"({"properties": {"a": {"additionalProperties": {"type": "string"}, "maxProperties": 1}}})",
         R"({"a": {"b": "x", "c": "y"}})", correct, ErrorValue::RANGE_MISMATCH},
    };
    expect_rows(rows);
}

// At the top of the value, and as an element of "uniqueItems", a number meets
// a number of another number type with the same value, whichever of the type
// step and the comparison comes first; inside arrays and objects values of
// different types stay different. A number schema leaves integers integers,
// so a "const" or "enum" after it still meets them.
TEST(SchemaValidateCore, NumbersOfDifferentTypesInConstEnumAndUniqueItems)
{
    const Row rows[] = {
        {R"({"const": 1})", "1.0", check_only, ErrorValue::SUCCESS, "1"},
        {R"({"const": 1})", "1.5", check_only, ErrorValue::TYPE_MISMATCH},
        {R"({"const": 1.0})", "1", check_only, ErrorValue::SUCCESS},
        {R"({"type": "integer", "const": 1})", "1.0", check_only, ErrorValue::SUCCESS, "1"},
        {R"({"type": "number", "const": 1})", "1", check_only, ErrorValue::SUCCESS},
        {R"({"type": "number", "const": 1})", "1.0", check_only, ErrorValue::SUCCESS},
        {R"({"type": "number", "const": 1})", "1.5", check_only, ErrorValue::RANGE_MISMATCH},
        {R"({"maxLength": 3, "const": 1})", "1.0", check_only, ErrorValue::SUCCESS},
        // Compared exactly: no double holds 2^53 + 1.
        {R"({"minimum": 0, "const": 9007199254740993})", "9007199254740992.0", check_only,
         ErrorValue::RANGE_MISMATCH},
        {R"({"const": [1]})", "[1.0]", check_only, ErrorValue::RANGE_MISMATCH},
        {R"({"const": {"a": 1}})", R"({"a": 1.0})", check_only, ErrorValue::RANGE_MISMATCH},
        {R"({"enum": [[1]]})", "[1.0]", check_only, ErrorValue::ENUM_VALUE_MISMATCH},
        {R"({"uniqueItems": true})", "[1, 1.0]", check_only, ErrorValue::UNIQUE},
        {R"({"uniqueItems": true})", "[1.0, 1.0]", check_only, ErrorValue::UNIQUE},
        {R"({"uniqueItems": true})", "[9007199254740993, 9007199254740992.0]", check_only, ErrorValue::SUCCESS},
        {R"({"uniqueItems": true})", "[[1], [1.0]]", check_only, ErrorValue::SUCCESS},
        {R"({"items": {"type": "number"}, "uniqueItems": true})", "[1, 1.0]", check_only, ErrorValue::UNIQUE},
        {R"({"allOf": [{"items": {"type": "number"}}, {"uniqueItems": true}]})", "[1, 1.0]", check_only,
         ErrorValue::UNIQUE},
        {R"({"allOf": [{"items": {"type": "number"}}, {"const": [1, 2]}]})", "[1, 2]", check_only,
         ErrorValue::SUCCESS},
        {R"({"allOf": [{"additionalProperties": {"minimum": 0}}, {"enum": [{"a": 1}]}]})", R"({"a": 1})", correct,
         ErrorValue::SUCCESS},
    };
    expect_rows(rows);
}

// Allow-missing spares the required members of the value's own object only:
// combinator members still need theirs, and nested objects are filled.
TEST(SchemaValidateCore, AllowMissingRequired)
{
    const Row rows[] = {
        {R"({"required": ["a"]})", "{}", allow_missing, ErrorValue::SUCCESS},
        {R"({"required": ["a"]})", "{}", correct_allow_missing, ErrorValue::SUCCESS},
        {R"({"oneOf": [{"required": ["a"]}, {"required": ["b"]}]})", "{}", allow_missing, ErrorValue::NO_MATCHES},
        {R"({"anyOf": [{"required": ["a"]}, {"required": ["b"]}]})", "{}", allow_missing, ErrorValue::NO_MATCHES},
        {R"({"oneOf": [{"required": ["a"]}, {"required": ["b"]}]})", R"({"b": 1})", allow_missing,
         ErrorValue::SUCCESS},
        {R"({"properties": {"o": {"properties": {"x": {"type": "integer", "default": 3}}, "required": ["x"]}}})",
         R"({"o": {}})", correct_allow_missing, ErrorValue::SUCCESS, R"({"o": {"x": 3}})"},
        // The same below a node whose first type is no object: its members still
        // stand one step deeper.
        {R"({"type": ["string", "object"],
             "properties": {"o": {"properties": {"x": {"type": "integer", "default": 3}}, "required": ["x"]}}})",
         R"({"o": {}})", correct_allow_missing, ErrorValue::SUCCESS, R"({"o": {"x": 3}})"},
        {R"({"type": ["string", "object"], "properties": {"o": {"required": ["x"]}}})", R"({"o": {}})",
         allow_missing, ErrorValue::SUCCESS},
    };
    expect_rows(rows);
}
