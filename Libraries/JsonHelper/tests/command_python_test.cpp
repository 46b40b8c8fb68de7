// Python's json module as the outside reference for the command converter's
// output: every text below was read by json.loads, and our reading of
// Python's re-encoding gives the same values as our reading of our text.
// The table data/command_texts.txt is made by make_command_texts.py from the
// texts this test writes when VEXO_WRITE_COMMAND_TEXTS names a file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "converters/command_json_converter.h"
#include "converters/value_json_converter.h"
#include "json/json_helper.h"
#include "reference_table.h"
#include "test_json.h"
#include "value_match.h"

namespace {

using VexoSrv::Command;
using VexoSrv::CommandOption;
using VexoSrv::ErrorValue;
using VexoSrv::InternalCommandOption;
using VexoSrv::Timestamp;
using VexoSrv::Value;

// Texts a client or a store may put into a command.
const char* const awkward = "q\"b\\s/\b\f\n\r\t\x01\x1f \xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80\xE2\x80\xA8";

// A command filled with edge values is written under several settings, and each text is checked
// against a table of what Python made of it. The sample goes through text_of for each setting, and
// outputs collects the texts under names that are also the keys of the table's rows. The test
// compares our bytes with the row's second column, then compares by value what we read from our
// text and from Python's re-encoding in the third. A change to the sample, the settings or the
// names therefore needs a newly made table.
Command sample_command()
{
    Command command(awkward);
    command.set_mapping("Map::x");
    command.set_domain("Ext");
    command.set_path(awkward);
    command.set_options(CommandOption::SendErrorMessage | CommandOption::SendWriteValue | CommandOption::Poll);
    command.set_result(ErrorValue::EXTENSION);
    command.set_extension_result(4294967295u);
    command.set_result_string(awkward);
    command.set_customer_data(awkward);
    command.set_processing_start(Timestamp(1700000000123456700));
    // One nanosecond before 1970, so the time written is negative as a count.
    command.set_processing_end(Timestamp(-1));
    command.mapper().set_symbol_name(awkward);
    command.mapper().set_hash(4294967295u);
    // The smallest 32-bit integer is built by subtraction because 2147483648 does not fit an int
    // literal; the 64-bit minimum below is built the same way.
    command.paging()["limit"] = Value(-2147483647 - 1);
    command.paging()["offset"] = Value(2147483647);
    command.paging()["orderBy"] = Value(awkward);
    command.paging()["filter"] = Value(awkward);
    Value read(VexoSrv::ValueType::Struct);
    read[awkward] = Value(-0.0);
    read["big"] = Value(int64_t(-9223372036854775807 - 1));
    // The smallest positive double and, on the next line, the largest finite one: digits lost in
    // writing would change the value that is read back.
    read["tiny"] = Value(5e-324);
    read["max"] = Value(1.7976931348623157e308);
    read["bytes"] = Value(std::vector<uint8_t>{0, 255, 10});
    read["when"] = Value(Timestamp(0));
    command.set_read_value(read);
    Value write(VexoSrv::ValueType::Vector);
    write.get_vector().push_back(Value());
    write.get_vector().push_back(Value(awkward));
    write.get_vector().push_back(Value(VexoSrv::Timespan(-1500000000)));
    command.set_write_value(write);
    command.set_symbol_options(Value(VexoSrv::ValueType::Map));
    command.symbol_options()["s"] = Value(true);
    return command;
}

std::string text_of(const Command& command, VexoSrv::JsonConverterSettings settings)
{
    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    VexoSrv::converters::JsonConverter<Command>::get().to_json(command, document, document.GetAllocator(), settings);
    return VexoSrv::document_to_string(document);
}

// Named outputs: both forms under several settings, and a Raw read value.
std::map<std::string, std::string> outputs()
{
    const Command command = sample_command();
    std::map<std::string, std::string> texts;
    // The key carries the setting in decimal, so 0x220 is stored as "plain-544". Renaming a key
    // breaks the lookup in the table.
    for (const VexoSrv::JsonConverterSettings settings : {0x0u, 0x4u, 0x220u, 0x1004u, 0x124u})
        texts["plain-" + std::to_string(settings)] = text_of(command, settings);
    for (const VexoSrv::JsonConverterSettings settings : {0x2000u, 0x6004u, 0xA000u, 0x2100u})
        texts["response-" + std::to_string(settings)] = text_of(command, settings);
    // The variants work on copies, so the Raw flag set here does not reach the timing variant
    // below.
    Command raw = command;
    raw.mapper().set_internal_options(InternalCommandOption::Raw);
    raw.set_read_value(Value(R"({"k": [1, 2.5e3, "\u00e9\ud83d\ude00", null, true], "": {}})"));
    texts["response-raw"] = text_of(raw, 0x2000);
    Command timing = command;
    timing.set_options(CommandOption::ProcessTimingAsTimespan);
    timing.set_result(ErrorValue::INVALID_PARAMETER);
    timing.set_extension_result(0);
    timing.set_domain(nullptr);
    texts["response-timespan"] = text_of(timing, 0x2000);
    texts["plain-timespan"] = text_of(timing, 0x4);
    return texts;
}

// Hex turns a text into one word without spaces, which keeps the name and the text apart on a
// table line. The loop variable is unsigned because a negative char would index before the digits;
// byte 0xC3 gives "c3".
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0xF];
    }
    return text;
}

using json_test::decoded;

}  // namespace

TEST(CommandTextsWithPython, EveryOutputParsesWithJsonLoads)
{
    const std::map<std::string, std::string> texts = outputs();
    // In this mode the texts are only written out and the test ends as skipped, so nothing is
    // compared with the old table.
    if (const char* out = std::getenv("VEXO_WRITE_COMMAND_TEXTS")) {
        std::ofstream file(out);
        for (const auto& text : texts)
            file << text.first << " " << hex(text.second) << "\n";
        GTEST_SKIP() << "texts written to " << out;
    }
    const std::vector<sdk_test::Row> rows = sdk_test::read_table("command_texts.txt");
    ASSERT_EQ(rows.size(), texts.size());
    for (const sdk_test::Row& row : rows) {
        // The fatal check comes first because the columns are then accessed by index.
        ASSERT_EQ(row.size(), 3u);
        const auto ours = texts.find(row[0]);
        ASSERT_NE(ours, texts.end()) << row[0];
        // The very text Python read.
        EXPECT_EQ(hex(ours->second), row[1]) << row[0] << ": " << ours->second;
        // Equal bytes are not expected here, as Python may space or format the same values
        // differently.
        EXPECT_TRUE(json_test::values_match(decoded(ours->second, row[0]),
                                            decoded(sdk_test::bytes_from_hex(row[2]), row[0])))
            << row[0];
    }
}
