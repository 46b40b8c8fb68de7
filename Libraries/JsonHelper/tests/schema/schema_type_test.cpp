// Type resolution and node access through references and combinators.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::on_small_stack;
using schema_test::unique_source;

namespace {

// One schema text with the type it has to resolve to. A row may also name the node that has to be
// reported as the one that decided the type.
struct TypeRow {
    const char* schema;
    const char* value;  // null: resolved without a value
    ValueType expected;
    // The declaring schema: "" the node itself, or a combinator and a member
    // index such as "oneOf/1"; null: not looked at.
    const char* declaring = nullptr;
};

// The rows fix how members combine. In "allOf" the narrower type wins (integer over number,
// date-time over string), an empty member is ignored and a conflict gives Any. In "oneOf" a value
// selects the member that fits it, so 5 picks the integer and "x" the string; without a value the
// first member is taken. "convert" goes before "type".
const TypeRow type_rows[] = {
    {R"({"convert": "number", "type": "string"})", nullptr, ValueType::Double},
    {R"({"convert": "bigint64"})", nullptr, ValueType::Int64},
    {R"({"type": "string"})", nullptr, ValueType::String, ""},
    {R"({"allOf": [{"type": "integer"}, {"type": "number"}]})", nullptr, ValueType::Int, ""},
    {R"({"allOf": [{"type": "string"}, {"type": "string", "format": "date-time"}]})", nullptr, ValueType::DateTime,
     ""},
    {R"({"allOf": [{"type": "string"}, {"type": "integer"}]})", nullptr, ValueType::Any},
    {R"({"allOf": [{}, {"type": "boolean"}]})", nullptr, ValueType::Bool, ""},
    {R"({"oneOf": [{"type": "integer"}, {"type": "string"}]})", "5", ValueType::Int, "oneOf/0"},
    {R"({"oneOf": [{"type": "integer"}, {"type": "string"}]})", R"("x")", ValueType::String, "oneOf/1"},
    {R"({"oneOf": [{"type": "integer"}, {"type": "string"}]})", nullptr, ValueType::Int, "oneOf/0"},
    {R"({"anyOf": [{"type": "integer", "default": 1}, {"type": "boolean"}]})", nullptr, ValueType::Bool,
     "anyOf/1"},
    {R"({"anyOf": [{"type": "string"}, {"type": "string", "format": "date-time"}]})", nullptr,
     ValueType::DateTime, "anyOf/1"},
    // A reference to itself, directly, mutually and through a combinator: the walk ends.
    {R"({"definitions": {"A": {"$ref": "#/definitions/A"}}, "$ref": "#/definitions/A"})", nullptr,
     ValueType::Any},
    {R"({"definitions": {"A": {"$ref": "#/definitions/B"}, "B": {"$ref": "#/definitions/A"}},
        "$ref": "#/definitions/A"})",
     "1", ValueType::Any},
    {R"({"definitions": {"A": {"anyOf": [{"$ref": "#/definitions/A"}, {"type": "string"}]}},
        "$ref": "#/definitions/A"})",
     nullptr, ValueType::String},
    {R"({"definitions": {"A": {"anyOf": [{"$ref": "#/definitions/A"}]}}, "$ref": "#/definitions/A"})", "1",
     ValueType::Any},
    {R"({"definitions": {"A": {"oneOf": [{"$ref": "#/definitions/A"}, {"$ref": "#/definitions/A"}]}},
        "$ref": "#/definitions/A"})",
     nullptr, ValueType::Any},
};

// A failed expectation does not stop the test, so a text that does not decode is reported and an
// unfilled Value is returned.
Value decode(std::string text)
{
    Value value;
    EXPECT_TRUE(json_decode(text, value, "").success()) << text;
    return value;
}

}  // namespace

// Runs each row under a source of its own, since many rows define the same name "A".
TEST(SchemaType, ResolvesThroughReferencesAndCombinators)
{
    for (const TypeRow& row : type_rows) {
        SCOPED_TRACE(row.schema);
        const std::string source = unique_source("type");
        const auto node = schema_test::parse(row.schema, source);
        // The optional keeps "resolved without a value" apart from a value that is itself null;
        // only the former is passed as a null pointer.
        std::optional<Value> value;
        if (row.value)
            value = decode(row.value);
        JsonSchemaConstPtr declaring;
        SchemaRecursionCheck check;
        EXPECT_EQ(node->type(declaring, value ? &*value : nullptr, check), row.expected);
        if (row.declaring) {
            const std::string named = row.declaring;
            JsonSchemaConstPtr expected = node;
            if (!named.empty()) {
                // "oneOf/1" is split at the slash into the combinator's name and the index 1. An
                // empty text skips this and leaves the node itself as the expected one.
                const std::size_t slash = named.find('/');
                // at() throws for an unknown combinator or index, so a mistyped row fails instead
                // of comparing with something arbitrary.
                expected = node->combinators.at(named.substr(0, slash)).at(std::stoul(named.substr(slash + 1)));
            }
            // This compares pointers: the very node in the tree has to be reported, not one with
            // equal content.
            EXPECT_EQ(declaring, expected);
        }
        // Every level entered during the walk has to be left again, on the paths that end in a
        // self-reference too; otherwise the counter would not be back at zero.
        EXPECT_EQ(check.counter, 0u);
        // Following references only ends as well.
        node->type(DepthOptions::Reference, node);
        JsonSchema::clear_definitions(source.c_str());
    }
}

