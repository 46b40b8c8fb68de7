// Attributes read through "$ref" and "allOf": the resolving accessors, the
// name a walk finds and the combinator lists.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::decode;
using schema_test::parse;
using schema_test::unique_source;

namespace {

// Every attribute sits in a definition and reaches the properties only
// through a reference or an "allOf" member.
const char* const attributed_schema = R"({"type": "object",
  "definitions": {
    "method": {"type": "array", "minItems": 2, "function": true, "readOnly": true,
               "userGroups": ["admin", "ops"], "attributes": ["x"], "writeValue": {"type": "integer"}},
    "plainFunction": {"function": true},
    "hidden": {"hidden": true, "allowImplicitAccess": false, "addSymbol": true,
               "userGroups": "admin", "attributes": {"a": 1}},
    "loopA": {"allOf": [{"$ref": "#/definitions/loopB"}]},
    "loopB": {"$ref": "#/definitions/loopA"}},
  "properties": {
    "viaRef": {"$ref": "#/definitions/method"},
    "viaAllOf": {"allOf": [{"$ref": "#/definitions/hidden"}, {"readOnly": true}]},
    "ownFirst": {"readOnly": false, "hidden": false, "allOf": [{"$ref": "#/definitions/method"}],
                 "writeValue": {"type": "string"}},
    "function": {"$ref": "#/definitions/plainFunction"},
    "implicitFunction": {"allOf": [{"$ref": "#/definitions/plainFunction"}, {"allowImplicitAccess": true}]},
    "anyOfOnly": {"anyOf": [{"function": true, "hidden": true}]},
    "bare": {"type": "string"},
    "cycle": {"$ref": "#/definitions/loopA"}}})";

// A Null value becomes the text "null" without a call to json_encode, so a table can state an
// absent result as an ordinary string.
std::string encoded(const Value& value)
{
    return value.type() == ValueType::Null ? "null" : json_encode(value);
}

}  // namespace

// Each row names a property of the root and lists what the resolving accessors must return for it.
// For "viaAllOf" the first member leads through "$ref" to "hidden", which supplies hidden,
// addSymbol and the refused implicit access, while readOnly comes from the second member. Both
// members therefore contribute to one result.
TEST(SchemaAttributes, ResolvedThroughReferencesAndAllOf)
{
    const auto root = parse(attributed_schema, unique_source("attributes"));
    const struct {
        const char* property;
        // The implicit column is true unless a schema says otherwise. The column after it is not
        // simply "function and not implicit": the "function" row has implicit access only by
        // default and still expects true, while "implicitFunction" sets it explicitly and expects
        // false.
        bool function, readonly, hidden, implicit, function_without_implicit, addsymbol;
        const char* usergroups;
        const char* attributes;
        ValueType write_value;  // Null: none
        // Empty means that no "minItems" was reached, which is a different answer from a minimum
        // of 0.
        std::optional<uint32_t> min_items;
    } rows[] = {
        {"viaRef", true, true, false, true, true, false, R"(["admin","ops"])", R"(["x"])", ValueType::Int, 2},
        // "userGroups" is a text and "attributes" an object there: not vectors.
        {"viaAllOf", false, true, true, false, false, true, "null", "null", ValueType::Null, std::nullopt},
        // The node's own attribute and write-value schema come first.
        {"ownFirst", true, false, false, true, true, false, R"(["admin","ops"])", R"(["x"])", ValueType::String,
         2},
        {"function", true, false, false, true, true, false, "null", "null", ValueType::Null, std::nullopt},
        {"implicitFunction", true, false, false, true, false, false, "null", "null", ValueType::Null,
         std::nullopt},
        // Alternatives are not attributes of the node.
        {"anyOfOnly", false, false, false, true, false, false, "null", "null", ValueType::Null, std::nullopt},
        {"bare", false, false, false, true, false, false, "null", "null", ValueType::Null, std::nullopt},
        // Definitions that refer to each other end with the defaults.
        {"cycle", false, false, false, true, false, false, "null", "null", ValueType::Null, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.property);
        const JsonSchemaConstPtr node = root->node(row.property, nullptr);
        // The checks below dereference the node, so a property that is not found has to end the
        // test here.
        ASSERT_TRUE(node);
        EXPECT_EQ(node->resolve_is_function(), row.function);
        EXPECT_EQ(node->resolve_is_readonly(), row.readonly);
        EXPECT_EQ(node->resolve_is_hidden(), row.hidden);
        EXPECT_EQ(node->resolve_allow_implicit_access(), row.implicit);
        EXPECT_EQ(node->resolve_is_function_without_implicit_access(), row.function_without_implicit);
        EXPECT_EQ(node->resolve_has_addsymbol_field(), row.addsymbol);
        EXPECT_EQ(encoded(node->resolve_usergroups()), row.usergroups);
        EXPECT_EQ(encoded(node->resolve_attributes()), row.attributes);
        const JsonSchemaConstPtr write_value = node->resolve_write_value();
        // A missing write-value schema is mapped to Null before type() is called, so the pointer
        // is dereferenced only when there is one. "viaRef" gets Int from the definition,
        // "ownFirst" gets String from its own schema.
        EXPECT_EQ(write_value ? write_value->type(DepthOptions::Reference, nullptr) : ValueType::Null,
                  row.write_value);
        EXPECT_EQ(node->resolve_min_items(), row.min_items);
    }
    // The plain accessors see only the node itself.
    const JsonSchemaConstPtr via_ref = root->node("viaRef", nullptr);
    // The node "viaRef" holds nothing but its "$ref", so these calls find nothing, although the
    // resolving calls on the same property gave true and 2 in the first row.
    EXPECT_FALSE(via_ref->is_function());
    EXPECT_FALSE(via_ref->get_min_items_internal());
    EXPECT_FALSE(via_ref->write_value());
}

