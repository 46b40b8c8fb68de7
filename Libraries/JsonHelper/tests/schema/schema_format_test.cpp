// The string formats on the texts where a loose check goes wrong: addresses,
// absolute URIs, RFC 3339 date-times and ECMAScript expressions. Each row is
// a schema, a JSON value and the error its validation gives.

#include <gtest/gtest.h>

#include <string>

#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::decode;
using schema_test::unique_source;

namespace {

struct Row {
    const char* schema;
    const char* value;
    ErrorValue error;
};

void run(const Row& row)
{
    SCOPED_TRACE(std::string(row.schema) + " with " + row.value);
    const std::string source = unique_source("format");
    const auto node = schema_test::parse(row.schema, source);
    Value value = decode(row.value);
    const ResultPair result = node->validate(value, ValidationMode::None);
    EXPECT_EQ(result.value(), row.error) << result.text();
    JsonSchema::clear_definitions(source.c_str());
}

const char* const email = R"({"format": "email"})";

const Row email_rows[] = {
    // The local part: atoms of RFC 5322 characters joined by single dots.
    {email, R"("joe.bloggs@example.com")", ErrorValue::SUCCESS},
    {email, R"("te~st@example.com")", ErrorValue::SUCCESS},
    {email, R"("~test@example.com")", ErrorValue::SUCCESS},
    {email, R"("o'hara+tag@example.com")", ErrorValue::SUCCESS},
    {email, R"("te.s.t@example.com")", ErrorValue::SUCCESS},
    {email, R"(".test@example.com")", ErrorValue::REGEX},
    {email, R"("test.@example.com")", ErrorValue::REGEX},
    {email, R"("te..st@example.com")", ErrorValue::REGEX},
    {email, R"("joe bloggs@example.com")", ErrorValue::REGEX},
    {email, R"("@example.com")", ErrorValue::REGEX},
    // The domain: labels joined by single dots, ending in a top-level name.
    {email, R"("joe@mail.example.com")", ErrorValue::SUCCESS},
    {email, R"("joe@")", ErrorValue::REGEX},
    {email, R"("joe@example..com")", ErrorValue::REGEX},
    {email, R"("a@b.de, c@d.de")", ErrorValue::REGEX},
};

TEST(SchemaFormats, Email)
{
    for (const Row& row : email_rows)
        run(row);
}

// Long client texts made of the pieces a format repeats: each gives its
// answer without a runaway match.
TEST(SchemaFormats, LongTextsOfRepeatedPieces)
{
    const auto repeat = [](const std::string& piece, std::size_t count) {
        std::string text;
        for (std::size_t k = 0; k < count; ++k)
            text += piece;
        return text;
    };
    const struct {
        const char* schema;
        std::string text;
        ErrorValue error;
    } cases[] = {
        {email, "a@" + repeat("a.", 50000) + "1", ErrorValue::REGEX},
        {email, "a@" + repeat("a.", 50000) + "de", ErrorValue::SUCCESS},
        {email, repeat("a.", 50000) + "@b.de", ErrorValue::REGEX},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.schema) + " with " + entry.text.substr(0, 20));
        const std::string source = unique_source("long");
        const auto node = schema_test::parse(entry.schema, source);
        Value value(entry.text);
        EXPECT_EQ(node->validate(value, ValidationMode::None).value(), entry.error);
        JsonSchema::clear_definitions(source.c_str());
    }
}

}  // namespace