TEST(SchemaType, GuessAndConvert)
{
    // Both "oneOf" members agree on integer, so that is the guess. The empty "anyOf" member leaves
    // the type open, and "allOf" is not present at all; both give Any.
    const auto guessed = schema_test::parse(
        R"({"oneOf": [{"type": "integer"}, {"type": "integer", "minimum": 1}], "anyOf": [{"type": "integer"}, {}]})");
    EXPECT_EQ(guessed->guess_type("oneOf"), ValueType::Int);
    EXPECT_EQ(guessed->guess_type("anyOf"), ValueType::Any);
    EXPECT_EQ(guessed->guess_type("allOf"), ValueType::Any);

    const auto object = schema_test::parse(R"({"type": "object"})");
    // "object" parses to Struct, and a Map is not converted to it. The failed call has to leave
    // the value as it was.
    Value map(ValueType::Map);
    ASSERT_EQ(object->value_type, ValueType::Struct);
    EXPECT_EQ(object->convert_type(&map), ErrorValue::INVALID_FIELD);
    EXPECT_EQ(map.type(), ValueType::Map);
    EXPECT_EQ(object->convert_type(nullptr), ErrorValue::INVALID_FIELD);
    const auto time = schema_test::parse(R"({"type": "string", "format": "date-time"})");
    ASSERT_EQ(time->value_type, ValueType::DateTime);
    // On success the conversion happens in place: the text itself becomes a DateTime.
    Value text(std::string("2020-01-02T03:04:05Z"));
    EXPECT_EQ(time->convert_type(&text), ErrorValue::SUCCESS);
    EXPECT_EQ(text.type(), ValueType::DateTime);
    const auto boolean = schema_test::parse(R"({"type": "boolean"})");
    // The number 1 is not taken as true here, and it is still 1 after the refusal.
    Value number(1);
    EXPECT_EQ(boolean->convert_type(&number), ErrorValue::INVALID_FIELD);
    EXPECT_EQ(number, Value(1));
}

TEST(SchemaType, NodesAndAttributesThroughReferences)
{
    const std::string source = unique_source("access");
    // The node has no attributes of its own: "doc" and "title" are reached through "allOf" and its
    // reference, "description" through "anyOf".
    const auto node = schema_test::parse(
        R"({"definitions": {"Doc": {"doc": "the text", "title": "named"}, "schemaRef": {}},
            "allOf": [{"$ref": "#/definitions/Doc"}], "anyOf": [{"description": "any"}]})",
        source);
    EXPECT_EQ(node->doc(), "the text");
    EXPECT_EQ(node->get_field("title"), Value("named"));
    EXPECT_EQ(node->get_field("description"), Value("any"));
    // An attribute found nowhere gives an empty Value, not an error.
    EXPECT_EQ(node->get_field("missing"), Value());
    EXPECT_FALSE(node->is_required("a"));
    EXPECT_FALSE(node->is_schema_ref());

    // A schema that refers to the draft-07 meta-schema describes schemas, so every name or index
    // below it leads back to the same node.
    const auto meta = schema_test::parse(R"({"$ref": "http://json-schema.org/draft-07/schema#"})", source);
    EXPECT_TRUE(meta->is_schema_ref());
    EXPECT_EQ(meta->node("anything", nullptr), meta);
    EXPECT_EQ(meta->node(3, nullptr), meta);
    // A reference to a definition named "schemaRef" counts as well, although that definition is
    // empty. It was registered by the first parse, which is why both use the same source.
    const auto by_name = schema_test::parse(R"({"$ref": "#/definitions/schemaRef"})", source);
    EXPECT_TRUE(by_name->is_schema_ref());
    EXPECT_FALSE(node->node("a", nullptr));
    std::vector<JsonSchemaConstPtr> children;
    SchemaRecursionCheck check;
    EXPECT_FALSE(node->nodes(children, check));
    JsonSchema::clear_definitions(source.c_str());
}

TEST(SchemaType, SelfReferencesEndOnASmallStack)
{
    const std::string source = unique_source("type-recursion");
    std::vector<ValueType> types;
    // Starts as true so that the final check fails if the body never gets as far as the lookup.
    bool node_found = true;
    // Endless recursion would soon overflow this stack. Capturing by reference is fine because
    // on_small_stack() joins the thread before it returns.
    on_small_stack([&] {
        const auto node = schema_test::parse(
            R"({"definitions": {"A": {"anyOf": [{"$ref": "#/definitions/B"}, {"type": "string"}]},
                                "B": {"oneOf": [{"$ref": "#/definitions/A"}]}},
                "$ref": "#/definitions/A"})",
            source);
        Value value(1);
        JsonSchemaConstPtr declaring;
        SchemaRecursionCheck check;
        types.push_back(node->type(declaring, &value, check));
        types.push_back(node->type(DepthOptions::Full, nullptr));
        types.push_back(node->type(DepthOptions::Reference, node));
        types.push_back(node->guess_type("anyOf"));
        node_found = static_cast<bool>(node->node("x", &value));
        // "#" refers to the document itself, so the only "anyOf" member is the node that holds it,
        // and no type can be found.
        const auto root = schema_test::parse(R"({"anyOf": [{"$ref": "#"}]})", source);
        types.push_back(root->type(DepthOptions::Full, root));
        // The earlier result is kept by the "or", so a node found in either schema makes the check
        // fail.
        node_found = node_found || root->node("x", &value);
    });
    // Only the string member decides, and the value 1 does not fit it.
    EXPECT_EQ(types, (std::vector<ValueType>{ValueType::Any, ValueType::String, ValueType::Any, ValueType::Any,
                                             ValueType::Any}));
    EXPECT_FALSE(node_found);
    JsonSchema::clear_definitions(source.c_str());
}
