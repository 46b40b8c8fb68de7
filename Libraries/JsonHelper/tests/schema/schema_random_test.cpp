// Random values: what the generators draw, that values drawn under
// RandomMode::Valid pass validation, and that sizes stay bounded whatever a
// schema asks for. The generator is reseeded, so every run draws the same.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "helper/random.h"
#include "json/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using detail::RandomMode;
using schema_test::decode;
using schema_test::parse;
using schema_test::unique_source;

namespace {

Value draw(const JsonSchemaPtr& schema, RandomMode mode, Value value = Value())
{
    SchemaRecursionCheck check;
    schema->get_random(mode, schema, "", Value(), value, check);
    return value;
}

// The error a draw fails with; SUCCESS when it draws.
general_exception draw_failure(const JsonSchemaPtr& schema, RandomMode mode)
{
    try {
        draw(schema, mode);
    } catch (const general_exception& failure) {
        return failure;
    }
    return general_exception("", ErrorValue::SUCCESS, "");
}

std::string text_of(const Value& value)
{
    return value.isset() ? json_encode(value) : "null";
}

constexpr int draws = 200;

// The error of a draw that must end within `deadline`; a draw still running
// then fails the test at once. It is left running on its own thread, which
// owns what it uses, so the remaining tests go on.
general_exception draw_failure_within(const JsonSchemaPtr& schema, RandomMode mode,
                                      std::chrono::seconds deadline)
{
    const auto failure =
        schema_test::within_deadline([schema, mode] { return draw_failure(schema, mode); }, deadline);
    if (!failure) {
        ADD_FAILURE() << "the draw is still running after " << deadline.count() << " s";
        return general_exception("", ErrorValue::SUCCESS, "");
    }
    return *failure;
}

}  // namespace

TEST(SchemaRandom, Rows)
{
    const struct {
        const char* schema;
        RandomMode mode;
        const char* start;  // the output's value before the draw; null when empty
        ValueType type;
        std::set<std::string> seen;  // every value drawn, when given
    } rows[] = {
        // Every enum entry comes up, and nothing else.
        {R"({"type": "integer", "enum": [1, 2, 3]})", RandomMode::Valid, nullptr, ValueType::Int, {"1", "2", "3"}},
        {R"({"enum": ["only"]})", RandomMode::Valid, nullptr, ValueType::String, {"\"only\""}},
        // Every combinator member draws in turn; the last one's kind wins.
        {R"({"oneOf": [{"type": "integer"}, {"type": "string", "maxLength": 3}]})", RandomMode::Valid, nullptr,
         ValueType::String, {}},
        {R"({"oneOf": [{"type": "string", "maxLength": 3}, {"type": "integer"}]})", RandomMode::Valid, nullptr,
         ValueType::Int, {}},
        {R"({"type": "boolean"})", RandomMode::None, nullptr, ValueType::Bool, {"true", "false"}},
        // An output that already holds a fitting value keeps it.
        {R"({"type": "boolean"})", RandomMode::None, "5", ValueType::Int, {"5"}},
        {R"({"type": "string"})", RandomMode::Valid, R"("kept")", ValueType::String, {"\"kept\""}},
        {R"({"type": "integer", "minimum": 0, "maximum": 10})", RandomMode::Valid, "5", ValueType::Int, {"5"}},
        // A number beyond the limits is drawn anew, as a double unless valid.
        {R"({"type": "integer", "minimum": 0, "maximum": 1})", RandomMode::None, "7", ValueType::Double, {}},
        {R"({"type": "integer", "minimum": 0, "maximum": 1})", RandomMode::Valid, "7", ValueType::Int, {"0"}},
        {R"({"type": "string", "format": "ipv6"})", RandomMode::Valid, nullptr, ValueType::String, {"\"::1\""}},
        // The certificate formats draw bytes, the one that stays a text too.
        {R"({"type": "string", "format": "certificate", "maxLength": 8})", RandomMode::Valid, nullptr,
         ValueType::Binary, {}},
        {R"({"type": "string", "format": "encrypyedCertificate", "maxLength": 8})", RandomMode::Valid, nullptr,
         ValueType::Binary, {}},
        {R"({"type": "string", "format": "email"})", RandomMode::Valid, nullptr, ValueType::String, {}},
    };
    Random::reseed_during_tests(26);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.schema);
        const auto schema = parse(row.schema, unique_source("random"));
        std::set<std::string> seen;
        for (int i = 0; i < draws; ++i) {
            const Value value = draw(schema, row.mode, row.start ? decode(row.start) : Value());
            ASSERT_EQ(value.type(), row.type) << text_of(value);
            seen.insert(text_of(value));
        }
        if (!row.seen.empty()) {
            EXPECT_EQ(seen, row.seen);
        }
    }
}

