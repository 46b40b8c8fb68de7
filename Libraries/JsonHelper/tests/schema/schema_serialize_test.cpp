// Writing schemas back: the flags of to_value on one table, the cached
// definitions of get_definitions, used_definitions, to_string and
// sub_path_to_value.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;

namespace {

using schema_test::unique_source;

// Every "{src}" of `text` replaced by `source`.
std::string with_source(std::string text, const std::string& source)
{
    const std::string marker = "{src}";
    // The search goes on behind the inserted text, so a source that itself contained the marker
    // could not make the loop run for ever.
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + source.size()))
        text.replace(at, marker.size(), source);
    return text;
}

// Writes one schema under the given flags as JSON text. The recursion check is new for each call,
// so references met in one call cannot affect how another treats them.
std::string serialise(const JsonSchema& schema, SerializationFlags flags)
{
    SchemaRecursionCheck check;
    Value value;
    schema.to_value(value, flags, check);
    return json_encode(value);
}

constexpr auto None = SerializationFlags::None;
// Replaces a reference by an allOf of the target's content and an "id" that holds the reference
// text. It also merges plain allOf members: {"type": "integer"} and {"minimum": 1} become one
// object with both keywords.
constexpr auto ExpandRefs = SerializationFlags::ExpandRefs;
// Carries a definition of another source along in the output, next to the reference that uses it.
constexpr auto EmbedDefinitions = SerializationFlags::EmbedDefinitions;
// Puts the schema's own source in front of "#/definitions/x", so the reference still means the
// same when read under another source.
constexpr auto AbsoluteRefs = SerializationFlags::AbsoluteRefs;
// Writes the node's "definitions" member with full bodies, nested ones included, without needing
// DefinitionBody.
constexpr auto WithDefinitions = SerializationFlags::WithDefinitions;
constexpr auto OmitDefaultConfigurable = SerializationFlags::OmitDefaultConfigurable;
// Rewrites "#/definitions/x" to the server's source. It takes precedence over AbsoluteRefs, and
// neither flag touches a reference such as "other.json#/x".
constexpr auto ServerRefs = SerializationFlags::ServerRefs;
// Folds oneOf members of one common type into a single object: a string with minLength 1 and a
// string with maxLength 5 become one string with both limits. Members of different types,
// differing type lists, or an enum following a plain typed member keep the list.
constexpr auto MergeUniformOneOf = SerializationFlags::MergeUniformOneOf;
// Matters when references are expanded: a reference back to a definition already being expanded is
// left out, where it would otherwise be written as "$ref".
constexpr auto SkipRecursiveRefs = SerializationFlags::SkipRecursiveRefs;
// A registered definition is normally written as a "$ref" to itself; this flag writes its content
// instead. While expanding "head", the body of "node" is written once, and its "next" meets "node"
// again, which is where the repetition rules take over.
constexpr auto DefinitionBody = SerializationFlags::DefinitionBody;

// A definition whose only property refers to the definition itself.
const char* const self_referencing = R"({"definitions": {"node": {"type": "object",)"
                                     R"( "properties": {"next": {"$ref": "#/definitions/node"}}}},)"
                                     R"( "properties": {"head": {"$ref": "#/definitions/node"}}})";

// The definition of the server's own document that the embedding rows use.
const char* const server_definition = "serializeTestEmbedded";

}  // namespace

