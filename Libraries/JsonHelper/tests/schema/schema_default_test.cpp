// Defaults: what a schema prescribes when nothing is given, through "$ref",
// the combinators, "enum" and the families; an explicit default is kept, the
// number of elements built is bounded, and the correcting validation fills a
// missing required property with its default.

#include <gtest/gtest.h>

#include <string>

#include "helper/iso8601.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::decode;
using schema_test::parse;
using schema_test::unique_source;

namespace {

struct DefaultRow {
    const char* schema;
    const char* expected;  // JSON text of the filled value
    bool found;
};

const DefaultRow default_rows[] = {
    // "default": null ends the call, whatever else the schema says.
    {R"({"type": "string", "format": "ipv4", "minLength": 3, "default": null})", "null", true},
    // "allOf" members without own defaults merge their object defaults.
    {R"({"allOf": [{"type": "object", "required": ["a"], "properties": {"a": {"default": 1}}},
                   {"type": "object", "required": ["b"], "properties": {"b": {"default": "x"}}}]})",
     R"({"a": 1, "b": "x"})", false},
    // The first "allOf" member with a default ends the call.
    {R"({"allOf": [{"type": "integer"}, {"default": 5}, {"default": 6}]})", "5", true},
    // "oneOf" with exactly one defaulted member gives its default; with two
    // none, only the type is kept.
    {R"({"oneOf": [{"type": "integer", "default": 3}, {"type": "string"}]})", "3", true},
    {R"({"oneOf": [{"type": "integer", "default": 3}, {"type": "string", "default": "s"}]})", R"("")", false},
    // A value not among the entries, of the first entry's type, becomes it.
    {R"({"type": "string", "enum": ["red", "green"]})", R"("red")", false},
    {R"({"type": "string", "enum": ["red", "green"], "default": "green"})", R"("green")", true},
    // Required properties are filled with their own defaults, nested.
    {R"({"type": "object", "required": ["a", "n"], "properties": {"a": {"type": "integer"}, "b": {"default": 2},
        "n": {"type": "object", "required": ["s"], "properties": {"s": {"type": "string", "format": "ipv6"}}}}})",
     R"({"a": 0, "n": {"s": "::1"}})", false},
    // "$ref" answers with the target's default.
    {R"({"definitions": {"port": {"type": "integer", "default": 80}}, "$ref": "#/definitions/port"})", "80", true},
    // The families: formats, minItems with the items' default, number zero.
    {R"({"type": "string", "format": "qbusnetid"})", R"("127.0.0.1.1.1")", false},
    {R"({"type": "array", "minItems": 2, "items": {"type": "string", "format": "ipv4"}})",
     R"(["127.0.0.1", "127.0.0.1"])", false},
    {R"({"type": "number"})", "0.0", false},
    // An explicit default is kept: the families fill only what is missing.
    {R"({"type": "array", "default": [1, 2]})", "[1, 2]", true},
    {R"({"type": "array", "minItems": 3, "items": {"default": 9}, "default": [1, null]})", "[1, 9, 9]", true},
    {R"({"type": "string", "format": "ipv4", "default": "10.0.0.1"})", R"("10.0.0.1")", true},
    {R"({"type": "array", "minItems": 2, "oneOf": [{"type": "object", "default": {"a": 1}}]})", R"({"a": 1})", true},
    {R"({"type": "object", "required": ["a"], "properties": {"a": {"default": 1}}, "default": {"a": 5}})",
     R"({"a": 5})", true},
};

}  // namespace

TEST(SchemaDefault, Rows)
{
    for (const DefaultRow& row : default_rows) {
        SCOPED_TRACE(row.schema);
        const auto node = parse(row.schema, unique_source("default"));
        Value value;
        EXPECT_EQ(node->get_default(value), row.found);
        EXPECT_EQ(json_encode(value), json_encode(decode(row.expected)));
    }
}

