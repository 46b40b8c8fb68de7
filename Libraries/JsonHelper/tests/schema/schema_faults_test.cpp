// Parse-time faults that a schema from configuration or files must not cause:
// lost combinators, unchecked counts, stale definitions, half-registered
// documents, silently shortened values, a changed caller text and a stack
// overflow on deep nesting.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "json/json_helper.h"
#include "json/schema_array.h"
#include "json/schema_object.h"
#include "json/schema_string.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::parse;
using schema_test::parse_failure;
using schema_test::on_small_stack;
using schema_test::unique_source;

// Feeds small schema texts to the parser and checks either the node it builds or the error and
// message of the refusal. Most tests run a table of rows through one loop, so a new case is
// usually just a new row. Definitions live in a registry reached through static functions of
// JsonSchema, with one version counter; tests that look at it take a fresh source name from
// unique_source, so entries of one case cannot answer for another. The last test builds its deep
// input with two local helpers, runs on a small stack and hands its results out to be checked
// afterwards.
TEST(SchemaFaults, AllThreeCombinatorsAreKept)
{
    // The lists have one, two and three members, so a list stored under the wrong name or
    // overwritten by another shows up as a wrong size.
    const auto node = parse(R"({"allOf": [{}], "anyOf": [{}, {}], "oneOf": [{}, {}, {}]})");
    ASSERT_EQ(node->combinators.size(), 3u);
    EXPECT_EQ(node->combinators.at("allOf").size(), 1u);
    EXPECT_EQ(node->combinators.at("anyOf").size(), 2u);
    EXPECT_EQ(node->combinators.at("oneOf").size(), 3u);
}

TEST(SchemaFaults, CountsAreIntegralAndInRange)
{
    // Ties the name written into the schema to the text expected after "Schema syntax error: " and
    // to a reader for the stored count.
    struct Keyword {
        const char* name;
        // Kept apart from the name because the messages differ in form: the two array keywords
        // expect "Invalid minItems" and "Invalid maxItems", the other four just the keyword.
        const char* detail;
        std::function<std::optional<uint32_t>(const JsonSchema&)> read;
    };
    // The cast is unchecked. It relies on the parser choosing the string family from the keyword
    // alone, as the schemas here have no "type"; pairing a keyword with the wrong family reader
    // would be undefined behaviour.
    auto string_family = [](const JsonSchema& node) -> const JsonSchemaString& {
        return static_cast<const JsonSchemaString&>(*node.type_family);
    };
    auto array_family = [](const JsonSchema& node) -> const JsonSchemaArray& {
        return static_cast<const JsonSchemaArray&>(*node.type_family);
    };
    auto object_family = [](const JsonSchema& node) -> const JsonSchemaObject& {
        return static_cast<const JsonSchemaObject&>(*node.type_family);
    };
    // The readers capture the three family lambdas by reference, so those must stay in scope as
    // long as this table is used.
    const Keyword keywords[] = {
        {"minLength", "minLength", [&](const JsonSchema& n) { return string_family(n).minLength; }},
        {"maxLength", "maxLength", [&](const JsonSchema& n) { return string_family(n).maxLength; }},
        {"minItems", "Invalid minItems", [&](const JsonSchema& n) { return array_family(n).min_items; }},
        {"maxItems", "Invalid maxItems", [&](const JsonSchema& n) { return array_family(n).max_items; }},
        {"minProperties", "minProperties", [&](const JsonSchema& n) { return object_family(n).min_properties; }},
        {"maxProperties", "maxProperties", [&](const JsonSchema& n) { return object_family(n).max_properties; }},
    };
    // The rows sit on the edges of uint32_t: 4294967295 is the greatest value it holds, 4294967296
    // is one too many. 2.0 counts as the integer 2, while -0.5 must be refused and not cut to 0.
    const struct {
        const char* json;
        std::optional<uint32_t> count;  // empty: SYNTAX naming the keyword
    } values[] = {
        {"0", 0u},     {"2", 2u},       {"2.0", 2u},     {"4294967295", 4294967295u},
        {"-1", {}},    {"1.5", {}},     {"1e10", {}},    {"4294967296", {}},
        {"-0.5", {}},  {"\"2\"", {}},   {"null", {}},    {"true", {}},
    };
    // Six keywords by twelve values give 72 schemas such as {"minLength": 2.0}; four values are
    // read back and eight must fail.
    for (const auto& keyword : keywords) {
        for (const auto& value : values) {
            const std::string text = std::string("{\"") + keyword.name + "\": " + value.json + "}";
            if (value.count) {
                // The parsed node is a temporary that lives until the end of this statement. That
                // is long enough because the reader returns the count by value, not a reference
                // into the node.
                EXPECT_EQ(keyword.read(*parse(text)), value.count) << text;
                continue;
            }
            const auto failure = parse_failure(text);
            EXPECT_EQ(failure.error, ErrorValue::SYNTAX) << text;
            EXPECT_EQ(failure.message, std::string("Schema syntax error: ") + keyword.detail) << text;
        }
    }
}

