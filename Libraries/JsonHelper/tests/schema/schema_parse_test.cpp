/*
 * Checks how JSON schema text and files become trees of JsonSchema nodes, and how those nodes
 * compare, copy and clone. Most tests run a table of schema texts through parse, or through
 * parse_failure for refused ones, and compare node members or exact messages. Where a keyword
 * belongs to a type family, the test casts the node's family to its concrete class, so the text
 * must be one that yields that family. Definitions go into a store keyed by source name that
 * outlives the parsed root, so tests that look them up take a unique source and clear it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "json/schema_array.h"
#include "json/schema_number.h"
#include "json/schema_object.h"
#include "json/schema_string.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::parse;
using schema_test::parse_failure;

namespace {

// Gives an empty optional for a node without a family, so the tables can list "no family" as an
// expected value like the others.
std::optional<SchemaType> family_of(const JsonSchema& node)
{
    if (!node.type_family)
        return std::nullopt;
    return node.type_family->type();
}

// The cast is unchecked: the node must have a family, and it must be of the class asked for, or
// the behaviour is undefined. The result is a reference into the node's family, so the node has to
// stay alive while it is used.
template <typename Family>
const Family& family(const JsonSchemaPtr& node)
{
    return static_cast<const Family&>(*node->type_family);
}

}  // namespace

TEST(SchemaParse, Documents)
{
    struct Case {
        const char* text;
        ErrorValue error;
        std::optional<SchemaType> family;
        ValueType value_type;
        const char* message;
    };
    // For refused rows only the error and message columns count; the family and value type are
    // fillers. The syntax position is an offset into the text: {"a": has five characters and
    // breaks off there, so the error is at 5. null is an accepted document with value type Null,
    // while an empty object accepts anything and gets Any.
    const Case cases[] = {
        {"null", ErrorValue::SUCCESS, std::nullopt, ValueType::Null, ""},
        {"true", ErrorValue::SUCCESS, SchemaType::Boolean, ValueType::Null, ""},
        {"false", ErrorValue::SUCCESS, SchemaType::Boolean, ValueType::Null, ""},
        {"{}", ErrorValue::SUCCESS, std::nullopt, ValueType::Any, ""},
        {"3", ErrorValue::SYNTAX, std::nullopt, ValueType::Null, "Schema syntax error: Invalid json schema"},
        {"[{}]", ErrorValue::SYNTAX, std::nullopt, ValueType::Null, "Schema syntax error: Invalid json schema"},
        {"{\"a\":", ErrorValue::SYNTAX, std::nullopt, ValueType::Null,
         "Schema syntax error: Unable to parse json, syntax error at 5"},
        {"", ErrorValue::SYNTAX, std::nullopt, ValueType::Null,
         "Schema syntax error: Unable to parse json, syntax error at 0"},
    };
    for (const auto& c : cases) {
        // This entry point reports a failure in the second member of the pair instead of throwing,
        // so accepted and refused rows can share one loop.
        const auto result = JsonSchema::from_string("test:plain", c.text, SerializationFlags::None, "");
        EXPECT_EQ(result.second.value(), c.error) << c.text;
        EXPECT_EQ(result.second.text(), c.message) << c.text;
        // A refused document must give no node at all, and the checks further down would
        // dereference it.
        if (c.error != ErrorValue::SUCCESS) {
            EXPECT_FALSE(result.first) << c.text;
            continue;
        }
        ASSERT_TRUE(result.first) << c.text;
        EXPECT_EQ(family_of(*result.first), c.family) << c.text;
        EXPECT_EQ(result.first->value_type, c.value_type) << c.text;
        EXPECT_EQ(result.first->source, "test:plain");
    }
    // The boolean literal is the family's value.
    EXPECT_TRUE(family<JsonSchemaBoolean>(parse("true")).value);
    // The node returned by parse is a temporary that lives to the end of the full expression, so
    // the value is read before the family reference goes stale.
    EXPECT_FALSE(family<JsonSchemaBoolean>(parse("false")).value);
    // A name given to the entry point names the root after parsing.
    auto named = JsonSchema::from_string_throws("test:plain", "{}", SerializationFlags::None, "root").first;
    EXPECT_EQ(named->name, "root");
    EXPECT_EQ(named->full_dependency_name, "");
}

TEST(SchemaParse, FamilyChoiceAndTypeNames)
{
    struct Case {
        const char* text;
        std::optional<SchemaType> family;
        ValueType value_type;
        // True where keywords alone chose the family. The rows decided by "const" are false
        // although they have no type name.
        bool inferred;
        // Filled only when "type" is an array; a single name leaves it empty. In [5, "null",
        // "array"] the 5 is skipped, "null" decides the family, and the set becomes Null and
        // Vector.
        std::set<ValueType> types;
    };
    // Keywords and type name work together only within one family. "date-time" with "string" stays
    // DateTime, because both belong to the string family; with "boolean" the keyword's choice is
    // dropped and the node is Base and Bool. For objects, "additionalProperties" separates the
    // value types: false leaves a Struct with fixed members, true or a schema makes a Map.
    const Case cases[] = {
        {R"({"type": "string"})", SchemaType::String, ValueType::String, false, {}},
        {R"({"type": "null"})", SchemaType::Base, ValueType::Null, false, {}},
        {R"({"type": "boolean"})", SchemaType::Base, ValueType::Bool, false, {}},
        {R"({"type": "object"})", SchemaType::Object, ValueType::Struct, false, {}},
        {R"({"type": "array"})", SchemaType::Array, ValueType::Vector, false, {}},
        {R"({"type": "number"})", SchemaType::Integer, ValueType::Double, false, {}},
        // The first name of an array decides; all of them are recorded.
        {R"({"type": ["integer", "string"]})", SchemaType::Integer, ValueType::Int, false,
         {ValueType::Int, ValueType::String}},
        {R"({"type": [5, "null", "array"]})", SchemaType::Base, ValueType::Null, false,
         {ValueType::Null, ValueType::Vector}},
        // Keywords alone infer the family; an explicit number type name also sets the value type.
        {R"({"minimum": 1})", SchemaType::Integer, ValueType::Double, true, {}},
        {R"({"minimum": 1, "type": "integer"})", SchemaType::Integer, ValueType::Int, false, {}},
        {R"({"format": "date-time"})", SchemaType::String, ValueType::DateTime, true, {}},
        {R"({"format": "date-time", "type": "string"})", SchemaType::String, ValueType::DateTime, false, {}},
        {R"({"format": "int64"})", SchemaType::String, ValueType::Int64, true, {}},
        {R"({"format": "base64"})", SchemaType::String, ValueType::Binary, true, {}},
        {R"({"format": "timespan"})", SchemaType::String, ValueType::TimeSpan, true, {}},
        {R"({"format": "certificate"})", SchemaType::String, ValueType::Binary, true, {}},
        // Spelled so in stored schemas; unlike "certificate" it stays a text.
        {R"({"format": "encrypyedCertificate"})", SchemaType::String, ValueType::String, true, {}},
        {R"({"format": "email"})", SchemaType::String, ValueType::String, true, {}},
        {R"({"maxLength": 3})", SchemaType::String, ValueType::String, true, {}},
        {R"({"additionalProperties": false})", SchemaType::Object, ValueType::Struct, true, {}},
        {R"({"additionalProperties": true})", SchemaType::Object, ValueType::Map, true, {}},
        {R"({"additionalProperties": {}})", SchemaType::Object, ValueType::Map, true, {}},
        {R"({"patternProperties": {"^a": {}}})", SchemaType::Object, ValueType::Map, true, {}},
        // "patternProperties" that is no object is left to the later keyword tests.
        {R"({"patternProperties": []})", std::nullopt, ValueType::Any, false, {}},
        {R"({"required": ["a"]})", SchemaType::Object, ValueType::Struct, true, {}},
        {R"({"items": {}})", SchemaType::Array, ValueType::Vector, true, {}},
        // The object family decided first; array keywords do not take it over.
        {R"({"properties": {}, "items": {}})", SchemaType::Object, ValueType::Struct, true, {}},
        {R"({"const": 5})", SchemaType::Const, ValueType::Int, false, {}},
        {R"({"const": null})", SchemaType::Const, ValueType::Null, false, {}},
        // A type of another family than the keywords replaces their choice
        // whole; "const" decides only a node nothing else decided.
        {R"({"const": "x", "type": "integer"})", SchemaType::Integer, ValueType::Int, false, {}},
        {R"({"minLength": 2, "type": "number"})", SchemaType::Integer, ValueType::Double, false, {}},
        {R"({"format": "date-time", "type": "boolean"})", SchemaType::Base, ValueType::Bool, false, {}},
        {R"({"minimum": 1, "const": 2})", SchemaType::Integer, ValueType::Double, true, {}},
        {R"({"not": {}})", std::nullopt, ValueType::Any, false, {}},
    };
    for (const auto& c : cases) {
        const auto node = parse(c.text);
        EXPECT_EQ(family_of(*node), c.family) << c.text;
        EXPECT_EQ(node->value_type, c.value_type) << c.text;
        EXPECT_EQ(node->type_inferred, c.inferred) << c.text;
        EXPECT_EQ(node->types, c.types) << c.text;
    }

    // Type names are case sensitive, and one unknown name in an array refuses the schema even
    // after a valid one, whereas a number in the array is merely skipped. In the nested row the
    // location is the path of the property, not its name.
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {R"({"type": "Integer"})", "Schema syntax error at 'type': Integer"},
        {R"({"type": ["string", "any"]})", "Schema syntax error at 'type': any"},
        {R"({"type": 5})", "Schema syntax error: type"},
        {R"({"properties": {"a": {"type": {}}}})", "Schema syntax error at 'properties': type"},
    };
    for (const auto& c : refused) {
        const auto failure = parse_failure(c.text);
        EXPECT_EQ(failure.error, ErrorValue::SYNTAX) << c.text;
        EXPECT_EQ(failure.message, c.message) << c.text;
    }
}

TEST(SchemaParse, TypeNameTables)
{
    // "integer" and "number" share the Integer family and differ only in value type, as "null" and
    // "boolean" share Base. The parser's choice between Int and Double therefore rests on the
    // value type alone.
    const struct {
        const char* name;
        ValueType value_type;
        SchemaType family;
    } names[] = {
        {"string", ValueType::String, SchemaType::String}, {"null", ValueType::Null, SchemaType::Base},
        {"boolean", ValueType::Bool, SchemaType::Base},     {"array", ValueType::Vector, SchemaType::Array},
        {"object", ValueType::Struct, SchemaType::Object},  {"integer", ValueType::Int, SchemaType::Integer},
        {"number", ValueType::Double, SchemaType::Integer},
    };
    for (const auto& c : names)
        EXPECT_EQ(detail::from_schema_type(c.name), std::make_pair(c.value_type, c.family)) << c.name;
    // An unknown name throws; there is no fallback type that would let a misspelt schema through.
    for (const char* unknown : {"Integer", "", "int", "any"})
        EXPECT_THROW(detail::from_schema_type(unknown), syntax_exception) << unknown;

    // This direction loses detail, so the two functions are not inverses. Int64, DateTime,
    // TimeSpan and Binary all become "string", which reads back as String, and Map, Event and Any
    // become "object", which reads back as Struct.
    const struct {
        ValueType type;
        const char* name;
    } types[] = {
        {ValueType::Null, "null"},      {ValueType::Bool, "boolean"},     {ValueType::Int, "integer"},
        {ValueType::Double, "number"},  {ValueType::String, "string"},    {ValueType::Vector, "array"},
        {ValueType::Map, "object"},     {ValueType::Struct, "object"},    {ValueType::Binary, "string"},
        {ValueType::Int64, "string"},   {ValueType::DateTime, "string"},  {ValueType::TimeSpan, "string"},
        {ValueType::Event, "object"},   {ValueType::Message, "object"},   {ValueType::Alarm, "object"},
        {ValueType::Any, "object"},
    };
    for (const auto& c : types)
        EXPECT_STREQ(detail::to_schema_type_string(c.type), c.name) << static_cast<int>(c.type);
}

TEST(SchemaParse, ReferenceKeepsOnlyTypeAndDefinitions)
{
    // The definition below is registered under this source, so a name shared with another test
    // could bring in that test's "a".
    const std::string source = schema_test::unique_source("ref");
    const auto node = parse(R"({"$ref": "#/definitions/a", "type": "integer", "default": 1, "title": "t",
                               "enum": [1], "definitions": {"a": {"type": "string"}}})",
                            source);
    // The lookup key is the reference without its "#/definitions/" prefix, while ref_text keeps
    // the spelling of the schema.
    EXPECT_EQ(node->ref, "a");
    EXPECT_EQ(node->ref_text, "#/definitions/a");
    EXPECT_EQ(node->ref_kind, RefKind::Target);
    EXPECT_EQ(node->value_type, ValueType::Int);
    // The default, enum and title next to the reference are dropped, and so is the attribute map;
    // only the type was read above.
    EXPECT_FALSE(node->default_value);
    EXPECT_FALSE(node->enum_values);
    EXPECT_TRUE(node->fields.empty());
    EXPECT_TRUE(node->handled_keywords.empty());
    // Definitions beside a reference are still registered, and the normalized reference is the key
    // that finds them.
    EXPECT_TRUE(JsonSchema::get_definition(source, node->ref));
    JsonSchema::clear_definitions(source.c_str());

    // Only a prefix at the very start is cut: "#/definitions/x" becomes "x", but "#/properties/x"
    // and a reference into another file stay whole. The two relative paths to the server's schema
    // file both become "vexo:server", so they name the same definition. "#" and the draft-07
    // address get kinds of their own.
    const struct {
        const char* ref;
        RefKind kind;
        const char* normalized;
    } refs[] = {
        {"#", RefKind::Root, "#"},
        {"http://json-schema.org/draft-07/schema#", RefKind::MetaSchema, "http://json-schema.org/draft-07/schema#"},
        {"#/definitions/x", RefKind::Target, "x"},
        {"x", RefKind::Target, "x"},
        {"#/properties/x", RefKind::Target, "#/properties/x"},
        {"other.json#/definitions/x", RefKind::Target, "other.json#/definitions/x"},
        {"../VexoSrv/schema/VexoSrv.Schema.json#/definitions/x", RefKind::Target, "vexo:server#/definitions/x"},
        {"./VexoSrv.Schema.json#/definitions/x", RefKind::Target, "vexo:server#/definitions/x"},
    };
    for (const auto& c : refs) {
        // Plain concatenation is enough because none of the references holds a character that JSON
        // must escape. None of the targets is defined in these texts, yet they parse, so parsing
        // does not need a target to exist.
        const auto ref = parse(std::string(R"({"$ref": ")") + c.ref + "\"}");
        EXPECT_EQ(ref->ref_kind, c.kind) << c.ref;
        EXPECT_EQ(ref->ref, c.normalized) << c.ref;
        EXPECT_TRUE(ref->is_ref()) << c.ref;
    }
    EXPECT_FALSE(parse("{}")->is_ref());
    EXPECT_EQ(parse_failure(R"({"$ref": 5})").message, "Schema syntax error: $ref");
}

TEST(SchemaParse, ConvertAttributesAndTypedAttributes)
{
    const auto converted = parse(R"({"convert": "toInt", "x-unknown": [1, 2], "id": "me", "type": "string"})");
    EXPECT_EQ(converted->convert, "toInt");
    EXPECT_EQ(converted->id, "me");
    // "convert" moves into its own member and leaves the attributes. "id" and "type" are read too
    // but stay in the map, as the checks below show.
    EXPECT_FALSE(converted->get_field_internal("convert"));
    ASSERT_TRUE(converted->get_field_internal("x-unknown"));
    EXPECT_EQ(converted->get_field_internal("x-unknown")->size(), 2u);
    EXPECT_EQ(converted->fields.at("id"), Value("me"));
    EXPECT_EQ(converted->fields.at("type"), Value("string"));

    // A "convert" that is no text is not consumed: it stays an attribute.
    const auto number = parse(R"({"convert": 5})");
    EXPECT_EQ(number->convert, "");
    EXPECT_EQ(number->fields.at("convert"), Value(5));

    // The location is the node's path and name joined by "::", then the member.
    const struct {
        // A root has neither path nor name, so its separators run together as "::::description",
        // while property p under "properties" gives "properties::p::comment". Attributes are not
        // converted: "2" is refused for propertyOrder, although a default of "5" would be accepted
        // for an integer node.
        const char* text;
        const char* message;  // empty: accepted
    } cases[] = {
        {R"({"description": "d", "readOnly": true, "propertyOrder": 2, "optionMethod": {"symbol": "s"}})", ""},
        {R"({"description": {"$data": "#/x"}})", ""},
        {R"({"attributes": {"a::b": 1}})", ""},
        {R"({"description": 5})", "Invalid type at '::::description': Expected string, got int"},
        {R"({"hidden": 1})", "Invalid type at '::::hidden': Expected bool, got int"},
        {R"({"propertyOrder": "2"})", "Invalid type at '::::propertyOrder': Expected int, got string"},
        {R"({"description": {"$data": 5}})", "Invalid type at '::::description::$data': Expected string, got int"},
        {R"({"title": {}})", "Invalid type at '::::title': Expected string or object with $data, got struct"},
        {R"({"properties": {"p": {"comment": false}}})",
         "Invalid type at 'properties::p::comment': Expected string, got bool"},
    };
    for (const auto& c : cases) {
        // The table also holds accepted texts; for those parse_failure reports SUCCESS with no
        // message.
        const auto failure = parse_failure(c.text);
        EXPECT_EQ(failure.message, c.message) << c.text;
        EXPECT_EQ(failure.error, *c.message ? ErrorValue::TYPE_MISMATCH : ErrorValue::SUCCESS) << c.text;
    }
}

TEST(SchemaParse, DefaultsTakeTheNodesType)
{
    // A default is converted to the node's type when the schema is parsed: "5" becomes 5 in an
    // integer node, and 5 becomes 5.0 in a number node or "5" in a string node. A null default
    // stays null and still counts as present. A text that is no number, or an array, cannot become
    // an integer and fails the parse.
    const struct {
        const char* text;
        std::optional<Value> expected;  // empty: TYPE_MISMATCH
    } cases[] = {
        {R"({"type": "integer", "default": "5"})", Value(5)},
        {R"({"type": "integer", "default": 5})", Value(5)},
        {R"({"type": "number", "default": 5})", Value(5.0)},
        {R"({"type": "string", "default": 5})", Value("5")},
        {R"({"type": "integer", "default": null})", Value()},
        {R"({"default": [1]})", Value(Vector<Value>{})},
        {R"({"type": "integer", "default": "x"})", std::nullopt},
        {R"({"type": "integer", "default": []})", std::nullopt},
    };
    for (const auto& c : cases) {
        if (!c.expected) {
            EXPECT_EQ(parse_failure(c.text).error, ErrorValue::TYPE_MISMATCH) << c.text;
            continue;
        }
        const auto node = parse(c.text);
        ASSERT_TRUE(node->default_value) << c.text;
        // The type is checked on its own, so an Int 5 left in a number node is caught even if the
        // two values were to compare equal.
        EXPECT_EQ(node->default_value->type(), c.expected->type()) << c.text;
        // The expected vector is empty and stands only for its type; the parsed default holds one
        // element, so comparing the values would fail.
        if (c.expected->type() != ValueType::Vector) {
            EXPECT_EQ(*node->default_value, *c.expected) << c.text;
        }
    }
}

TEST(SchemaParse, ChildrenAndTheirNames)
{
    const std::string source = schema_test::unique_source("children");
    // One node carries object, array and combinator keywords at once. "properties" makes it an
    // object, which the cast below relies on; the "items" do not change that.
    const auto node = parse(R"({"properties": {"a b": {"type": "string"}},
                               "oneOf": [{"type": "integer"}],
                               "writeValue": {"type": "boolean"},
                               "items": [{}, {}], "additionalItems": false})",
                            source);
    const auto& object = family<JsonSchemaObject>(node);
    ASSERT_EQ(object.properties.count("a b"), 1u);
    const auto& property = object.properties.at("a b");
    EXPECT_EQ(property->name, "a b");
    EXPECT_EQ(property->path, "properties");
    EXPECT_EQ(property->source, source);
    // The name is percent-encoded only inside the dependency name, so "a b" ends in a%20b there
    // while the map key and name keep the space.
    EXPECT_EQ(property->full_dependency_name, source + "#/properties/a%20b");

    const auto& member = node->combinators.at("oneOf").at(0);
    EXPECT_EQ(member->name, "");
    // A combinator member's path is the keyword with a leading slash, unlike the bare "properties"
    // above. It carries no index, so the dependency name ends at "oneOf" too.
    EXPECT_EQ(member->path, "/oneOf");
    EXPECT_EQ(member->full_dependency_name, source + "#/oneOf");

    ASSERT_TRUE(node->write_value());
    EXPECT_EQ(node->write_value()->value_type, ValueType::Bool);
    EXPECT_EQ(node->write_value()->path, "/writeValue");

    // An "event" definition directly under the root's definitions is an event.
    const std::string events = schema_test::unique_source("event");
    // The returned root is dropped at once; the definitions stay reachable through the store until
    // they are cleared.
    parse(R"({"definitions": {"event": {"properties": {"a": {}}}, "message": {"required": []},
                               "alarm": {"properties": {}}, "other": {"properties": {}},
                               "outer": {"definitions": {"event": {"properties": {}}}}}})",
          events);
    // The name of the definition turns the Struct that its keywords would infer into Event, and
    // likewise for "message" and "alarm". "other" has the same kind of content and stays a Struct.
    EXPECT_EQ(JsonSchema::get_definition(events, "event")->value_type, ValueType::Event);
    EXPECT_EQ(JsonSchema::get_definition(events, "message")->value_type, ValueType::Message);
    EXPECT_EQ(JsonSchema::get_definition(events, "alarm")->value_type, ValueType::Alarm);
    EXPECT_EQ(JsonSchema::get_definition(events, "other")->value_type, ValueType::Struct);
    // Nested definitions are registered too, with the route through the outer one as their key.
    // This one is named "event" but does not sit directly under the root's definitions, so it
    // remains a Struct.
    EXPECT_EQ(JsonSchema::get_definition(events, "outer/definitions/event")->value_type, ValueType::Struct);
    JsonSchema::clear_definitions(source.c_str());
    JsonSchema::clear_definitions(events.c_str());
}

TEST(SchemaParse, RepeatedMemberNameTakesTheLastOccurrence)
{
    const std::string source = schema_test::unique_source("repeated");
    // RapidJSON keeps both members of a repeated name in the document, so it is the schema parser
    // that must let the later one replace the earlier.
    const auto node = parse(R"({"properties": {"a": {"type": "string"}, "a": {"type": "integer"}},
                               "definitions": {"d": {"type": "string"}, "d": {"type": "boolean"}}})",
                            source);
    const auto& a = family<JsonSchemaObject>(node).properties.at("a");
    EXPECT_EQ(a->value_type, ValueType::Int);
    EXPECT_EQ(a->name, "a");
    // The replacement gets the ordinary names; nothing in them shows that "a" occurred twice.
    EXPECT_EQ(a->full_dependency_name, source + "#/properties/a");
    const auto d = JsonSchema::get_definition(source, "d");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->value_type, ValueType::Bool);
    EXPECT_EQ(d->name, "d");
    JsonSchema::clear_definitions(source.c_str());
}

TEST(SchemaParse, FamilyKeywords)
{
    const auto number = parse(R"({"minimum": {"$data": "#/properties/low"}, "maximum": 5, "multipleOf": 0.5,
                                 "exclusiveMinimum": true, "exclusiveMaximum": 7})");
    const auto& integer = family<JsonSchemaInteger>(number);
    // Both pointers are tested before use: a limit may be absent, and one given as a plain number
    // has no reference.
    ASSERT_TRUE(integer.minimum && integer.minimum->reference);
    EXPECT_EQ(integer.minimum->reference->path, "#/properties/low");
    EXPECT_EQ(integer.maximum->value, 5.0);
    EXPECT_EQ(integer.multipleOf->value, 0.5);
    // Draft 4 schemas write a boolean here and later drafts a number, and both are read: true sets
    // the flag, while 7 sets the value and leaves the flag unset.
    EXPECT_EQ(integer.exclusiveMinimum->flag, true);
    EXPECT_EQ(integer.exclusiveMaximum->value, 7.0);
    EXPECT_FALSE(integer.exclusiveMaximum->flag);

    const auto object = parse(R"({"required": ["a", "a"], "dependencies": {"a": "b", "c": ["d"], "e": {}},
                                 "additionalProperties": true, "propertyNames": {"maxLength": 2}})");
    const auto& members = family<JsonSchemaObject>(object);
    // Repeated names are kept in their order; the list is not reduced to a set.
    EXPECT_EQ(*members.required, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(members.dependencies.at("a").kind, 0);
    // The form of each dependency decides where it lands: a text in property, an array in
    // properties, an object in schema.
    EXPECT_EQ(members.dependencies.at("a").property, "b");
    EXPECT_EQ(members.dependencies.at("c").properties, std::vector<std::string>{"d"});
    EXPECT_TRUE(members.dependencies.at("e").schema);
    EXPECT_EQ(members.additional_properties->allowed, true);
    EXPECT_TRUE(members.additional_properties->schema);  // accepts everything
    EXPECT_TRUE(members.property_names);

    const auto array = parse(R"({"contains": [{}, {}], "additionalItems": {"type": "string"}, "uniqueItems": true})");
    const auto& items = family<JsonSchemaArray>(array);
    EXPECT_EQ(items.contains.list.size(), 2u);
    // The entries of a "contains" list get paths under "items", so the second one is items/1.
    EXPECT_EQ(items.contains.list[1]->path, "items/1");
    EXPECT_FALSE(items.items.schema);  // only "additionalItems": no items schema
    EXPECT_TRUE(items.additional_items->schema);
    EXPECT_EQ(items.unique_items, true);
    // With "maxItems" alone the node does get an items schema, in contrast to the
    // "additionalItems" case above.
    EXPECT_TRUE(family<JsonSchemaArray>(parse(R"({"maxItems": 1})")).items.schema);

    const auto text = parse(R"({"pattern": "^a", "format": "email", "formatMinimum": "2020-01-01T00:00:00Z"})");
    EXPECT_EQ(family<JsonSchemaString>(text).pattern, "^a");
    EXPECT_EQ(text->format(), "email");
    // format() may be asked of a node from another family; it does not assume the string family.
    EXPECT_EQ(parse(R"({"type": "integer"})")->format(), "");

    // Limits take numbers, not numeric texts. A "$data" object is accepted for "minimum" when it
    // holds a text, as tested above, but "exclusiveMaximum" refuses it in that form as well.
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {R"({"minimum": "5"})", "Schema syntax error: Invalid minimum"},
        {R"({"minimum": {"$data": 5}})", "Schema syntax error: Invalid minimum"},
        {R"({"exclusiveMaximum": {"$data": "#/a"}})", "Schema syntax error: Invalid exclusiveMaximum"},
        {R"({"uniqueItems": 1})", "Schema syntax error: Invalid uniqueItems"},
        {R"({"required": [1]})", "Schema syntax error: required"},
        {R"({"additionalProperties": 1})", "Schema syntax error: additionalProperties"},
        {R"({"dependencies": []})", "Schema syntax error: dependencies is not an object"},
        {R"({"dependencies": {"a": 1}})", "Schema syntax error: dependencies"},
        {R"({"pattern": 1})", "Schema syntax error: pattern"},
        {R"({"contentMediaType": 1})", "Schema syntax error: contentMediaType"},
        {R"({"enum": 1})", "Schema syntax error: enum"},
        {R"({"allOf": {}})", "Schema syntax error: allOf"},
        {R"({"not": 1})", "Schema syntax error at 'not': invalid type"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(parse_failure(c.text).message, c.message) << c.text;
}

TEST(SchemaParse, PlainAccessors)
{
    // "minItems" puts the node in the array family, so is_object is false and the minimum has a
    // family to come from.
    const auto node = parse(R"({"function": true, "addSymbol": true, "minItems": 2,
                               "writeValue": {"type": "integer"}})");
    EXPECT_TRUE(node->is_function());
    EXPECT_TRUE(node->has_addsymbol_field());
    // The second argument is what the call returns when the field is absent.
    EXPECT_TRUE(node->get_boolean_field("missing", true));
    EXPECT_FALSE(node->get_field_internal("missing"));
    EXPECT_FALSE(node->is_object());
    EXPECT_EQ(node->get_min_items_internal(), 2u);
    // The accessor hands out the stored child itself, not a copy, so a change made through it
    // reaches this node.
    EXPECT_EQ(node->write_value(), node->write_value_schema);
    EXPECT_STREQ(node->get_source(), "test:plain");

    const auto object = parse(R"({"properties": {}, "enum": [1, "a"]})");
    EXPECT_TRUE(object->is_object());
    EXPECT_FALSE(object->is_function());
    // An object has no minimum item count, and the result is empty rather than 0.
    EXPECT_FALSE(object->get_min_items_internal());
    // Enum values keep their order and may mix types within one list.
    EXPECT_EQ(object->get_enum_values(), (std::vector<Value>{Value(1), Value("a")}));
}

TEST(SchemaEquality, CopiesClonesAndChildrenByIdentity)
{
    // The text uses only children that are compared by content, so two separate parses of it can
    // be equal. Adding "properties", "items" or "allOf" would break the next check.
    const char* text = R"({"type": "string", "maxLength": 3, "not": {"type": "integer"},
                          "if": {"minLength": 1}, "then": {}, "writeValue": {"type": "integer"}})";
    const auto node = parse(text);
    EXPECT_EQ(*node, *parse(text));  // no child compared by identity

    const JsonSchema copy(*node);
    EXPECT_EQ(copy, *node);
    // Copy construction is shallow: both nodes point to one family object, so changing it through
    // the copy changes the original.
    EXPECT_EQ(copy.type_family, node->type_family);  // shared

    JsonSchemaPtr clone;
    node->clone(clone);
    EXPECT_EQ(*clone, *node);
    // clone makes a new family, so equality here has to come from comparing contents, not
    // pointers. The same holds for the entries of families and for the write value.
    EXPECT_NE(clone->type_family, node->type_family);
    EXPECT_TRUE(clone->type_family->compare(node->type_family.get()));
    ASSERT_EQ(clone->families.size(), 2u);
    EXPECT_NE(clone->families[0], node->families[0]);
    EXPECT_NE(clone->write_value_schema, node->write_value_schema);
    EXPECT_EQ(*clone->write_value_schema, *node->write_value_schema);
    // The clone must be owned by the shared pointer it was returned in, since parsing asks a node
    // for its own shared pointer.
    EXPECT_EQ(clone->shared_from_this(), clone);

    // Combinator members and object or array children compare by identity.
    for (const char* with_children : {R"({"allOf": [{}]})", R"({"properties": {"a": {}}})",
                                      R"({"items": {}})", R"({"additionalProperties": {}})"}) {
        const auto first = parse(with_children);
        // Two parses of the same text differ because each one builds its own children.
        EXPECT_NE(*first, *parse(with_children)) << with_children;
        JsonSchemaPtr cloned;
        first->clone(cloned);
        // The clone is equal although these children compare by identity, so it points to the same
        // child nodes as its source. A clone is therefore not fully independent: editing such a
        // child affects both.
        EXPECT_EQ(*cloned, *first) << with_children;
    }

    // A copy that no shared pointer owns has no self reference.
    JsonSchema orphan(*node);
    rapidjson::Document definitions;
    definitions.Parse(R"({"definitions": {"a": {}}})");
    // std::bad_weak_ptr is what shared_from_this throws for an object without an owning shared
    // pointer. Nodes to be parsed are therefore made with new_instance, not on the stack.
    EXPECT_THROW(orphan.parse(definitions, SerializationFlags::None), std::bad_weak_ptr);
}

TEST(SchemaParse, SchemaFiles)
{
    namespace fs = std::filesystem;
    // The clock count in the folder name keeps runs apart, so files left by an earlier run are not
    // read.
    const fs::path folder =
        fs::temp_directory_path() /
        ("vexo_schema_files_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    const auto write = [&](const char* name, const char* text) {
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the file before its path is returned. Binary mode writes the bytes just as given.
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    };
    const std::string source = schema_test::unique_source("file");
    // The file starts with a UTF-8 byte order mark, which the loader has to skip before the JSON
    // begins. The brace can follow \xBF directly because it is no hex digit and so ends the
    // escape.
    const std::string good = write("good.json", "\xEF\xBB\xBF{\"$schema\": \"x\", \"definitions\": {\"d\": {}}}");
    auto node = JsonSchema::new_instance().first;
    node->init(source, "/root", good, SerializationFlags::None);
    EXPECT_EQ(node->source, source);
    // The path passed to init places the node; it is not derived from the file name, and the
    // dependency name is built from it.
    EXPECT_EQ(node->path, "/root");
    EXPECT_EQ(node->full_dependency_name, source + "#/root");
    EXPECT_EQ(node->fields.at("$schema"), Value("x"));
    // The node records the keys it registered, and each can be passed to get_definition with the
    // same source.
    ASSERT_EQ(node->definition_keys.size(), 1u);
    EXPECT_EQ(JsonSchema::get_definition(source, *node->definition_keys.begin())->name, "d");
    // The source name is used again by the cases below, so its definitions are removed first.
    JsonSchema::clear_definitions(source.c_str());

    const std::string missing = (folder / "missing.json").string();
    // The file and message are owned strings because they are built from the folder path at run
    // time; pointers into those temporaries would dangle. An unreadable document, or one that is
    // no object, is reported with the file's path, whereas a missing file or a bad "$schema" is
    // reported with the node's path.
    const struct {
        std::string file;
        ErrorValue error;
        std::string message;
    } cases[] = {
        {missing, ErrorValue::FILE_NOT_FOUND, "Schema error at '/root': FILE_NOT_FOUND (" + missing + ")"},
        {write("array.json", "[]"), ErrorValue::SYNTAX,
         "Schema syntax error at '" + (folder / "array.json").string() + "': Invalid json schema"},
        {write("broken.json", "{"), ErrorValue::SYNTAX,
         "Schema syntax error at '" + (folder / "broken.json").string() + "': Invalid json schema"},
        {write("uri.json", "{\"$schema\": 7}"), ErrorValue::SYNTAX, "Schema syntax error at '/root': $schema"},
    };
    for (const auto& c : cases) {
        try {
            JsonSchema::new_instance().first->init(source, "/root", c.file, SerializationFlags::None);
            // Reached only when init did not throw. It records a failure and lets the loop go on,
            // so one wrongly accepted file does not hide the other cases.
            ADD_FAILURE() << c.file << " parsed";
        } catch (const general_exception& e) {
            EXPECT_EQ(e.error, c.error) << c.file;
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    fs::remove_all(folder);
}
