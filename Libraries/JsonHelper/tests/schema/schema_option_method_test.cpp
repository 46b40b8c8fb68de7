// "optionMethod": the command a schema node offers, read in the request form.

#include <gtest/gtest.h>

#include "converters/command_json_converter.h"
#include "json/json_helper.h"
#include "schema_test_util.h"

namespace {

using VexoSrv::ErrorValue;
using VexoSrv::InternalCommandOption;
using schema_test::parse;
using schema_test::parse_failure;

}  // namespace

TEST(SchemaOptionMethod, ParsesIntoACommandThatKeepsItsWriteValue)
{
    const auto schema = parse(R"({"type": "integer", "optionMethod": {"symbol": "Area::Reset", "writeValue": [1, 2],)"
                              R"( "commandOptions": ["Poll"], "limit": 3}, "title": "t"})");
    // This assertion ends the test on failure, because the next line dereferences the option
    // method.
    ASSERT_TRUE(schema->option_method);
    const VexoSrv::Command& command = *schema->option_method;
    EXPECT_STREQ(command.name(), "Area::Reset");
    EXPECT_EQ(command.options(), VexoSrv::CommandOption::Poll);
    EXPECT_EQ(command.write_value().size(), 2u);
    EXPECT_EQ(command.paging()["limit"], VexoSrv::Value(3));
    // The whole flag word is compared, so an extra bit fails the test just as a missing one does.
    const uint32_t flags = static_cast<uint32_t>(command.mapper().internal_options());
    EXPECT_EQ(flags, static_cast<uint32_t>(InternalCommandOption::PreserveWriteValue) |
                         VexoSrv::CommandFlags::HasWriteValue);
    // Consumed: not kept as an attribute; the other attributes are.
    EXPECT_FALSE(schema->get_field_internal("optionMethod"));
    EXPECT_TRUE(schema->get_field_internal("title"));

    // The response form gives the write value back.
    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    VexoSrv::converters::JsonConverter<VexoSrv::Command>::get().to_json(
        command, document, document.GetAllocator(), VexoSrv::JsonSettings::RequestForm);
    // offset and maxEntries are written as 0 though the schema gave neither, and the members
    // follow the writer's order: commandOptions stands before limit in the schema text but comes
    // last here.
    EXPECT_EQ(VexoSrv::document_to_string(document),
              R"({"symbol":"Area::Reset","writeValue":[1,2],"offset":0,"limit":3,"maxEntries":0,"commandOptions":["Poll"]})");
}

TEST(SchemaOptionMethod, RefusedCommandFailsTheParseAtOptionMethod)
{
    // Each row breaks one thing: no symbol, a text in place of an object, a filter whose second
    // term is a bare b, a fractional offset, and an "error" member, which is refused as PROTOCOL.
    const struct {
        const char* text;
        ErrorValue error;
    } cases[] = {
        {R"({"optionMethod": {"x": 1}})", ErrorValue::INVALID_SYMBOL},
        {R"({"optionMethod": "Reset"})", ErrorValue::TYPE_MISMATCH},
        {R"({"optionMethod": {"symbol": "s", "filter": "a == 1 && b"}})", ErrorValue::PAGING},
        {R"({"optionMethod": {"symbol": "s", "offset": 1.5}})", ErrorValue::PAGING},
        {R"({"optionMethod": {"symbol": "s", "error": 1}})", ErrorValue::PROTOCOL},
    };
    for (const auto& c : cases) {
        const auto failure = parse_failure(c.text);
        EXPECT_EQ(failure.error, c.error) << c.text;
        // The expected message comes from general_exception itself, so the test does not depend on
        // its wording. Two messages built alike could both lack the location, which is why the
        // next line looks for it by name.
        EXPECT_EQ(failure.message, general_exception("optionMethod", c.error, "").message) << c.text;
        EXPECT_NE(failure.message.find("optionMethod"), std::string::npos) << failure.message;
    }
    // A node with a reference does not read it.
    EXPECT_FALSE(parse(R"({"definitions": {"d": {}}, "$ref": "#/definitions/d", "optionMethod": 5})",
                       schema_test::unique_source("option-method"))
                     ->option_method);
}