TEST(SchemaFaults, FormatKeywordsMustBeTexts)
{
    for (const char* keyword : {"format", "formatMinimum", "formatMaximum"}) {
        // One value of each other JSON kind but the booleans. The array holds a valid format name
        // and is still refused, and null is not treated as a missing keyword.
        for (const char* value : {"5", "{}", "[\"date-time\"]", "null"}) {
            const std::string text = std::string("{\"") + keyword + "\": " + value + "}";
            const auto failure = parse_failure(text);
            EXPECT_EQ(failure.error, ErrorValue::SYNTAX) << text;
            EXPECT_EQ(failure.message, std::string("Schema syntax error: ") + keyword) << text;
        }
    }
    // A "format" of another kind does not choose a value type beside a valid keyword.
    EXPECT_EQ(parse_failure(R"({"maxLength": 1, "format": 10})").message, "Schema syntax error: format");
}

// The bounds of the time formats convert when the schema is read, as the
// checks and the random draws convert them; other formats leave them unread.
TEST(SchemaFaults, TimeFormatBoundsMustConvert)
{
    // A row with two bounds has a valid minimum, so its message must name the maximum. The row
    // with a date-time text under "timespan" shows that a bound is read by its own format, not by
    // whichever one fits.
    const struct {
        const char* schema;
        const char* refused;  // the keyword named; null when the schema is read
    } rows[] = {
        {R"({"format": "date-time", "formatMinimum": "x"})", "formatMinimum"},
        {R"({"format": "date-time", "formatMaximum": "2020-13-01T00:00:00Z"})", "formatMaximum"},
        {R"({"format": "timespan", "formatMinimum": "PT1S", "formatMaximum": "1 hour"})", "formatMaximum"},
        {R"({"format": "timespan", "formatMinimum": "2020-01-01T00:00:00Z"})", "formatMinimum"},
        {R"({"format": "date-time", "formatMinimum": "2020-01-01T00:00:00Z"})", nullptr},
        // Every RFC 3339 offset; the host's other forms of a time stay readable.
        {R"({"format": "date-time", "formatMinimum": "2020-01-01T00:00:00+15:00"})", nullptr},
        {R"({"format": "date-time", "formatMaximum": "2020-01-01T00:00:00-23:59"})", nullptr},
        {R"({"format": "date-time", "formatMaximum": "2020-01-01"})", nullptr},
        {R"({"format": "date-time", "formatMaximum": "2020-01-01T00:00:00+24:00"})", "formatMaximum"},
        {R"({"format": "timespan", "formatMaximum": "PT1H"})", nullptr},
        {R"({"format": "email", "formatMinimum": "x"})", nullptr},
        {R"({"formatMaximum": "x"})", nullptr},
    };
    for (const auto& row : rows) {
        // parse_failure also serves the rows that must be read: it then gives SUCCESS, so accepted
        // and refused rows share one call.
        const auto failure = parse_failure(row.schema, unique_source("bounds"));
        if (!row.refused) {
            EXPECT_EQ(failure.error, ErrorValue::SUCCESS) << row.schema << ": " << failure.message;
            continue;
        }
        EXPECT_EQ(failure.error, ErrorValue::SYNTAX) << row.schema;
        EXPECT_EQ(failure.message, std::string("Schema syntax error: ") + row.refused) << row.schema;
    }
}