TEST(SchemaRandom, ValidValuesValidate)
{
    const char* const schemas[] = {
        R"({"type": "integer", "minimum": -5, "maximum": 5})",
        R"({"type": "number", "minimum": 0.5, "maximum": 2.5})",
        R"({"type": "number"})",
        R"({"type": "string", "minLength": 2, "maxLength": 6})",
        R"({"type": "string", "minLength": 3, "maxLength": 3})",
        R"({"type": "string", "enum": ["a", "b"]})",
        R"({"type": "array", "items": {"type": "integer", "minimum": 0, "maximum": 3}, "minItems": 1,
            "maxItems": 4})",
        R"({"type": "array", "items": {"type": "integer", "minimum": 0, "maximum": 100}, "uniqueItems": true,
            "minItems": 3, "maxItems": 6})",
        R"({"type": "array", "items": [{"type": "boolean"}], "maxItems": 3})",
        R"({"type": "object", "properties": {"a": {"type": "boolean"}, "b": {"enum": ["x", "y"]},
            "c": {"type": "array", "items": {"type": "string", "maxLength": 2}, "maxItems": 2}},
            "required": ["a", "c"]})",
        R"({"type": "object", "additionalProperties": {"type": "string", "maxLength": 3}, "minProperties": 1,
            "maxProperties": 4, "required": ["k"]})",
        R"({"definitions": {"n": {"type": "integer", "minimum": 1, "maximum": 3}}, "type": "object",
            "properties": {"r": {"$ref": "#/definitions/n"},
                           "l": {"type": "array", "items": {"$ref": "#/definitions/n"}, "maxItems": 3}}})",
        R"({"allOf": [{"type": "integer", "minimum": 2, "maximum": 4}, {"minimum": 2}]})",
        // The last member's kind: a text converted from the boolean drawn first.
        R"({"anyOf": [{"type": "boolean"}, {"type": "string"}]})",
        R"({"type": "string", "format": "ipv4"})",
        R"({"type": "string", "format": "ipv6"})",
        R"({"type": "string", "format": "qbusnetid"})",
        R"({"type": "string", "format": "int64"})",
        R"({"type": "string", "format": "base64"})",
        R"({"type": "string", "format": "date-time", "formatMinimum": "2020-01-01T00:00:00Z",
            "formatMaximum": "2021-01-01T00:00:00Z"})",
        // Bounds one minute apart whose offsets the host's reading does not take.
        R"({"type": "string", "format": "date-time", "formatMinimum": "2020-01-01T00:00:00+23:59",
            "formatMaximum": "2019-12-31T00:02:00-00:00"})",
        R"({"type": "string", "format": "timespan", "formatMinimum": "PT1S", "formatMaximum": "PT1H"})",
    };
    Random::reseed_during_tests(2026);
    for (const char* text : schemas) {
        SCOPED_TRACE(text);
        const auto schema = parse(text, unique_source("random"));
        for (int i = 0; i < 50; ++i) {
            Value value = draw(schema, RandomMode::Valid);
            const std::string drawn = text_of(value);
            const ResultPair result = schema->validate(value, ValidationMode::None);
            ASSERT_TRUE(result.success()) << drawn << ": " << result.text();
        }
    }
}

TEST(SchemaRandom, SizesWithoutLimits)
{
    const struct {
        const char* schema;
        RandomMode mode;
        size_t below;
    } rows[] = {
        {R"({"type": "array", "items": {"type": "integer"}})", RandomMode::None, 10},
        {R"({"type": "array", "items": {"type": "integer"}})", RandomMode::Large, 50},
        // Without RandomMode::Valid the schema's limits play no part.
        {R"({"type": "array", "minItems": 20, "maxItems": 4294967295})", RandomMode::None, 10},
        {R"({"type": "object", "additionalProperties": {"type": "integer"}})", RandomMode::None, 10},
        {R"({"type": "object", "additionalProperties": {"type": "integer"}, "maxProperties": 4294967295})",
         RandomMode::Large, 50},
        {R"({"type": "string"})", RandomMode::None, 500},
        {R"({"type": "string", "maxLength": 4294967295})", RandomMode::Large, 1000},
    };
    Random::reseed_during_tests(7);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.schema);
        const auto schema = parse(row.schema, unique_source("random"));
        size_t largest = 0;
        for (int i = 0; i < draws; ++i)
            largest = std::max(largest, draw(schema, row.mode).size());
        EXPECT_LT(largest, row.below);
        // The sizes spread over most of the range.
        EXPECT_GE(largest, row.below * 3 / 4);
    }
}

