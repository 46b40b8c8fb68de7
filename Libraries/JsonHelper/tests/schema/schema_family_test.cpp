// Validation and correction by the object, array and string families: one
// table per family of schema, value, mode, expected error and the value
// afterwards, plus the cases that need more than a row.

#include <gtest/gtest.h>

#include <string>

#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::decode;
using schema_test::unique_source;
using namespace schema_test::modes;

namespace {

// Gives both sides of a comparison the same compact form. Member order is kept as it stands, so
// the expected texts in the tables must list members in the order the validation leaves them.
std::string encode(const Value& value)
{
    std::string text;
    json_encode(value, text, JsonFormat::Compact);
    return text;
}

// One validation case, shared by the three family tables and carried out by run().
struct Row {
    const char* schema;
    const char* value;
    ValidationMode mode;
    ErrorValue error;
    // The value is compared after failures too, so a row without this text also states that a
    // failed validation changed nothing.
    const char* after = nullptr;  // the value afterwards; null: unchanged
};

// Parses the schema, validates the decoded value in the row's mode, then compares the error and
// the value left behind. The expectations do not abort, so after a mismatch the value is still
// compared and the definitions are still cleared.
void run(const Row& row)
{
    // The name is kept in a variable because the same one is needed at the end to clear the
    // definitions registered under it.
    const std::string source = unique_source("family");
    SCOPED_TRACE(std::string(row.schema) + " with " + row.value);
    const auto node = schema_test::parse(row.schema, source);
    Value value = decode(row.value);
    // In a correcting mode validate() edits this value in place, which is why the expected state
    // is decoded again from the row's text.
    const ResultPair result = node->validate(value, row.mode);
    EXPECT_EQ(result.value(), row.error) << result.text();
    // Compared as text: the type step relabels structs as maps for map schemas.
    EXPECT_EQ(encode(value), encode(decode(row.after ? row.after : row.value)));
    JsonSchema::clear_definitions(source.c_str());
}

// The modes combine. For a missing "a" with default 7, correct adds the member, correct with
// allow_missing succeeds and leaves it out, and correct with trial reports REQUIRED_FIELD and
// leaves the value alone. Rejected additional members give UNEXPECTED_FIELD when only checking;
// when correcting, {"b": 2, "a": 1, "c": 3} shrinks to {"a": 1}. A dependency applies only if its
// member is present: with "a" given, "z" is required, with only "b" it is not.
const Row object_rows[] = {
    // Required members: missing fails, unless allowed; correcting fills them
    // from the governing schema's default, or fails when none governs.
    {R"({"required": ["a"]})", R"({"b": 1})", check_only, ErrorValue::REQUIRED_FIELD},
    {R"({"required": ["a"]})", R"({"b": 1})", allow_missing, ErrorValue::SUCCESS},
    {R"({"required": ["a"], "properties": {"a": {"type": "integer", "default": 7}}})", R"({"b": 1})", correct,
     ErrorValue::SUCCESS, R"({"b": 1, "a": 7})"},
    {R"({"required": ["a"]})", R"({"b": 1})", correct, ErrorValue::REQUIRED_FIELD},
    {R"({"required": ["a"], "properties": {"a": {"default": 7}}})", R"({"b": 1})", correct | allow_missing,
     ErrorValue::SUCCESS},
    {R"({"required": ["a"], "properties": {"a": {"default": 7}}})", R"({"b": 1})", correct | trial,
     ErrorValue::REQUIRED_FIELD},
    // Additional members: false rejects or removes them, true and a schema
    // accept what the schema accepts; a null schema takes null members only
    // (removing the others when correcting).
    {R"({"properties": {"a": {}}, "additionalProperties": false})", R"({"a": 1, "b": 2})", check_only,
     ErrorValue::UNEXPECTED_FIELD},
    {R"({"properties": {"a": {}}, "additionalProperties": false})", R"({"b": 2, "a": 1, "c": 3})", correct,
     ErrorValue::SUCCESS, R"({"a": 1})"},
    {R"({"additionalProperties": true})", R"({"b": 2})", check_only, ErrorValue::SUCCESS},
    {R"({"additionalProperties": {"type": "integer"}})", R"({"b": "x"})", check_only, ErrorValue::TYPE_MISMATCH},
    {R"({"additionalProperties": {"type": "integer"}})", R"({"b": 2})", check_only, ErrorValue::SUCCESS},
    {R"({"additionalProperties": {"type": "null"}})", R"({"b": null})", check_only, ErrorValue::SUCCESS},
    {R"({"additionalProperties": {"type": "null"}})", R"({"b": null, "c": 1})", check_only,
     ErrorValue::UNEXPECTED_FIELD},
    {R"({"additionalProperties": {"type": "null"}})", R"({"b": null, "c": 1})", correct, ErrorValue::SUCCESS,
     R"({"b": null})"},
    // Pattern properties: matched anywhere in the name; names that match no
    // pattern are still additional.
    {R"({"patternProperties": {"b": {"type": "integer"}}})", R"({"abc": "x"})", check_only,
     ErrorValue::TYPE_MISMATCH},
    {R"({"patternProperties": {"^b": {"type": "integer"}}})", R"({"abc": "x"})", check_only, ErrorValue::SUCCESS},
    {R"({"patternProperties": {"^v": {}}, "additionalProperties": false})", R"({"v1": 1, "w": 2})", check_only,
     ErrorValue::UNEXPECTED_FIELD},
    {R"({"patternProperties": {"^v": {}}, "additionalProperties": false})", R"({"v1": 1})", check_only,
     ErrorValue::SUCCESS},
    {R"({"patternProperties": {"(": {}}})", R"({"a": 1})", check_only, ErrorValue::SCHEMA},
    // Counts (maximum before minimum), dependencies.
    {R"({"minProperties": 2})", R"({"a": 1})", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"maxProperties": 1})", R"({"a": 1, "b": 2})", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"dependencies": {"a": "b"}})", R"({"a": 1})", check_only, ErrorValue::REQUIRED_FIELD},
    {R"({"dependencies": {"a": ["b", "c"]}})", R"({"a": 1, "b": 2})", check_only, ErrorValue::REQUIRED_FIELD},
    {R"({"dependencies": {"a": {"required": ["z"]}}})", R"({"a": 1})", check_only, ErrorValue::REQUIRED_FIELD},
    {R"({"dependencies": {"a": {"required": ["z"]}}})", R"({"b": 1})", check_only, ErrorValue::SUCCESS},
    // Members that must be accessed directly.
    {R"({"properties": {"a": {"allowImplicitAccess": false}}})", R"({"a": 1})", check_only,
     ErrorValue::UNEXPECTED_FIELD},
    {R"({"properties": {"a": {"function": true}}})", R"({"a": null})", check_only, ErrorValue::UNEXPECTED_FIELD},
    {R"({"properties": {"a": {"function": true, "allowImplicitAccess": true}}})", R"({"a": null})", check_only,
     ErrorValue::SUCCESS},
};

