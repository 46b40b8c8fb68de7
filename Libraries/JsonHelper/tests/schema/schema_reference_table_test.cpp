// The validator against an outside reference: data/validation_table.jsonl
// holds schema/value pairs with the answers of Python's jsonschema (Draft 7,
// with its format checker), written once by data/make_validation_table.py.
// Every row must get the same answer, except where a rule below names one of
// the library's documented departures.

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

// Records whether `part` holds, below its top `levels` levels, an integer or
// a real with a whole value: 1 passes over `part` itself (a compared value,
// whose own number meets a number of another type), 2 its members and
// elements too (the elements "uniqueItems" compares).
void find_nested_numbers(const rapidjson::Value& part, bool& integer, bool& whole_real, int levels = 1)
{
    if (levels <= 0 && part.IsDouble())
        whole_real = whole_real || std::floor(part.GetDouble()) == part.GetDouble();
    else if (levels <= 0 && part.IsNumber())
        integer = true;
    if (part.IsObject())
        for (const auto& member : part.GetObject())
            find_nested_numbers(member.value, integer, whole_real, levels - 1);
    if (part.IsArray())
        for (const auto& element : part.GetArray())
            find_nested_numbers(element, integer, whole_real, levels - 1);
}

// The same for the values a schema compares with: its "const" values and
// "enum" entries, wherever they stand.
void find_nested_compared_numbers(const rapidjson::Value& schema, bool& integer, bool& whole_real)
{
    if (schema.IsArray())
        for (const auto& element : schema.GetArray())
            find_nested_compared_numbers(element, integer, whole_real);
    if (!schema.IsObject())
        return;
    for (const auto& member : schema.GetObject()) {
        if (member.name == "const")
            find_nested_numbers(member.value, integer, whole_real);
        else if (member.name == "enum" && member.value.IsArray())
            for (const auto& entry : member.value.GetArray())
                find_nested_numbers(entry, integer, whole_real);
        else
            find_nested_compared_numbers(member.value, integer, whole_real);
    }
}

// Whether an object inside `part` has a member name that no symbol path can
// hold: empty, with "::" or a bracket, or starting or ending with ":".
bool has_path_member_name(const rapidjson::Value& part)
{
    if (part.IsObject()) {
        for (const auto& member : part.GetObject()) {
            const std::string name = member.name.GetString();
            if (name.empty() || name.find("::") != std::string::npos || name.find_first_of("[]") != std::string::npos ||
                name.front() == ':' || name.back() == ':' || has_path_member_name(member.value))
                return true;
        }
    } else if (part.IsArray()) {
        for (const auto& element : part.GetArray())
            if (has_path_member_name(element))
                return true;
    }
    return false;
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
    {"inside arrays and objects values of different types are not equal ([1] and [1.0] in \"const\" and "
     "\"enum\", [1] and [1.0] as items)",
     [](const rapidjson::Value& schema, const rapidjson::Value& value) {
         const bool compares_parts = uses_keyword(schema, "const") || uses_keyword(schema, "enum");
         if (!compares_parts && !uses_keyword(schema, "uniqueItems"))
             return false;
         bool integer = false;
         bool whole_real = false;
         find_nested_compared_numbers(schema, integer, whole_real);
         find_nested_numbers(value, integer, whole_real, compares_parts ? 1 : 2);
         return integer && whole_real;
     }},
    {"an \"enum\" entry matches a value that converts to it",
     [](const rapidjson::Value& schema, const rapidjson::Value& value) {
         // An empty "enum" has no entry to convert to: it takes nothing, as in Python.
         if (!schema.IsObject() || !schema.HasMember("enum") || !schema["enum"].IsArray() || schema["enum"].Empty())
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
    {"a \"default\" whose member names a symbol path cannot hold is refused",
     [](const rapidjson::Value& schema, const rapidjson::Value&) {
         return schema.IsObject() && schema.HasMember("default") && has_path_member_name(schema["default"]);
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
    std::set<std::string> names;
    std::size_t compared = 0;
    std::vector<std::size_t> departed(std::size(departures), 0);
    for (std::string line : lines) {
        JsonDocument row;
        ASSERT_TRUE(parse_json(row, line)) << line;
        const std::string name = row["name"].GetString();
        EXPECT_TRUE(names.insert(name).second) << "repeated row " << name;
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
    EXPECT_GT(compared, lines.size() * 9 / 10);
    // A rule that no row meets would hide nothing; keep the rules current.
    for (std::size_t k = 0; k < std::size(departures); ++k)
        EXPECT_GT(departed[k], 0u) << departures[k].reason;
}