// Two texts of one definition that differ only in a member that changes what
// the schema accepts or how values are converted: re-parsing the second text
// must replace the stored definition.
TEST(SchemaFaults, RegistryReplacesADefinitionWhoseRuleChanged)
{
    const struct {
        const char* before;
        const char* after;
    } pairs[] = {
        {R"({"type": "string", "pattern": "^a"})", R"({"type": "string", "pattern": "^b"})"},
        {R"({"format": "date-time", "formatMinimum": "2020-01-01T00:00:00Z"})",
         R"({"format": "date-time", "formatMinimum": "2021-01-01T00:00:00Z"})"},
        {R"({"format": "date-time", "formatMaximum": "2020-01-01T00:00:00Z"})",
         R"({"format": "date-time", "formatMaximum": "2021-01-01T00:00:00Z"})"},
        {R"({"convert": "toInt"})", R"({"convert": "toString"})"},
        {R"({"type": ["string", "null"]})", R"({"type": ["string", "integer"]})"},
        {R"({"writeValue": {"type": "string"}})", R"({"writeValue": {"type": "integer"}})"},
        {R"({"contentMediaType": "application/json"})", R"({"contentMediaType": "text/plain"})"},
        {R"({"contentEncoding": "base64"})", R"({"contentEncoding": "7bit"})"},
    };
    for (const auto& pair : pairs) {
        const std::string source = unique_source("changed");
        // Wraps the text as definition "d", so both texts of a pair compete for the same entry of
        // the same source.
        const auto document = [](const char* definition) {
            return std::string(R"({"definitions": {"d": )") + definition + "}}";
        };
        parse(document(pair.before), source);
        const auto before = JsonSchema::get_definition(source, "d");
        // Taken after the first parse, so that the registration of "d" itself is already counted
        // and only later changes move the number.
        const int32_t version = JsonSchema::definition_version();
        // Parsing the identical text again must leave the version alone. Without this step, a
        // registry that replaced its entry on every parse would pass the checks that follow.
        parse(document(pair.before), source);
        EXPECT_EQ(JsonSchema::definition_version(), version) << pair.before;
        parse(document(pair.after), source);
        // Exactly one step, since one definition is replaced; the lookup below then confirms that
        // the stored object is a different one.
        EXPECT_EQ(JsonSchema::definition_version(), version + 1) << pair.after;
        EXPECT_NE(JsonSchema::get_definition(source, "d"), before) << pair.after;
        JsonSchema::clear_definitions(source.c_str());
    }

    // Children that are compared by identity: "propertyNames" and "contains".
    const auto object = parse(R"({"propertyNames": {"maxLength": 2}})");
    // A copy of the family still refers to the same child schema, so it compares equal at first.
    // Putting in a child parsed separately from the same text makes it unequal, which shows that
    // identity decides and not content.
    JsonSchemaObject names = static_cast<const JsonSchemaObject&>(*object->type_family);
    EXPECT_TRUE(names.compare(object->type_family.get()));
    names.property_names = parse(R"({"maxLength": 2})");
    EXPECT_FALSE(names.compare(object->type_family.get()));
    const auto array = parse(R"({"contains": {"type": "string"}})");
    JsonSchemaArray contains = static_cast<const JsonSchemaArray&>(*array->type_family);
    EXPECT_TRUE(contains.compare(array->type_family.get()));
    // The new child has the same text as the old one, so only its being another object can make
    // the comparison fail.
    contains.contains.schema = parse(R"({"type": "string"})");
    EXPECT_FALSE(contains.compare(array->type_family.get()));
}