TEST(SchemaFamilies, ObjectTable)
{
    for (const Row& row : object_rows)
        run(row);
}

// Shows where node() finds the schema of a member: "a" among the properties, "px" through the
// pattern "^p", and "other" through the additional members.
TEST(SchemaFamilies, ObjectNodeAccess)
{
    const auto node = schema_test::parse(
        R"({"properties": {"a": {"type": "integer"}}, "patternProperties": {"^p": {"type": "string"}},
            "additionalProperties": true})",
        unique_source("node"));
    EXPECT_EQ(node->node("a", nullptr)->type(DepthOptions::Full, node), ValueType::Int);
    EXPECT_EQ(node->node("px", nullptr)->type(DepthOptions::Full, node), ValueType::String);
    // A plain true for "additionalProperties" still yields a node, so callers get something to
    // validate an undeclared member with.
    ASSERT_TRUE(node->node("other", nullptr));
    std::vector<JsonSchemaConstPtr> children;
    SchemaRecursionCheck check;
    node->nodes(children, check);
    // Listing the children is narrower than looking one up: the schema has a property, a pattern
    // and an additional rule, yet only one child is expected.
    EXPECT_EQ(children.size(), 1u);
}

// With a list of item schemas the position decides: in [1, "x", null] the third element has no
// schema and passes, as "additionalItems" is absent. When that is false, the surplus element is a
// RANGE_MISMATCH and not an UNEXPECTED_FIELD. Correcting turns 2.0 into 2 for an integer item, but
// under "contains" the 3 is not raised to the minimum of 5. For uniqueness a null member counts,
// so {"a": 1} and {"a": 1, "b": null} differ.
const Row array_rows[] = {
    // Counts; "minItems" may be ignored.
    {R"({"minItems": 2})", "[1]", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"minItems": 2})", "[1]", ValidationMode::IgnoreMinItems, ErrorValue::SUCCESS},
    {R"({"maxItems": 1})", "[1, 2]", check_only, ErrorValue::RANGE_MISMATCH},
    // One item schema for all, or a list by position with additional items.
    {R"({"items": {"type": "integer"}})", R"([1, "x"])", check_only, ErrorValue::TYPE_MISMATCH},
    {R"({"items": {"type": "integer"}})", "[1, 2.0]", correct, ErrorValue::SUCCESS, "[1, 2]"},
    {R"({"items": [{"type": "integer"}, {"type": "string"}]})", R"([1, "x", null])", check_only,
     ErrorValue::SUCCESS},
    {R"({"items": [{"type": "integer"}, {"type": "string"}]})", R"(["x"])", check_only, ErrorValue::TYPE_MISMATCH},
    {R"({"items": [{}], "additionalItems": false})", "[1, 2]", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"items": [{}], "additionalItems": {"type": "string"}})", "[1, 2]", check_only, ErrorValue::TYPE_MISMATCH},
    {R"({"items": {"allowImplicitAccess": false}})", "[1]", check_only, ErrorValue::UNEXPECTED_FIELD},
    // "contains": some element must match; trying it never corrects one.
    {R"({"contains": {"type": "string"}})", "[1, 2]", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"contains": {"type": "string"}})", R"([1, "x"])", check_only, ErrorValue::SUCCESS},
    {R"({"contains": {"type": "integer", "minimum": 5}})", "[3]", correct, ErrorValue::RANGE_MISMATCH, "[3]"},
    {R"({"contains": {"required": ["a"], "properties": {"a": {"default": 1}}}})", R"([{"b": 2}])", correct,
     ErrorValue::RANGE_MISMATCH, R"([{"b": 2}])"},
    // Unique elements; texts whose hashes collide are still different.
    {R"({"uniqueItems": true})", R"([1, 2, 1])", check_only, ErrorValue::UNIQUE},
    {R"({"uniqueItems": true})", R"([{"a": 1}, {"a": 1}])", check_only, ErrorValue::UNIQUE},
    {R"({"uniqueItems": true})", R"(["Az", "B\u0015"])", check_only, ErrorValue::SUCCESS},
    // Objects with the same members in another order are the same element.
    {R"({"uniqueItems": true})", R"([{"a": 1, "b": 2}, {"b": 2, "a": 1}])", check_only, ErrorValue::UNIQUE},
    {R"({"uniqueItems": true})", R"([[{"a": 1, "b": [{"x": 1, "y": 2}]}], [{"b": [{"y": 2, "x": 1}], "a": 1}]])",
     check_only, ErrorValue::UNIQUE},
    {R"({"uniqueItems": true})", R"([{"a": 1, "b": 2}, {"b": 1, "a": 2}])", check_only, ErrorValue::SUCCESS},
    {R"({"uniqueItems": true})", R"([{"a": 1}, {"a": 1, "b": null}])", check_only, ErrorValue::SUCCESS},
};

