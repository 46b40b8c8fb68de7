// Schema paths: the walk of a symbol path through a schema, and references
// that point into their own document by JSON pointer.

#include <gtest/gtest.h>

#include <string>

#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::decode;
using schema_test::parse;
using schema_test::unique_source;

namespace {

// Checks how a schema finds a node inside itself: by symbol path, by JSON pointer, and by "$ref"
// while a value is validated. The tests parse a small schema, walk it, and compare what comes back
// with the node reached through single node() calls, with null, or with an error code. The first
// two tests share this schema, so a change here shifts the expectations of both. Its parts differ
// on purpose: "list" has one schema per position, "all" has one schema for its elements, and "0"
// is a property name that looks like an index.
const char* const walked_schema = R"({"id": "root", "type": "object", "properties": {
    "0": {"type": "boolean"},
    "list": {"type": "array", "items": [{"type": "integer"}, {"type": "object", "properties": {
        "deep": {"type": "string"}}}]},
    "all": {"type": "array", "items": {"type": "number"}}}})";

}  // namespace

TEST(SchemaPath, FollowTavikPath)
{
    const auto root = parse(walked_schema, unique_source("path"));
    // The const reference keeps the lambda alive until the test ends. It captures root by
    // reference, so root has to be declared first.
    const auto& properties = [&](const std::string& name) { return root->node(name, nullptr); };
    const JsonSchemaConstPtr list = properties("list");
    const JsonSchemaConstPtr all = properties("all");
    // Stops the test here if a lookup fails, because list and all are dereferenced below.
    ASSERT_TRUE(list && all);
    // The int64_t argument asks for a position rather than a property name. Positions count from
    // zero, so 1 is the object schema that holds "deep".
    const JsonSchemaConstPtr second = list->node(int64_t{1}, nullptr);
    ASSERT_TRUE(second);
    // An expected null means the walk finds nothing. "list[5]" is such a case since "list"
    // describes two positions, while "all[7]" must give the same node as index 0 because a single
    // schema serves the elements.
    const struct {
        const char* path;
        PositionModeFlags flags;
        JsonSchemaConstPtr expected;
    } rows[] = {
        {"", PositionModeFlags::None, root},
        {"list", PositionModeFlags::None, list},
        {"list[1]::deep", PositionModeFlags::None, second->node("deep", nullptr)},
        {"list[5]", PositionModeFlags::None, nullptr},
        {"all[7]", PositionModeFlags::None, all->node(int64_t{0}, nullptr)},
        // The symbol's own name is skipped, only its indices are followed.
        {"anything[1]", PositionModeFlags::SkipSymbolName, nullptr},
        {"list", PositionModeFlags::SkipSymbolName, root},
        // An index on an object schema ends the walk, though "0" is a property.
        {"x[0]", PositionModeFlags::SkipSymbolName, nullptr},
        {"0", PositionModeFlags::None, properties("0")},
        // A step not found but equal to the root's id gives the root.
        {"missing::root", PositionModeFlags::None, root},
        {"root", PositionModeFlags::None, root},
        {"missing", PositionModeFlags::None, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(root->follow_tavik_path(row.path, row.flags), row.expected);
    }
    // Here the root is itself the array, so once the name "symbol" is skipped, [1] applies
    // directly to the root and selects the string schema.
    const auto vector = parse(R"({"type": "array", "items": [{"type": "integer"}, {"type": "string"}]})",
                              unique_source("path"));
    EXPECT_EQ(vector->follow_tavik_path("symbol[1]", PositionModeFlags::SkipSymbolName),
              vector->node(int64_t{1}, nullptr));
}

TEST(SchemaPath, FollowSchemaPath)
{
    const auto root = parse(walked_schema, unique_source("path"));
    // The pointer spells out the keywords "properties" and "items", which the symbol path leaves
    // out. The index can also stand as a step of its own, "1" between "::", instead of in
    // brackets.
    EXPECT_EQ(root->follow_schema_path("#/properties/list/items/1/properties/deep", PositionModeFlags::None),
              root->follow_tavik_path("list::1::deep", PositionModeFlags::None));
    // The comparison above would also hold for two nulls, so this makes sure that a node was
    // found.
    EXPECT_TRUE(root->follow_schema_path("#/properties/list/items/1/properties/deep", PositionModeFlags::None));
    EXPECT_FALSE(root->follow_schema_path("#/properties/none", PositionModeFlags::None));
    // A name missing under "properties" gives null, but a pointer through a keyword this schema
    // does not have throws INVALID_PATH.
    for (const char* pointer : {"#/definitions/x", "#/additionalProperties"}) {
        SCOPED_TRACE(pointer);
        try {
            root->follow_schema_path(pointer, PositionModeFlags::None);
            // Reached only when the call above returns normally. The failure is not fatal, so the
            // other pointer is still tried.
            ADD_FAILURE() << "no error";
        } catch (const general_exception& error) {
            EXPECT_EQ(error.error, ErrorValue::INVALID_PATH);
        }
    }
}

TEST(SchemaPath, ReferencesIntoTheDocument)
{
    const char* const schema = R"({"type": "object", "additionalProperties": {"type": "string"}, "properties": {
        "a": {"type": "array", "items": [{"type": "integer"}, {"type": "object", "properties": {
            "deep": {"type": "boolean"}}}]},
        "first": {"$ref": "#/properties/a/items/0"},
        "deep": {"$ref": "#/properties/a/items/1/properties/deep"},
        "whole": {"$ref": "#/properties/a"},
        "unlisted": {"$ref": "#/properties/nothing"},
        "keyword": {"$ref": "#/definitions/nothing"},
        "a/b": {"type": "integer"}, "t~x": {"type": "string"},
        "slash": {"$ref": "#/properties/a~1b"}, "tilde": {"$ref": "#/properties/t~0x"}}})";
    // Each value has a single member, so the result comes from that member's reference alone. For
    // example, "whole" leads to the schema of "a", which takes an integer and then an object: [1,
    // {"deep": false}] passes and ["x"] fails at its first element.
    const struct {
        const char* value;
        ErrorValue expected;
    } rows[] = {
        {R"({"first": 1})", ErrorValue::SUCCESS},
        {R"({"first": "x"})", ErrorValue::TYPE_MISMATCH},
        {R"({"deep": true})", ErrorValue::SUCCESS},
        {R"({"deep": 1})", ErrorValue::TYPE_MISMATCH},
        {R"({"whole": [1, {"deep": false}]})", ErrorValue::SUCCESS},
        {R"({"whole": ["x"]})", ErrorValue::TYPE_MISMATCH},
        // The walk would end at the additional properties' schema: not the
        // node the pointer names.
        {R"({"unlisted": "x"})", ErrorValue::INVALID_PATH},
        {R"({"keyword": 1})", ErrorValue::INVALID_PATH},
        // Escaped steps: "~1" for "/", "~0" for "~".
        {R"({"slash": 1})", ErrorValue::SUCCESS},
        {R"({"slash": "x"})", ErrorValue::TYPE_MISMATCH},
        {R"({"tilde": "x"})", ErrorValue::SUCCESS},
        {R"({"tilde": 1})", ErrorValue::TYPE_MISMATCH},
    };
    for (const char* source : {"", "vexo:server", "test:pointer"}) {
        // One parsed schema serves all the rows, so a reference that fails in one row must leave
        // the schema usable for the next.
        const auto root = parse(schema, *source ? unique_source(source) : std::string());
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(source) + " " + row.value);
            // Decoded anew for each source and row, so nothing done to the value during validation
            // can carry over.
            Value value = decode(row.value);
            EXPECT_EQ(root->validate(value, ValidationMode::None).value(), row.expected);
        }
    }
}