TEST(SchemaFaults, AFailedParseRegistersNoDefinition)
{
    // The fault sits in a different place from row to row: a later keyword of the root, a property
    // with definitions of its own, the root after such a property, a definition name with a slash,
    // and a sibling definition.
    const char* failing[] = {
        R"({"definitions": {"a": {"type": "string"}}, "enum": 5})",
        R"({"definitions": {"a": {}}, "properties": {"p": {"definitions": {"b": {}}, "minLength": -1}}})",
        R"({"properties": {"p": {"definitions": {"a": {}}}}, "minProperties": "x"})",
        R"({"definitions": {"a": {}, "x/y": {}}})",
        R"({"definitions": {"a": {"definitions": {"b": {}}}, "c": {"type": 5}}})",
    };
    for (const char* text : failing) {
        const std::string source = unique_source("failed");
        // Read before the parse, so that a definition registered and then taken back would also
        // show if it moved the counter.
        const int32_t version = JsonSchema::definition_version();
        EXPECT_NE(parse_failure(text, source).error, ErrorValue::SUCCESS) << text;
        EXPECT_EQ(JsonSchema::definition_version(), version) << text;
        EXPECT_FALSE(JsonSchema::get_definition(source, "a")) << text;
        EXPECT_FALSE(JsonSchema::get_definition(source, "b")) << text;
        EXPECT_FALSE(JsonSchema::get_definition(source, "a/definitions/b")) << text;
    }
    // The same definitions register once the document parses, nested ones included.
    const std::string source = unique_source("failed");
    // Nested definitions are found by path: "b" inside "a" is stored as "a/definitions/b".
    parse(R"({"definitions": {"a": {"definitions": {"b": {}}}}, "properties": {"p": {"definitions": {"c": {}}}}})",
          source);
    EXPECT_TRUE(JsonSchema::get_definition(source, "a"));
    EXPECT_TRUE(JsonSchema::get_definition(source, "a/definitions/b"));
    const auto registered = JsonSchema::get_definition(source, "properties/pc");  // first "/definitions/" removed
    ASSERT_TRUE(registered);
    // The name stays the key in its own "definitions" object, although the lookup used the longer
    // path.
    EXPECT_EQ(registered->name, "c");
    JsonSchema::clear_definitions(source.c_str());
}

TEST(SchemaFaults, RefusedValuesFailNamingTheirKeyword)
{
    // The refused names are "a::b", "x[1]", the empty name and "a:". The second row puts its name
    // one level down, so checking only the outer members would not be enough.
    const struct {
        const char* text;
        const char* keyword;
    } cases[] = {
        {R"({"default": {"a::b": 1}})", "default"},
        {R"({"type": "object", "default": {"ok": {"x[1]": 1}}})", "default"},
        {R"({"default": {"": 1}})", "default"},
        {R"({"comment": {"a:": 1}})", "comment"},
    };
    for (const auto& c : cases) {
        const auto failure = parse_failure(c.text);
        EXPECT_EQ(failure.error, ErrorValue::SYNTAX) << c.text;
        // Only the presence of the keyword is required, so the rest of the message may change
        // without breaking this test.
        EXPECT_NE(failure.message.find(c.keyword), std::string::npos) << c.text << ": " << failure.message;
    }
    // Member names are not checked inside "attributes".
    EXPECT_EQ(parse(R"({"attributes": {"a::b": 1}})")->fields.at("attributes").size(), 1u);
}

// The values of "const", "enum" and "examples" are only compared or shown:
// any member name a JSON object may have is taken, and matched.
TEST(SchemaFaults, ComparedValuesTakeAnyMemberName)
{
    // The matching "const" row gives its members in reverse order, so order must not count. In the
    // last row the value 1 is not among the examples and still passes, because "examples"
    // restricts nothing.
    const struct {
        const char* schema;
        const char* value;
        ErrorValue error;
    } cases[] = {
        {R"({"enum": [1, {"": 2}]})", R"({"": 2})", ErrorValue::SUCCESS},
        {R"({"enum": [1, {"": 2}]})", R"({"": 3})", ErrorValue::ENUM_VALUE_MISMATCH},
        {R"({"const": {"]": 1, "a::b": [{"[": 2}]}})", R"({"a::b": [{"[": 2}], "]": 1})", ErrorValue::SUCCESS},
        {R"({"const": {"]": 1}})", R"({"]": 2})", ErrorValue::RANGE_MISMATCH},
        {R"({"examples": [{"a:": 1, "": 2}]})", "1", ErrorValue::SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.schema) + " with " + c.value);
        const auto node = parse(c.schema);
        Value value;
        std::string text = c.value;
        ASSERT_TRUE(json_decode(text, value, "").success());
        EXPECT_EQ(node->validate(value, ValidationMode::None).value(), c.error);
    }
}