// Each row is parsed under a source of its own, written with the row's flags and compared as exact
// text, so the order of members and the number format are checked as well as the content.
TEST(SchemaSerialize, FlagsShapeTheDocument)
{
    // A row that leaves out `definition` writes the parsed root; a row that names one writes the
    // node found in the registry, which is how a definition becomes the starting point.
    struct Case {
        const char* what;
        const char* schema;
        SerializationFlags flags;
        const char* expected;  // "{src}" stands for the schema's source
        const char* definition = nullptr;  // serialise this registered definition instead of the root
    };
    // The reference names another source than the row's own, so the embedding flag has something
    // to bring along.
    const std::string embedded = std::string("vexo:server#/definitions/") + server_definition;
    const std::string embedding = R"({"properties": {"a": {"$ref": ")" + embedded + R"("}}})";
    // The part both embedding rows share: property "a" turns into an allOf whose first member
    // carries the definition and whose second keeps the original reference.
    const std::string embedded_as =
        std::string(R"({"properties":{"a":{"allOf":[{"definitions":{")") + server_definition + "\":";
    // With DefinitionBody the carried definition shows its content, {"type":"integer"}.
    const std::string embedded_body = embedded_as + R"({"type":"integer"}}},{"$ref":")" + embedded + "\"}]}}}";
    // Without DefinitionBody the carried definition is only a reference to its own name, now
    // relative to the place it is embedded in.
    const std::string embedded_self = embedded_as + R"({"$ref":"#/definitions/)" + server_definition +
                                      R"("}}},{"$ref":")" + embedded + "\"}]}}}";
    // Type lists come out in a fixed order, so ["string", "integer"] is written as
    // ["integer","string"], and a minimum of 1 is written as 1.0. The count 4294967295 would turn
    // into -1 if it passed through a signed 32-bit number. The embedding rows point into the
    // strings built above, which must therefore stay alive and unchanged while the table is used.
    const Case cases[] = {
        // Types.
        {"type list of the default family", R"({"type": ["null", "boolean"]})", None, R"({"type":["null","boolean"]})"},
        {"type list of a family with keywords", R"({"type": ["string", "integer"], "minLength": 1})", None,
         R"({"type":["integer","string"],"minLength":1})"},
        {"inferred type writes no type", R"({"minimum": {"$data": "#/properties/low"}})", None,
         R"({"minimum":{"$data":"#/properties/low"}})"},
        {"explicit type comes first", R"({"minimum": {"$data": "#/properties/low"}, "type": "number"})", None,
         R"({"type":"number","minimum":{"$data":"#/properties/low"}})"},
        {"boolean schemas are bare literals", R"({"items": [true, false]})", None, R"({"items":[true,false]})"},
        {"a count beyond the signed 32-bit range stays positive", R"({"maxItems": 4294967295})", None,
         R"({"items":{},"maxItems":4294967295})"},
        {"a host type travels as a format", R"({"type": "string", "format": "date-time"})", None,
         R"({"type":"string","format":"date-time"})"},
        // Attributes and the node's own keywords.
        {"attributes in name order, then default",
         R"({"type": "integer", "title": "t", "defaultConfigurable": true, "default": 3})", None,
         R"({"type":"integer","defaultConfigurable":true,"title":"t","default":3})"},
        {"defaultConfigurable left out",
         R"({"type": "integer", "title": "t", "defaultConfigurable": true, "default": 3})", OmitDefaultConfigurable,
         R"({"type":"integer","title":"t","default":3})"},
        {"enum and writeValue", R"({"enum": [1, "a"], "function": true, "writeValue": {"type": "integer"}})", None,
         R"({"function":true,"enum":[1,"a"],"writeValue":{"type":"integer"}})"},
        {"an empty enum is kept", R"({"properties": {"a": {"enum": []}}})", None,
         R"({"properties":{"a":{"enum":[]}}})"},
        {"optionMethod in the response form", R"({"type": "integer", "optionMethod": {"symbol": "Area::Reset", "limit": 3}})",
         None, R"({"type":"integer","optionMethod":{"symbol":"Area::Reset","offset":0,"limit":3,"maxEntries":0}})"},
        // References.
        {"reference kept as written", R"({"properties": {"a": {"$ref": "#/definitions/x"}}})", None,
         R"({"properties":{"a":{"$ref":"#/definitions/x"}}})"},
        {"server references", R"({"properties": {"a": {"$ref": "#/definitions/x"}}})", ServerRefs,
         R"({"properties":{"a":{"$ref":"vexo:server#/definitions/x"}}})"},
        {"absolute references", R"({"properties": {"a": {"$ref": "#/definitions/x"}}})", AbsoluteRefs,
         R"({"properties":{"a":{"$ref":"{src}#/definitions/x"}}})"},
        {"server references win over absolute ones", R"({"properties": {"a": {"$ref": "#/definitions/x"}}})",
         ServerRefs | AbsoluteRefs, R"({"properties":{"a":{"$ref":"vexo:server#/definitions/x"}}})"},
        {"other references are never rewritten", R"({"properties": {"a": {"$ref": "other.json#/x"}}})",
         ServerRefs | AbsoluteRefs, R"({"properties":{"a":{"$ref":"other.json#/x"}}})"},
        // The text goes under "id" too, where the host's insert keeps the first one.
        {"an unresolved reference is not expanded", R"({"properties": {"a": {"$ref": "#/definitions/x"}}})",
         ExpandRefs, R"({"properties":{"a":{"id":"{src}#/definitions/a"}}})"},
        // A self-referencing definition.
        {"a definition stands for itself", self_referencing, None, R"({"$ref":"#/definitions/node"})", "node"},
        {"a definition with its body", self_referencing, DefinitionBody,
         R"({"type":"object","properties":{"next":{"$ref":"#/definitions/node"}}})", "node"},
        {"expanded once, kept as $ref at the repetition", self_referencing, ExpandRefs | DefinitionBody,
         R"({"properties":{"head":{"id":"{src}#/definitions/head","allOf":[{"type":"object","properties":{"next":)"
         R"({"id":"{src}#/definitions/next","allOf":[{"$ref":"#/definitions/node"}]}}},)"
         R"({"id":"#/definitions/node"}]}}})"},
        {"cut off at the repetition", self_referencing, ExpandRefs | SkipRecursiveRefs | DefinitionBody,
         R"({"properties":{"head":{"id":"{src}#/definitions/head","allOf":[{"type":"object","properties":{"next":)"
         R"({"id":"{src}#/definitions/next"}}},{"id":"#/definitions/node"}]}}})"},
        {"a definition met while expanding stands for itself", self_referencing, ExpandRefs,
         R"({"properties":{"head":{"id":"{src}#/definitions/head","allOf":[{"allOf":[{"$ref":"#/definitions/node"}]},)"
         R"({"id":"#/definitions/node"}]}}})"},
        // Definitions.
        {"definitions with their bodies",
         R"({"definitions": {"a": {"type": "integer"}, "b": {"$ref": "#/definitions/a"}},)"
         R"( "properties": {"p": {"$ref": "#/definitions/b"}}})",
         WithDefinitions,
         R"({"definitions":{"a":{"type":"integer"},"b":{"$ref":"#/definitions/a"}},)"
         R"("properties":{"p":{"$ref":"#/definitions/b"}}})"},
        {"nested definitions", R"({"definitions": {"a": {"definitions": {"b": {"type": "null"}}}}})", WithDefinitions,
         R"({"definitions":{"a":{"definitions":{"b":{"type":"null"}}}}})"},
        {"embedded server definition", embedding.c_str(), EmbedDefinitions | DefinitionBody, embedded_body.c_str()},
        {"embedded server definition standing for itself", embedding.c_str(), EmbedDefinitions,
         embedded_self.c_str()},
        // Combinators.
        {"combinators as lists", R"({"allOf": [{"type": "integer"}, {"minimum": 1}]})", None,
         R"({"allOf":[{"type":"integer"},{"minimum":1.0}]})"},
        {"allOf merged when references expand", R"({"allOf": [{"type": "integer"}, {"minimum": 1}]})", ExpandRefs,
         R"({"type":"integer","minimum":1.0})"},
        {"uniform oneOf merged", R"({"oneOf": [{"type": "string", "minLength": 1}, {"type": "string", "maxLength": 5}]})",
         MergeUniformOneOf, R"({"type":"string","minLength":1,"maxLength":5})"},
        {"oneOf of two types stays a list", R"({"oneOf": [{"type": "string"}, {"type": "integer"}]})",
         MergeUniformOneOf, R"({"oneOf":[{"type":"string"},{"type":"integer"}]})"},
        {"oneOf with an enum after a typed member stays a list",
         R"({"oneOf": [{"type": "string"}, {"type": "string", "enum": ["a"]}]})", MergeUniformOneOf,
         R"({"oneOf":[{"type":"string"},{"type":"string","enum":["a"]}]})"},
        {"oneOf of type lists that differ stays a list",
         R"({"oneOf": [{"type": ["string", "null"]}, {"type": ["string", "integer"]}]})", MergeUniformOneOf,
         R"({"oneOf":[{"type":["null","string"]},{"type":["integer","string"]}]})"},
    };

    const std::string server_text =
        std::string(R"({"definitions": {")") + server_definition + R"(": {"type": "integer"}}})";
    // The server's definition has to be registered before the loop, because the embedding rows
    // look it up while they are written.
    ASSERT_TRUE(JsonSchema::from_string("vexo:server", server_text, None, "").first);
    for (const auto& c : cases) {
        // Names such as "node" and "a" recur between rows, so a new source keeps one row from
        // finding the definitions of another.
        const std::string source = unique_source("serialize");
        const auto parsed = JsonSchema::from_string(source, c.schema, None, "");
        ASSERT_TRUE(parsed.first) << c.what << ": " << parsed.second.text();
        JsonSchemaConstPtr written = parsed.first;
        if (c.definition)
            written = JsonSchema::get_definition(source, c.definition);
        // The lookup of a named definition can come back empty, and the next line dereferences the
        // pointer.
        ASSERT_TRUE(written) << c.what;
        // The source is not known until the loop runs, so the expected text gets it filled in only
        // here.
        EXPECT_EQ(serialise(*written, c.flags), with_source(c.expected, source)) << c.what;
        JsonSchema::clear_definitions(source.c_str());
    }
    // Takes out just the one definition. Clearing the whole source would also drop whatever else
    // is registered under "vexo:server".
    JsonSchema::remove_definition("vexo:server", server_definition);
}

// One `target` is handed through all the calls, as the caller's cached copy. Each call brings it
// up to date and returns whether it had to change, along with the version it now reflects, so the
// order of the steps matters.
TEST(SchemaSerialize, GetDefinitionsCachesAndReportsChanges)
{
    const std::string source = unique_source("definitions");
    ASSERT_TRUE(JsonSchema::from_string(
                    source, R"({"definitions": {"b": {"type": "integer"}, "a": {"$ref": "#/definitions/b"}}})", None, "")
                    .first);
    Value target;
    const auto first = JsonSchema::get_definitions(source, "", target, None);
    EXPECT_TRUE(first.first);
    EXPECT_EQ(first.second, JsonSchema::definition_version());
    // Written with their bodies: "a" does not stand for itself.
    EXPECT_EQ(json_encode(target), R"({"definitions":{"a":{"$ref":"#/definitions/b"},"b":{"type":"integer"}}})");

    const auto second = JsonSchema::get_definitions(source, "", target, None);
    // Neither the registry nor the target has changed since the first call, so nothing is
    // rewritten.
    EXPECT_FALSE(second.first);
    EXPECT_EQ(second.second, first.second);

    // A member changed behind the cache's back is written again.
    target["definitions"]["b"] = Value(1);
    // The version has not moved here, so the change can only be noticed by looking at the target's
    // own content.
    EXPECT_TRUE(JsonSchema::get_definitions(source, "", target, None).first);
    EXPECT_EQ(json_encode(target), R"({"definitions":{"a":{"$ref":"#/definitions/b"},"b":{"type":"integer"}}})");

    // A replaced definition shows in the version and in the names.
    ASSERT_TRUE(JsonSchema::from_string(source, R"({"definitions": {"c": {"type": "null"}}})", None, "").first);
    const auto third = JsonSchema::get_definitions(source, "", target, None);
    EXPECT_TRUE(third.first);
    // Storing "c" raised the version, so a caller who kept the earlier number can tell that its
    // copy is out of date.
    EXPECT_GT(third.second, first.second);
    // Parsing a new document under the same source adds "c" but does not drop "a" and "b", which
    // the new text no longer mentions.
    EXPECT_EQ(target["definitions"].size(), 3u);

    // A source without definitions empties the target, once.
    JsonSchema::clear_definitions(source.c_str());
    EXPECT_TRUE(JsonSchema::get_definitions(source, "", target, None).first);
    EXPECT_TRUE(target.empty());
    // The target is already empty, so the second call has nothing to change and reports false.
    EXPECT_FALSE(JsonSchema::get_definitions(source, "", target, None).first);
}

TEST(SchemaSerialize, UsedDefinitionsFollowReferencesOnce)
{
    const std::string source = unique_source("used");
    // From the root, "p" leads to "b" and through its items to "a", while "q" leads through "not"
    // to "node". "node" refers to itself, so the walk must stop at a name it has already followed.
    // Nothing refers to "unused", so it must not be reported.
    const auto parsed = JsonSchema::from_string(
        source,
        R"({"definitions": {"a": {"type": "integer"}, "b": {"items": {"$ref": "#/definitions/a"}},)"
        R"( "node": {"properties": {"next": {"$ref": "#/definitions/node"}}}, "unused": {}},)"
        R"( "properties": {"p": {"$ref": "#/definitions/b"}, "q": {"not": {"$ref": "#/definitions/node"}}}})",
        None, "");
    ASSERT_TRUE(parsed.first);
    struct Case {
        std::vector<std::string> excluded;
        std::set<std::string> expected;
    };
    // Excluding the schema's own source leaves no names at all, since each reference here points
    // into it. Excluding a source that is never referred to changes nothing.
    const Case cases[] = {
        {{}, {"a", "b", "node"}},
        {{source}, {}},
        {{"elsewhere"}, {"a", "b", "node"}},
    };
    for (const auto& c : cases) {
        // Names are added to the set passed in, so each case starts with an empty set and a new
        // recursion check.
        std::set<std::string> names;
        SchemaRecursionCheck check;
        parsed.first->used_definitions(names, c.excluded, check);
        EXPECT_EQ(names, c.expected) << c.excluded.size();
    }
    JsonSchema::clear_definitions(source.c_str());
}

TEST(SchemaSerialize, ToStringIsCompactText)
{
    const auto schema = schema_test::parse(R"({"type": "object", "properties": {"a": {"type": "boolean"}}})");
    EXPECT_EQ(schema->to_string(None), R"({"type":"object","properties":{"a":{"type":"boolean"}}})");
    // A boolean schema is written as the bare literal, not as an object.
    EXPECT_EQ(schema_test::parse("true")->to_string(None), "true");
}

// A string node that holds a host type but lost its format text (built in
// code, or its format taken by a conversion) is written with the format that
// stands for that type, and reads back as that type.
TEST(SchemaSerialize, HostTypesAreWrittenAsTheirFormat)
{
    // The plain string row is the counterpart to the others: it must come out without a format,
    // which shows that the format is derived from the type and not added to every string.
    const struct {
        ValueType type;
        const char* written;
    } cases[] = {
        {ValueType::Binary, R"({"type":"string","format":"base64"})"},
        {ValueType::DateTime, R"({"type":"string","format":"date-time"})"},
        {ValueType::TimeSpan, R"({"type":"string","format":"timespan"})"},
        {ValueType::Int64, R"({"type":"string","format":"int64"})"},
        {ValueType::String, R"({"type":"string"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Parsed without a format on purpose, so that once value_type is overwritten the type is
        // the only trace of what the node holds.
        const auto schema = schema_test::parse(R"({"type": "string"})", unique_source("host-type"));
        schema->value_type = c.type;
        EXPECT_EQ(schema->to_string(None), c.written);
        // Reads the expected text, not the node's output. The check above has already compared the
        // two, and this one shows that the format alone brings the type back.
        EXPECT_EQ(schema_test::parse(c.written, unique_source("host-type"))->value_type, c.type);
    }
}

// Integer limits beyond what a double holds are written as read, and still
// decide as read once parsed again.
TEST(SchemaSerialize, LargeIntegerLimitsKeepTheirDigits)
{
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold; it would
    // round to 9007199254740992. 9223372036854775807 is the largest signed 64-bit integer and
    // would round up to 2^63.
    const char* const text = R"({"type":"number","minimum":9007199254740993,"exclusiveMaximum":9223372036854775807})";
    const auto schema = schema_test::parse(text, unique_source("limits"));
    EXPECT_EQ(schema->to_string(None), text);
    const auto again = schema_test::parse(schema->to_string(None), unique_source("limits"));
    // One below the minimum. Had the limit been rounded to a double it would equal this value, and
    // the value would wrongly pass.
    Value below(static_cast<long long>(9007199254740992));
    EXPECT_EQ(again->validate(below, ValidationMode::None).value(), ErrorValue::RANGE_MISMATCH);
    // Limits a double holds are written as before.
    EXPECT_EQ(schema_test::parse(R"({"minimum": 2, "maximum": 2.5})")->to_string(None),
              R"({"minimum":2.0,"maximum":2.5})");
}

// When the schema is a function, the schema found at a sub path gets the function's keywords added
// as one more allOf member, because the call applies to the whole and not just to the property.
TEST(SchemaSerialize, SubPathToValueAddsTheFunctionCall)
{
    // Property "b" already is an allOf, so the call joins its list; "a" is a plain schema and has
    // to be wrapped in a new one.
    const auto function = schema_test::parse(
        R"({"type": "object", "function": true, "writeValue": {"type": "integer"},)"
        R"( "properties": {"a": {"type": "string"}, "b": {"allOf": [{"type": "string"}]}}})");
    const auto plain = schema_test::parse(R"({"type": "object", "properties": {"a": {"type": "string"}}})");
    // The function mark sits in an allOf member here, not on the node itself, and must be found
    // all the same. It has no writeValue, so the added member is just {"function":true}.
    const auto referring = schema_test::parse(
        R"({"allOf": [{"function": true}], "properties": {"a": {"type": "string"}}})");
    // What is left of the function for a sub path: its type and properties are gone, and only the
    // keywords of the call remain.
    const std::string call = R"({"function":true,"writeValue":{"type":"integer"}})";
    // A missing path gives the call alone for a function and an empty object for a plain schema,
    // while an empty path gives the whole schema. The rows hold raw pointers, so the shared
    // pointers above must outlive the loop.
    const struct {
        const JsonSchema* schema;
        const char* path;
        std::string expected;
    } cases[] = {
        {function.get(), "a", R"({"allOf":[{"type":"string"},)" + call + "]}"},
        {function.get(), "b", R"({"allOf":[{"type":"string"},)" + call + "]}"},
        {function.get(), "missing", call},
        {function.get(), "", serialise(*function, None)},
        {plain.get(), "a", R"({"type":"string"})"},
        {plain.get(), "missing", "{}"},
        {referring.get(), "a", R"({"allOf":[{"type":"string"},{"function":true}]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_encode(c.schema->sub_path_to_value(c.path, PositionModeFlags::None, None)), c.expected)
            << c.path;
}

TEST(SchemaSerialize, DeepestSchemaRoundTripsOnASmallStack)
{
    std::string text;
    // Opens max_json_depth - 1 objects, and the innermost "{}" adds the last level. With a depth
    // of 4 the text would be {"not":{"not":{"not":{}}}}.
    for (std::size_t i = 1; i < max_json_depth; ++i)
        text += R"({"not":)";
    text += "{}" + std::string(max_json_depth - 1, '}');
    // Declared outside the lambda so that the results can be compared after the small stack is
    // gone.
    std::string written;
    std::string rewritten;
    // Parsing and writing both go down one level per "not", so running them here shows that the
    // deepest accepted schema needs little stack per level.
    schema_test::on_small_stack([&] {
        const auto parsed = JsonSchema::from_string("test:deep-serialize", text, None, "");
        // A failed assertion leaves only the lambda. The strings not yet filled stay empty, so the
        // comparisons at the end fail too.
        ASSERT_TRUE(parsed.first) << parsed.second.text();
        written = parsed.first->to_string(None);
        const auto again = JsonSchema::from_string("test:deep-serialize", written, None, "");
        ASSERT_TRUE(again.first) << again.second.text();
        rewritten = again.first->to_string(None);
    });
    // The input is already in the compact form to_string writes, so the first output must equal
    // it, and so must the output of the second round.
    EXPECT_EQ(written, text);
    EXPECT_EQ(rewritten, text);
}