// A pointer's steps are escaped as in a URI fragment: percent escapes, then
// "~1" for "/" and "~0" for "~".
TEST(SchemaPath, EscapedPointerSteps)
{
    const auto root = parse(R"({"type": "object", "properties": {
        "a/b": {"type": "integer"}, "t~x": {"type": "string"}, "p%q": {"type": "boolean"},
        "s p": {"type": "array", "items": [{"type": "object", "properties": {"~1": {"type": "null"}}}]}}})",
                            unique_source("escaped"));
    // The order of decoding matters: "a%7E1b" first becomes "a~1b" and only then "a/b". Decoding
    // "~" escapes before percent escapes would miss this one.
    const struct {
        const char* pointer;
        const char* name;  // the property found, or null for none
    } rows[] = {
        {"#/properties/a~1b", "a/b"},
        {"#/properties/t~0x", "t~x"},
        {"#/properties/p%25q", "p%q"},
        {"#/properties/s%20p", "s p"},
        {"#/properties/a%7E1b", "a/b"},
        {"#/properties/a~1c", nullptr},
        // A bare "/" leads into a keyword of the schema; "~" escapes only 0 and 1.
        {"#/properties/a/b", nullptr},
        {"#/properties/t~x", nullptr},
        {"#/properties/t~", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pointer);
        const JsonSchemaConstPtr found = root->follow_schema_path(row.pointer, PositionModeFlags::None);
        EXPECT_EQ(found, row.name ? root->node(std::string(row.name), nullptr) : nullptr);
    }
    // "~01" must become "~1", the property's literal name. Replacing "~0" first and then "~1" over
    // the whole step would turn it into "/" and find nothing.
    const JsonSchemaConstPtr nested =
        root->follow_schema_path("#/properties/s%20p/items/0/properties/~01", PositionModeFlags::None);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->type(DepthOptions::Full, root), ValueType::Null);
}