// All fields sit in the definition "d", two steps from the root: through the "allOf" member and
// then its "$ref". The second argument of resolve_boolean_field is returned only when the walk
// finds no such field.
TEST(SchemaAttributes, BooleanFieldDefaultsAndOtherTypes)
{
    const auto root = parse(R"({"allOf": [{"$ref": "#/definitions/d"}], "definitions": {"d": {"flag": 0,
        "list": [1, 2], "text": "a"}}})",
                            unique_source("attributes"));
    // The number 0 counts as a found field and reads as false, so the default of true is not used.
    EXPECT_FALSE(root->resolve_boolean_field("flag", true));
    EXPECT_TRUE(root->resolve_boolean_field("missing", true));
    EXPECT_FALSE(root->resolve_boolean_field("missing", false));
    EXPECT_EQ(encoded(root->resolve_field("list")), "[1,2]");
    // The field exists but holds a text, and the result is the same null as for a missing field;
    // the vector in "list" does come back.
    EXPECT_EQ(encoded(root->resolve_field("text")), "null");
    EXPECT_EQ(encoded(root->resolve_field("missing")), "null");
    // This lookup stays on the root, which has no "list" itself.
    EXPECT_EQ(root->get_field_internal("list"), nullptr);
}

TEST(SchemaAttributes, NameAndQuantifier)
{
    const auto root = parse(R"({"type": "object",
        "definitions": {"target": {"type": "string"}},
        "properties": {"p": {"type": "integer"}},
        "oneOf": [{"type": "integer"}, {"type": "string"}],
        "allOf": [{"$ref": "#/definitions/target"}, {"minimum": 1}]})",
                            unique_source("attributes"));
    const auto all_of = root->quantifier("allOf");
    // The elements are indexed further down, so a wrong size must stop the test before that.
    ASSERT_EQ(all_of.size(), 2u);
    EXPECT_EQ(root->quantifier("oneOf").size(), 2u);
    EXPECT_TRUE(root->quantifier("anyOf").empty());
    // The keyword is present in the schema, but it holds named members and not a combinator list,
    // so the result is empty just as for the absent "anyOf".
    EXPECT_TRUE(root->quantifier("properties").empty());
    // A nameless member takes the name of the definition it refers to.
    EXPECT_EQ(all_of[0]->get_name(), "target");
    // This member has neither a name nor a reference to take one from.
    EXPECT_EQ(all_of[1]->get_name(), "");
    EXPECT_EQ(root->node("p", nullptr)->get_name(), "p");
    // The root has no name of its own: the walk reaches its "allOf" member's target.
    EXPECT_EQ(root->get_name(), "target");
}

// In the first row "a" and "c" are published. "b" carries no mark, "d" has no schema, and "e" is
// marked but absent from the configuration, so it is not added. A configuration that is no object,
// such as 5, still turns the target into an empty struct.
TEST(SchemaAttributes, PublishConfiguration)
{
    const char* const configurable = R"({"type": "object", "properties": {
        "a": {"type": "integer", "defaultConfigurable": true},
        "b": {"type": "string"},
        "c": {"type": "boolean", "defaultConfigurable": false},
        "e": {"type": "integer", "defaultConfigurable": true}}})";
    const struct {
        const char* schema;
        const char* configuration;
        const char* target;
        const char* expected;
    } rows[] = {
        // The marked members the configuration has, whatever the mark says.
        {configurable, R"({"a": 1, "b": "x", "c": true, "d": 5})", "null", R"({"a":1,"c":true})"},
        {configurable, "5", "null", "{}"},
        // Only a struct schema publishes; the target stays as it was.
        {R"({"type": "integer"})", R"({"a": 1})", "7", "7"},
        {R"({"type": "object", "additionalProperties": {"type": "integer", "defaultConfigurable": true}})",
         R"({"a": 1})", "7", "7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.schema);
        const auto schema = parse(row.schema, unique_source("publish"));
        // The call changes the target in place, so every row decodes a fresh one.
        Value target = decode(row.target);
        schema->create_publish_configuration(target, decode(row.configuration));
        EXPECT_EQ(encoded(target), row.expected);
    }
}