TEST(SchemaRandom, SizesAreBounded)
{
    const struct {
        const char* schema;
        const char* keyword;
    } rows[] = {
        {R"({"type": "array", "maxItems": 4294967295})", "maxItems"},
        {R"({"type": "array", "minItems": 4294967295})", "minItems"},
        {R"({"type": "object", "additionalProperties": {"type": "integer"}, "maxProperties": 4294967295})",
         "maxProperties"},
        {R"({"type": "object", "additionalProperties": true, "minProperties": 200000})", "minProperties"},
        {R"({"type": "string", "maxLength": 4294967295})", "maxLength"},
        {R"({"type": "string", "minLength": 4294967295})", "minLength"},
        // The text fits, its bytes do not.
        {R"({"type": "string", "format": "base64", "maxLength": 100001})", "maxLength"},
        // The bound holds for one whole draw, not per vector.
        {R"({"type": "array", "minItems": 1000, "maxItems": 1000,
             "items": {"type": "array", "minItems": 1000, "maxItems": 1000}})", "minItems"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.schema);
        Random::reseed_during_tests(3);
        const auto schema = parse(row.schema, unique_source("random"));
        const general_exception failure = draw_failure(schema, RandomMode::Valid);
        EXPECT_EQ(failure.error, ErrorValue::RANGE_MISMATCH);
        EXPECT_NE(failure.message.find(std::string("(") + row.keyword + ")"), std::string::npos) << failure.message;
    }
    // Up to the bound a draw succeeds.
    const auto largest = parse(R"({"type": "array", "minItems": 100000, "maxItems": 100000})",
                               unique_source("random"));
    EXPECT_EQ(draw(largest, RandomMode::Valid).size(), 100000u);
}

TEST(SchemaRandom, UniqueItemsEnd)
{
    Random::reseed_during_tests(11);
    // Two booleans cannot fill three unique places.
    const auto impossible =
        parse(R"({"type": "array", "items": {"type": "boolean"}, "uniqueItems": true, "minItems": 3})",
              unique_source("random"));
    const general_exception failure = draw_failure_within(impossible, RandomMode::Valid, std::chrono::seconds(20));
    EXPECT_EQ(failure.error, ErrorValue::UNIQUE);
    EXPECT_NE(failure.message.find("(uniqueItems)"), std::string::npos) << failure.message;

    const auto both = parse(
        R"({"type": "array", "items": {"type": "boolean"}, "uniqueItems": true, "minItems": 2, "maxItems": 2})",
        unique_source("random"));
    for (int i = 0; i < draws; ++i) {
        const Value value = draw(both, RandomMode::Valid);
        ASSERT_EQ(value.size(), 2u);
        EXPECT_NE(value[0], value[1]);
    }
}

TEST(SchemaRandom, SelfReferringArraysEnd)
{
    // Every element is drawn with a fresh recursion check, so the reference
    // back into the array is followed anew at each level.
    const char* const schemas[] = {
        R"({"type": "array", "items": {"$ref": "#"}})",
        R"({"definitions": {"n": {"type": "array", "items": {"$ref": "#/definitions/n"}}},
            "$ref": "#/definitions/n"})",
        R"({"type": "object", "properties": {"a": {"$ref": "#"},
                                             "b": {"type": "array", "items": {"$ref": "#"}}}})",
    };
    std::set<ErrorValue> errors;
    for (const char* text : schemas) {
        SCOPED_TRACE(text);
        const auto schema = parse(text, unique_source("random"));
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            for (const RandomMode mode : {RandomMode::None, RandomMode::Large}) {
                Random::reseed_during_tests(seed);
                schema_test::on_small_stack([&] { errors.insert(draw_failure(schema, mode).error); });
            }
        }
    }
    EXPECT_EQ(errors, (std::set<ErrorValue>{ErrorValue::SUCCESS, ErrorValue::RECURSION}));
}