TEST(SchemaFamilies, ArrayTable)
{
    for (const Row& row : array_rows)
        run(row);
}

// Elements can be looked up by number or by text: "0" is read as the index 0, while "x" is no
// index and gives no node.
TEST(SchemaFamilies, ArrayNodeAccess)
{
    const auto list = schema_test::parse(R"({"items": [{"type": "integer"}, {"type": "string"}]})",
                                         unique_source("node"));
    EXPECT_EQ(list->node(1, nullptr)->type(DepthOptions::Full, list), ValueType::String);
    EXPECT_EQ(list->node("0", nullptr)->type(DepthOptions::Full, list), ValueType::Int);
    // The list covers only positions 0 and 1 and there is no "additionalItems", so position 2 has
    // no schema.
    EXPECT_FALSE(list->node(2, nullptr));
    EXPECT_FALSE(list->node("x", nullptr));
    const auto one = schema_test::parse(R"({"items": {"type": "integer"}})", unique_source("node"));
    // A single item schema applies to every position, so any index finds it.
    EXPECT_EQ(one->node(7, nullptr)->type(DepthOptions::Full, one), ValueType::Int);
}

// Two é are four bytes in UTF-8 but two code points, so they fit a "maxLength" of 2. The minimum
// 2020-01-01T00:00:00+15:00 equals 2019-12-31T09:00:00Z: that very instant passes, as limits are
// inclusive, and one second earlier fails. The leap second 1998-12-31T23:59:60Z counts as
// 1999-01-01T00:00:00Z, so midnight passes and a tenth of a second later does not. A bad format
// text gives REGEX or FORMAT depending on the format, "ipv6" and "filename" being the ones that
// give FORMAT.
const Row string_rows[] = {
    // Lengths count code points, not bytes.
    {R"({"maxLength": 2})", R"("\u00e9\u00e9")", check_only, ErrorValue::SUCCESS},
    {R"({"maxLength": 1})", R"("\u00e9\u00e9")", check_only, ErrorValue::STRING_LENGTH_MISMATCH},
    {R"({"minLength": 3})", R"("ab")", check_only, ErrorValue::STRING_LENGTH_MISMATCH},
    {R"({"propertyNames": {"maxLength": 2}})", R"({"abc": 1})", check_only, ErrorValue::STRING_LENGTH_MISMATCH},
    // ECMAScript anchors and dot: no line-wise matching, no dot over a line feed.
    {R"({"pattern": "^b$"})", R"("a\nb")", check_only, ErrorValue::REGEX},
    {R"({"pattern": "a.b"})", R"("a\nb")", check_only, ErrorValue::REGEX},
    {R"({"pattern": "a.b"})", R"("xa-by")", check_only, ErrorValue::SUCCESS},
    {R"({"pattern": "("})", R"("a")", check_only, ErrorValue::REGEX},
    // A format's expression and the pattern both apply; "email" is anchored.
    {R"({"format": "email", "pattern": "^a"})", R"("b@c.de")", check_only, ErrorValue::REGEX},
    {R"({"format": "email", "pattern": "^a"})", R"("a@c.de")", check_only, ErrorValue::SUCCESS},
    {R"({"format": "email"})", R"("see a@c.de here")", check_only, ErrorValue::REGEX},
    // Every format the system defines.
    {R"({"format": "ipv4"})", R"("10.0.0.1")", check_only, ErrorValue::SUCCESS},
    {R"({"format": "ipv4"})", R"("10.0.0.256")", check_only, ErrorValue::REGEX},
    {R"({"format": "ipv6"})", R"("::1")", check_only, ErrorValue::SUCCESS},
    {R"({"format": "ipv6"})", R"("10.0.0.1")", check_only, ErrorValue::FORMAT},
    {R"({"format": "ipv6"})", R"("::g")", check_only, ErrorValue::FORMAT},
    {R"({"format": "ipv6"})", R"("fe80::1%eth0")", check_only, ErrorValue::FORMAT},
    {R"({"format": "ipv6"})", R"("fe80::1%1")", check_only, ErrorValue::FORMAT},
    {R"({"format": "hostname"})", R"("a-b.example")", check_only, ErrorValue::SUCCESS},
    {R"({"format": "hostname"})", R"("-a.example")", check_only, ErrorValue::REGEX},
    {R"({"format": "uri"})", R"("http://x/y")", check_only, ErrorValue::SUCCESS},
    {R"({"format": "uri"})", R"("no uri")", check_only, ErrorValue::REGEX},
    {R"({"format": "json-pointer"})", R"("/a~1b/0")", check_only, ErrorValue::SUCCESS},
    {R"({"format": "json-pointer"})", R"("/a~2")", check_only, ErrorValue::REGEX},
    {R"({"format": "regex"})", R"("^a+$")", check_only, ErrorValue::SUCCESS},
    {R"({"format": "regex"})", R"("(")", check_only, ErrorValue::REGEX},
    {R"({"format": "filename"})", R"("dir\\file.txt")", check_only, ErrorValue::SUCCESS},
#ifdef _WIN32
    {R"({"format": "filename"})", R"("dir/a<b")", check_only, ErrorValue::FORMAT},
#else
    {R"({"format": "filename"})", R"("~/file.txt")", check_only, ErrorValue::FORMAT},
#endif
    {R"({"format": "qbusnetid"})", R"("1.2.3.4.5.6")", check_only, ErrorValue::SUCCESS},
    {R"({"format": "qbusnetid"})", R"("1.2.3.4")", check_only, ErrorValue::REGEX},
    {R"({"format": "date-time", "formatMinimum": "2020-01-01T00:00:00Z"})", R"("2019-06-01T00:00:00Z")",
     check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"format": "date-time", "formatMinimum": "2020-01-01T00:00:00+15:00"})", R"("2019-12-31T09:00:00Z")",
     check_only, ErrorValue::SUCCESS},
    {R"({"format": "date-time", "formatMinimum": "2020-01-01T00:00:00+15:00"})", R"("2019-12-31T08:59:59Z")",
     check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"format": "date-time", "formatMaximum": "1998-12-31T23:59:60Z"})", R"("1999-01-01T00:00:00Z")",
     check_only, ErrorValue::SUCCESS},
    {R"({"format": "date-time", "formatMaximum": "1998-12-31T23:59:60Z"})", R"("1999-01-01T00:00:00.1Z")",
     check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"format": "timespan", "formatMaximum": "PT1H"})", R"("PT2H")", check_only, ErrorValue::RANGE_MISMATCH},
    // Texts that travel as other types are checked before they convert.
    {R"({"format": "base64"})", R"("not base64!")", check_only, ErrorValue::REGEX},
    {R"({"format": "int64"})", R"("AAAA")", check_only, ErrorValue::REGEX},
};

