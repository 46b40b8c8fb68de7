// The converters of a command's option flags and internal option flags.

#include <gtest/gtest.h>

#include "converters/command_option_json_converter.h"
#include "test_json.h"

namespace {

using VexoSrv::CommandOption;
using VexoSrv::ErrorValue;
using VexoSrv::InternalCommandOption;
using VexoSrv::ResultPair;
using json_test::written;

// These tests pin how the two flag set types of a command cross to and from JSON, either as one
// signed number or as an array of names. A table-driven writer test formats the same bits as both
// types, since a bit can carry a different name, or none, in each. The reading side runs tables
// through check_reads, which compares the result together with the bits left in the target. The
// two types differ under StrictFlagNames, so each has its own read table.
constexpr VexoSrv::JsonConverterSettings names = VexoSrv::JsonSettings::EnumNames;
constexpr VexoSrv::JsonConverterSettings strict = VexoSrv::JsonSettings::StrictFlagNames;

struct ReadCase {
    const char* json;
    VexoSrv::JsonConverterSettings settings;
    ResultPair result;
    uint32_t flags;
};

// Reads every case into a set that starts as `start`, at the path "p".
template <typename Flags>
void check_reads(std::initializer_list<ReadCase> cases, uint32_t start)
{
    for (const ReadCase& c : cases) {
        json_test::Parsed parsed(c.json);
        Flags flags = static_cast<Flags>(start);
        // The converter gets a target that already holds bits, so a case can tell a set that was
        // cleared from one that was never touched.
        const ResultPair result = VexoSrv::converters::JsonConverterBase<Flags>::get().from_json(
            parsed.document, flags, c.settings, "p");
        EXPECT_EQ(result, c.result) << c.json << " settings " << c.settings;
        EXPECT_EQ(static_cast<uint32_t>(flags), c.flags) << c.json << " settings " << c.settings;
    }
}

}  // namespace

TEST(CommandOptionConverters, WriteNumbersOrNamesInTableOrder)
{
    struct Case {
        uint32_t flags;
        VexoSrv::JsonConverterSettings settings;
        const char* command;
        const char* internal;
    };
    // The names follow the converter's table and not the bit values: 0x2020 shows that Transaction
    // is 0x2000, yet for 0x6000 it comes after ProcessTimingAsTimespan, the higher bit. Numbers
    // are written as signed 32-bit values, so 0x80000000 becomes -2147483648.
    const Case cases[] = {
        {0x6000, names, "[\"ProcessTimingAsTimespan\",\"Transaction\"]", "[\"Raw\",\"PreserveWriteValue\"]"},
        {0x0, names, "[\"None\"]", "[\"None\"]"},
        {0x2020, names, "[\"UniqueHash\",\"Transaction\"]", "[\"Raw\"]"},
        {0x80300, names, "[\"ForceSingleWrite\",\"Check\",\"Extension4\"]", "[\"Method\",\"SubsymbolMapping\",\"Sub\"]"},
        // Unnamed bits only: nothing is written, not even "None".
        {0x8000, names, "[]", "[\"KeyAccess\"]"},
        {0x6000, 0, "24576", "24576"},
        {0x80000000, 0, "-2147483648", "-2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written<CommandOption>(static_cast<CommandOption>(c.flags), c.settings), c.command) << c.flags;
        EXPECT_EQ(written<InternalCommandOption>(static_cast<InternalCommandOption>(c.flags), c.settings), c.internal)
            << c.flags;
    }
}

TEST(CommandOptionConverters, ReadNumbersAndNamesWithoutCase)
{
    // The start bit 0x1 occurs in no name read below. An array clears it before its elements are
    // read, so ["Poll",1] ends as 0x4, while a value of the wrong kind leaves 0x1 in place.
    const uint32_t start = 0x1;
    check_reads<CommandOption>(
        {
            {"[\"poll\",\"OFFLINE\"]", 0, ResultPair(), 0xC},
            {"[\"pOlL\",\"oFfLiNe\"]", strict, ResultPair(), 0xC},
            {"12", 0, ResultPair(), 0xC},
            {"-1", 0, ResultPair(), 0xFFFFFFFF},
            {"[]", 0, ResultPair(), 0x0},
            {"[\"None\"]", 0, ResultPair(), 0x0},
            {"[\"None\"]", strict, ResultPair(ErrorValue::INVALID_PARAMETER, "p.None"), 0x0},
            {"[\"Poll\",\"Gone\",\"Import\"]", 0, ResultPair(), 0x100004},
            // Bits read before the failing element stay.
            {"[\"Poll\",\"Gone\",\"Import\"]", strict, ResultPair(ErrorValue::INVALID_PARAMETER, "p.Gone"), 0x4},
            {"[\"Poll\",1]", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), 0x4},
            {"[1]", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), 0x0},
            {"12.5", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), start},
            {"4294967295", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), start},
            {"\"Poll\"", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), start},
            {"null", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), start},
        },
        start);
    // Here StrictFlagNames changes nothing: an unknown name is skipped and "None" is accepted,
    // where CommandOption reports INVALID_PARAMETER for both.
    check_reads<InternalCommandOption>(
        {
            {"[\"Raw\",\"NoSuchFlag\"]", 0, ResultPair(), 0x2000},
            {"[\"Raw\",\"NoSuchFlag\"]", strict, ResultPair(), 0x2000},
            {"[\"subsymbolmapping\",\"METHOD\"]", 0, ResultPair(), 0x80100},
            {"[\"None\"]", strict, ResultPair(), 0x0},
            {"131072", 0, ResultPair(), 0x20000},
            {"[true]", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), 0x0},
            {"12.5", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), start},
        },
        start);

    // At the top level the errors carry no path.
    json_test::Parsed parsed("12.5");
    CommandOption flags = CommandOption::None;
    EXPECT_EQ(VexoSrv::converters::JsonConverterBase<CommandOption>::get().from_json(parsed.document, flags, 0, ""),
              ResultPair(ErrorValue::TYPE_MISMATCH));
}