TEST(SchemaDefault, SelfReferenceEnds)
{
    const auto node = parse(R"({"definitions": {"list": {"type": "object", "required": ["next"],
        "properties": {"next": {"$ref": "#/definitions/list"}}}}, "$ref": "#/definitions/list"})",
                            unique_source("default"));
    Value value;
    EXPECT_FALSE(node->get_default(value));
    EXPECT_EQ(value.type(), ValueType::Struct);
}

TEST(SchemaDefault, ElementCountIsBounded)
{
    struct Row {
        const char* schema;
        bool fails;
    };
    const Row rows[] = {
        {R"({"type": "array", "minItems": 100000})", false},
        {R"({"type": "array", "minItems": 2000000000})", true},
        // Nested arrays multiply: 1000 copies of a 1000-element default.
        {R"({"type": "array", "minItems": 1000, "items": {"type": "array", "minItems": 1000,
             "items": {"type": "integer"}}})", true},
        {R"({"type": "array", "minItems": 10, "items": {"type": "array", "minItems": 10}})", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.schema);
        const auto node = parse(row.schema, unique_source("default"));
        Value value;
        if (!row.fails) {
            node->get_default(value);
            EXPECT_GT(value.size(), 0u);
            continue;
        }
        try {
            node->get_default(value);
            ADD_FAILURE() << "no error";
        } catch (const general_exception& error) {
            EXPECT_EQ(error.error, ErrorValue::RANGE_MISMATCH);
            EXPECT_NE(std::string(error.what()).find("minItems"), std::string::npos) << error.what();
        }
    }
}

TEST(SchemaDefault, CorrectionFillsRequiredFromDefault)
{
    const auto node = parse(R"({"type": "object", "required": ["a", "b"], "properties": {
        "a": {"type": "array", "minItems": 1, "items": {"type": "string", "format": "ipv4"}},
        "b": {"type": "integer"}}})",
                            unique_source("default"));
    Value value = decode(R"({"c": 1})");
    ASSERT_TRUE(node->validate(value, ValidationMode::Correct).success());
    EXPECT_EQ(json_encode(value), json_encode(decode(R"({"c": 1, "a": ["127.0.0.1"], "b": 0})")));
}

// Defaults fill what is missing around a member that is already there; a map
// member keeps its members when it is relabelled from the struct JSON gives.
TEST(SchemaDefault, ExistingMapMembersAreKept)
{
    const auto node = parse(R"({"type": "object", "required": ["tags", "n"], "properties": {
        "tags": {"type": "object", "additionalProperties": {"type": "string"}}, "n": {"default": 2}}})",
                            unique_source("default"));
    Value value = decode(R"({"tags": {"x": "a", "y": "b"}})");
    node->get_default(value);
    EXPECT_EQ(json_encode(value), json_encode(decode(R"({"tags": {"x": "a", "y": "b"}, "n": 2})")));
    EXPECT_EQ(value.get_map().find("tags")->type(), ValueType::Map);
}

// A text member a default keeps becomes its schema's time as the format reads
// it, any RFC 3339 offset too; a text that is no time stays that text.
TEST(SchemaDefault, ExistingTextMembersConvertAsTheFormatReads)
{
    const auto node = parse(R"({"type": "object", "required": ["t"], "properties": {"t": {"format": "date-time"}}})",
                            unique_source("default"));
    Value value = decode(R"({"t": "2020-01-01T00:00:00-23:59"})");
    node->get_default(value);
    const Value* member = value.get_map().find("t");
    ASSERT_EQ(member->type(), ValueType::DateTime);
    EXPECT_EQ(member->get_int64(), iso_to_ns("2020-01-01T23:59:00Z"));

    value = decode(R"({"t": "x"})");
    node->get_default(value);
    EXPECT_EQ(json_encode(value), json_encode(decode(R"({"t": "x"})")));
    EXPECT_EQ(value.get_map().find("t")->type(), ValueType::String);
}