// One "filename" row depends on the platform: Windows must reject a name with "<", other systems
// the text "~/file.txt".
TEST(SchemaFamilies, StringTable)
{
    for (const Row& row : string_rows)
        run(row);
}

// Client texts of any length against the expressions give a result or the
// named error, never a crash or a hang; so does a pathological expression.
TEST(SchemaFamilies, ExpressionsOnLongAndHostileTexts)
{
    // Long enough to expose matching that recurses once per character, which could exhaust the
    // stack.
    const std::string long_text(100000, 'a');
    // In the last two rows the final "b" keeps "(a+)+$" from matching, and a backtracking matcher
    // could split the 40 letters before it into groups in 2^39 ways before giving up. The same
    // expression is reported as REGEX under "pattern" but as SCHEMA under "patternProperties".
    const struct {
        const char* schema;
        // Owned text, unlike in Row: these values are concatenated at run time, and a plain
        // pointer would outlive the temporary it points into.
        std::string value;
        ErrorValue error;
    } cases[] = {
        {R"({"pattern": "^a*$"})", "\"" + long_text + "\"", ErrorValue::SUCCESS},
        {R"({"format": "uri"})", "\"" + long_text + "\"", ErrorValue::REGEX},
        {R"({"format": "email"})", "\"" + long_text + "\"", ErrorValue::REGEX},
        {R"({"format": "hostname"})", "\"" + long_text + "\"", ErrorValue::REGEX},
        {R"({"patternProperties": {"^a+$": {"type": "integer"}}})", "{\"" + long_text + "\": \"x\"}",
         ErrorValue::TYPE_MISMATCH},
        {R"({"pattern": "(a+)+$"})", "\"" + std::string(40, 'a') + "b\"", ErrorValue::REGEX},
        {R"({"patternProperties": {"(a+)+$": {}}})", "{\"" + std::string(40, 'a') + "b\": 1}", ErrorValue::SCHEMA},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.schema);
        const std::string source = unique_source("hostile");
        const auto node = schema_test::parse(entry.schema, source);
        Value value = decode(entry.value);
        // Only the error is compared here; the mode corrects nothing, and the result text is left
        // out of the failure output.
        EXPECT_EQ(node->validate(value, check_only).value(), entry.error);
        // Runs for every case, since the expectation above does not abort, so the definitions of
        // one case do not pile up behind the next.
        JsonSchema::clear_definitions(source.c_str());
    }
}

}  // namespace
