// The validator against an outside reference: data/validation_table.jsonl
// holds schema/value pairs with the answers of Python's jsonschema (Draft 7,
// with its format checker), written once by data/make_validation_table.py.
// Every row must get the same answer, except where a rule below names one of
// the library's documented departures; kMendedElsewhere lists rows that wait
// for mends made on another line of work.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::text_of;
using schema_test::unique_source;

namespace {

// Rows whose answer is mended on another line of work, by name, each with
// the fault that makes it differ today. Remove the list once both are in.
const char* const crash = "a schema-valued dependency that replaces the value while the object family holds "
                          "its members (a crash)";
const char* const repeated_references = "references that may repeat 20 times per chain, each level trying every "
                                        "member (30 s)";
const char* const error_as_mismatch = "an error inside a combinator (RECURSION) counted as a failed match";
const char* const family_overrides_type = "a keyword of another type family overrides or drops the node's type";
const char* const type_list_exact = "a type list matches only the exact host type unless its first entry converts";
const char* const combinator_skips_type = "a node with a combinator skips its own type and format steps; "
                                          "\"date-time\" converts before the node's other keywords";
const char* const null_member_absent = "a member whose value is null counts as absent for \"dependencies\"";
const char* const ref_to_true = "\"additionalProperties\" reaching a true definition through \"$ref\" refuses "
                                "every member";
const char* const property_names_base = "references inside \"propertyNames\" resolve against its own schema";
const struct {
    const char* name;
    const char* fault;
} kMendedElsewhere[] = {
    {"repro dependencies additionalProperties/0", crash},
    {"repro dependencies anyOf/0", crash},
    {"repro oneOf refs/0", repeated_references},
    {"repro anyOf refs/0", repeated_references},
    {"dependencies array/10", null_member_absent},
    {"dependencies array/11", null_member_absent},
    {"dependencies schema/11", null_member_absent},
    {"minLength and minimum/5", family_overrides_type},
    {"minItems and maxLength/6", family_overrides_type},
    {"uniqueItems and minProperties/7", family_overrides_type},
    {"type array and minLength/5", family_overrides_type},
    {"type array and minLength/6", family_overrides_type},
    {"type array and minLength/7", family_overrides_type},
    {"minLength and type number/2", family_overrides_type},
    {"minLength and type number/3", family_overrides_type},
    {"minLength and type number/4", family_overrides_type},
    {"minLength and type number/5", family_overrides_type},
    {"minLength and type number/6", family_overrides_type},
    {"type integer and const text/5", family_overrides_type},
    {"type string and patternProperties/0", family_overrides_type},
    {"type string and patternProperties/1", family_overrides_type},
    {"type string and patternProperties/2", family_overrides_type},
    {"type string and patternProperties/3", family_overrides_type},
    {"type string and patternProperties/4", family_overrides_type},
    {"type string and patternProperties/5", family_overrides_type},
    {"type string and patternProperties/6", family_overrides_type},
    {"type string and patternProperties/7", family_overrides_type},
    {"type string and patternProperties/8", family_overrides_type},
    {"type string and patternProperties/9", family_overrides_type},
    {"type string and items/5", family_overrides_type},
    {"type string and items/6", family_overrides_type},
    {"type string and items/7", family_overrides_type},
    {"type null or number/2", type_list_exact},
    {"type null or integer/3", type_list_exact},
    {"type string or integer/3", type_list_exact},
    {"type number or string with lengths/5", family_overrides_type},
    {"type integer with anyOf/3", combinator_skips_type},
    {"repro if ref/0", error_as_mismatch},
    {"repro oneOf ref to member/0", error_as_mismatch},
    {"repro type array minLength/0", family_overrides_type},
    {"repro minLength type number/0", family_overrides_type},
    {"repro type integer const/0", family_overrides_type},
    {"repro maxLength minProperties/0", family_overrides_type},
    {"repro type string patternProperties/0", family_overrides_type},
    {"repro type string patternProperties/1", family_overrides_type},
    {"repro type null or number/0", type_list_exact},
    {"repro type null or integer/0", type_list_exact},
    {"repro type integer anyOf/0", combinator_skips_type},
    {"repro date-time maxLength/0", combinator_skips_type},
    {"repro date-time const/0", combinator_skips_type},
    {"repro dependency on null member/0", null_member_absent},
    {"repro dependency on null member/1", null_member_absent},
    {"repro additionalProperties ref true/0", ref_to_true},
    {"repro propertyNames ref root/0", property_names_base},
    {"repro propertyNames ref pointer/0", property_names_base},
};

// Whether a keyword stands anywhere in the schema.
bool uses_keyword(const rapidjson::Value& schema, const char* keyword)
{
    if (schema.IsObject()) {
        for (const auto& member : schema.GetObject())
            if (member.name == keyword || uses_keyword(member.value, keyword))
                return true;
    } else if (schema.IsArray()) {
        for (const auto& element : schema.GetArray())
            if (uses_keyword(element, keyword))
                return true;
    }
    return false;
}

// Records whether `part` holds an integer and a real with a whole value.
void find_numbers(const rapidjson::Value& part, bool& integer, bool& whole_real)
{
    if (part.IsDouble())
        whole_real = whole_real || std::floor(part.GetDouble()) == part.GetDouble();
    else if (part.IsNumber())
        integer = true;
    if (part.IsObject())
        for (const auto& member : part.GetObject())
            find_numbers(member.value, integer, whole_real);
    if (part.IsArray())
        for (const auto& element : part.GetArray())
            find_numbers(element, integer, whole_real);
}

int kind_of(const rapidjson::Value& value)
{
    if (value.IsBool())
        return 1;
    if (value.IsNumber())
        return 2;
    if (value.IsString())
        return 3;
    if (value.IsArray())
        return 4;
    if (value.IsObject())
        return 5;
    return 0;
}

struct Departure {
    const char* reason;
    std::function<bool(const rapidjson::Value& schema, const rapidjson::Value& value)> applies;
};

// The README's departures from Draft 7 that a row can meet.
const Departure departures[] = {
    {"values of different types are not equal (1 and 1.0 in \"const\", \"enum\" and \"uniqueItems\")",
     [](const rapidjson::Value& schema, const rapidjson::Value& value) {
         if (!uses_keyword(schema, "const") && !uses_keyword(schema, "enum") && !uses_keyword(schema, "uniqueItems"))
             return false;
         bool integer = false;
         bool whole_real = false;
         find_numbers(schema, integer, whole_real);
         find_numbers(value, integer, whole_real);
         return integer && whole_real;
     }},
    {"an \"enum\" entry matches a value that converts to it",
     [](const rapidjson::Value& schema, const rapidjson::Value& value) {
         if (!schema.IsObject() || !schema.HasMember("enum") || !schema["enum"].IsArray())
             return false;
         for (const auto& entry : schema["enum"].GetArray())
             if (kind_of(entry) == kind_of(value))
                 return false;
         return true;
     }},
    {"\"multipleOf\" takes a quotient within 2^-51 of a whole number other than zero",
     [](const rapidjson::Value& schema, const rapidjson::Value& value) {
         if (!schema.IsObject() || !schema.HasMember("multipleOf") || !schema["multipleOf"].IsNumber() ||
             !value.IsNumber())
             return false;
         const double quotient = value.GetDouble() / schema["multipleOf"].GetDouble();
         const double whole = std::round(quotient);
         return std::isfinite(quotient) && quotient != whole && whole != 0.0 &&
                std::fabs(quotient - whole) <= 4.440892098500626e-16;
     }},
};

std::vector<std::string> table_lines()
{
    std::ifstream file(std::string(VEXO_SCHEMA_TEST_DATA) + "/validation_table.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

}  // namespace

TEST(SchemaReferenceTable, AnswersAsPythonJsonschemaDraft7)
{
    const std::vector<std::string> lines = table_lines();
    ASSERT_GT(lines.size(), 0u) << "the table is missing";
    std::set<std::string> waiting;
    for (const auto& entry : kMendedElsewhere)
        waiting.insert(entry.name);
    std::set<std::string> names;
    std::size_t compared = 0;
    std::vector<std::size_t> departed(std::size(departures), 0);
    for (std::string line : lines) {
        JsonDocument row;
        ASSERT_TRUE(parse_json(row, line)) << line;
        const std::string name = row["name"].GetString();
        EXPECT_TRUE(names.insert(name).second) << "repeated row " << name;
        if (waiting.count(name))
            continue;
        const rapidjson::Value& schema = row["schema"];
        const rapidjson::Value& data = row["value"];
        bool skipped = false;
        for (std::size_t k = 0; k < std::size(departures) && !skipped; ++k)
            if (departures[k].applies(schema, data)) {
                ++departed[k];
                skipped = true;
            }
        if (skipped)
            continue;
        const std::string schema_text = text_of(schema);
        const std::string value_text = text_of(data);
        const std::string source = unique_source("reference");
        const auto parsed = JsonSchema::from_string(source, schema_text, SerializationFlags::None, "");
        Value value;
        std::string decoded_text = value_text;  // decoding writes into its text
        ASSERT_TRUE(json_decode(decoded_text, value, "").success()) << name;
        const bool expected = row["valid"].GetBool();
        if (!parsed.first) {
            ADD_FAILURE() << name << ": " << schema_text << " refused: " << parsed.second.text();
        } else {
            const ResultPair result = parsed.first->validate(value, ValidationMode::None);
            EXPECT_EQ(result.success(), expected)
                << name << ": " << schema_text << " with " << value_text << ": " << result.text();
        }
        JsonSchema::clear_definitions(source.c_str());
        ++compared;
    }
    // A listed row that no longer exists would hide nothing; keep the list current.
    for (const std::string& name : waiting)
        EXPECT_TRUE(names.count(name)) << "no row " << name;
    EXPECT_GT(compared, lines.size() * 9 / 10);
    // A rule that no row meets would hide nothing; keep the rules current.
    for (std::size_t k = 0; k < std::size(departures); ++k)
        EXPECT_GT(departed[k], 0u) << departures[k].reason;
}
