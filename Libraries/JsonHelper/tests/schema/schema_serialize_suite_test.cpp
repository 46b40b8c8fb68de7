// Serialisation is a fixed point over the public JSON-Schema-Test-Suite: every
// schema that parses, written with its definitions and parsed again under the
// same source, serialises the same way the second time and validates the
// suite's data as the first parse does. Schemas compare their child schemas
// by identity, so the two parses are compared through their serialisations.

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "json/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;

namespace {

std::string serialise(const JsonSchema& schema)
{
    SchemaRecursionCheck check;
    Value value;
    schema.to_value(value, SerializationFlags::WithDefinitions, check);
    return json_encode(value);
}

// The outcome of validating a copy of `data`: the result, or what else was thrown.
std::string outcome(const JsonSchema& schema, const Value& data)
{
    Value copy = data;
    try {
        const ResultPair result = schema.validate(copy, ValidationMode::None);
        return result.success() ? "valid" : "invalid: " + result.text();
    } catch (const std::exception& e) {
        return std::string("thrown: ") + e.what();
    }
}

}  // namespace

TEST(SchemaSerializeSuite, SerialisingWithDefinitionsIsAFixedPoint)
{
    if (!std::filesystem::is_directory(schema_test::suite_root()))
        GTEST_SKIP() << schema_test::suite_missing();
    std::size_t round_trips = 0;
    for (const auto& [name, file] : schema_test::suite_files()) {
        std::string text = schema_test::read_text(file);
        JsonDocument document;
        ASSERT_TRUE(parse_json(document, text) && document.IsArray()) << name;
        for (rapidjson::SizeType i = 0; i < document.Size(); ++i) {
            const auto& group = document[i];
            const std::string description = group["description"].GetString();
            const std::string source = "suite-serialize/" + name + "/" + std::to_string(i);
            const auto first = JsonSchema::from_string(source, schema_test::text_of(group["schema"]),
                                                       SerializationFlags::None, "");
            if (!first.first)
                continue;
            SchemaRecursionCheck check;
            Value written;
            first.first->to_value(written, SerializationFlags::WithDefinitions, check);
            const auto second = JsonSchema::from_value(source, written, SerializationFlags::None, "");
            const std::string where = name + " | " + description;
            ASSERT_TRUE(second.first) << where << " | " << json_encode(written) << " | " << second.second.text();
            EXPECT_EQ(serialise(*second.first), json_encode(written)) << where;
            for (const auto& test : group["tests"].GetArray()) {
                Value data = schema_test::decode(schema_test::text_of(test["data"]));
                EXPECT_EQ(outcome(*second.first, data), outcome(*first.first, data))
                    << where << " | " << test["description"].GetString() << " | " << json_encode(written);
            }
            JsonSchema::clear_definitions(source.c_str());
            ++round_trips;
        }
    }
    EXPECT_GT(round_trips, 0u);
}
