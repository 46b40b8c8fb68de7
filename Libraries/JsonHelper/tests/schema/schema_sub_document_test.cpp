// Sub-documents of the server's schema document: their definitions stay apart
// from the server's and from each other's, and their references fall back to
// the server's definitions.

#include <gtest/gtest.h>

#include <string>

#include "json/schema_storage.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;

TEST(SchemaSubDocument, DefinitionsStayApartAndFallBackToTheServer)
{
    const std::string left = server_sub_document_source("Left");
    const std::string right = server_sub_document_source("Right side/#1");
    EXPECT_EQ(left, "vexo:server/Left");
    EXPECT_EQ(right.find_first_of("#/ ", std::string("vexo:server/").size()), std::string::npos);
    ASSERT_TRUE(schema_test::parse(R"({"definitions": {"subShared": {"type": "boolean"},
        "subServerOnly": {"type": "boolean"}}})",
                                   "vexo:server"));
    ASSERT_TRUE(schema_test::parse(R"({"definitions": {"subShared": {"type": "integer"}, "subLeftOnly": {}}})", left));
    ASSERT_TRUE(schema_test::parse(R"({"definitions": {"subShared": {"type": "string"}}})", right));

    const struct {
        std::string source;
        const char* reference;
        ValueType expected;  // Null: not found
    } rows[] = {
        {left, "subShared", ValueType::Int},
        {left, "#/definitions/subShared", ValueType::Int},
        {right, "subShared", ValueType::String},
        // A reference into the server's document looks at the own one first.
        {left, "vexo:server#/definitions/subShared", ValueType::Int},
        {left, "subServerOnly", ValueType::Bool},
        {left, "vexo:server#/definitions/subServerOnly", ValueType::Bool},
        {"vexo:server", "subShared", ValueType::Bool},
        // Siblings do not see each other by a plain name.
        {right, "subLeftOnly", ValueType::Null},
        {"vexo:server/Missing", "subShared", ValueType::Bool},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source + " " + row.reference);
        const JsonSchemaConstPtr found = JsonSchema::get_definition(row.source, row.reference);
        if (row.expected == ValueType::Null) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->type(DepthOptions::Full, nullptr), row.expected);
    }
}