TEST(SchemaFaults, TheCallersTextIsNotChanged)
{
    const std::string text = R"({"description": "A\u0041\n", "properties": {"\u0062": {}}})";
    const std::string copy = text;
    const auto node = parse(text);
    EXPECT_EQ(text, copy);
    // Shows that the escapes were really decoded, so the text did not stay unchanged merely
    // because nothing was done with it.
    EXPECT_EQ(node->fields.at("description"), Value("AA\n"));
}

namespace {

// {"not": {"not": ... {}}} with `depth` schema levels.
void nest_not(rapidjson::Document& document, std::size_t depth)
{
    // Discards what the document held before, which lets the caller build a second nesting in the
    // same document.
    document.SetObject();
    rapidjson::Value* level = &document;
    // Starts at 1 because the root object is already the first level: depth 3 adds two members and
    // gives {"not": {"not": {}}}.
    for (std::size_t i = 1; i < depth; ++i) {
        level->AddMember("not", rapidjson::Value(rapidjson::kObjectType), document.GetAllocator());
        level = &(*level)["not"];
    }
}

// Builds from the innermost level outwards and moves the value into its new parent, so the growing
// nest is not copied at each step.
Value nested_value(std::size_t depth)
{
    Value value(ValueType::Struct);
    for (std::size_t i = 1; i < depth; ++i) {
        Value outer(ValueType::Struct);
        outer.insert("not", std::move(value));
        value = std::move(outer);
    }
    return value;
}

}  // namespace

TEST(SchemaFaults, DeepSchemasFailWithSyntaxOnASmallStack)
{
    // Empty until the matching step has run. An empty optional equals no error value, so a step
    // that is skipped fails its check below.
    std::optional<ErrorValue> from_document;
    std::optional<ErrorValue> from_value;
    std::optional<ErrorValue> from_text;
    std::optional<ErrorValue> within_bound;
    // Deeper than the bound, not deeper than a host value may be (its
    // destructor recurses).
    const std::size_t too_deep = max_json_depth + 100;
    on_small_stack([&] {
        rapidjson::Document document;
        nest_not(document, too_deep);
        auto node = JsonSchema::new_instance().first;
        // init reports a fault by throwing, while from_value and from_string return it as the
        // second part of a pair, hence the two ways of collecting the error.
        try {
            node->init("test:deep", "", document, SerializationFlags::None);
            from_document = ErrorValue::SUCCESS;
        } catch (const general_exception& e) {
            from_document = e.error;
        }
        from_value = JsonSchema::from_value("test:deep", nested_value(too_deep), SerializationFlags::None, "")
                         .second.value();
        std::string text;
        // With three levels this writes two openings, then "{}" and two closing braces, the same
        // shape that nest_not builds.
        for (std::size_t i = 1; i < too_deep; ++i)
            text += "{\"not\":";
        text += "{}" + std::string(too_deep - 1, '}');
        from_text = JsonSchema::from_string("test:deep", text, SerializationFlags::None, "").second.value();

        // Exactly at the bound the schema must still be read, on the same small stack. This fails
        // both when the limit is one too strict and when the permitted depth needs more stack than
        // there is.
        nest_not(document, max_json_depth);
        try {
            // A new node, because the init of the earlier one was expected to fail partway.
            node = JsonSchema::new_instance().first;
            node->init("test:deep", "", document, SerializationFlags::None);
            within_bound = ErrorValue::SUCCESS;
        } catch (const general_exception& e) {
            within_bound = e.error;
        }
    });
    EXPECT_EQ(from_document, ErrorValue::SYNTAX);
    EXPECT_EQ(from_value, ErrorValue::SYNTAX);
    EXPECT_EQ(from_text, ErrorValue::SYNTAX);
    EXPECT_EQ(within_bound, ErrorValue::SUCCESS);
}
