// The converter contract's path and error texts, and the converters of the
// enumerations, flag sets, truth values, error values, times and durations.

#include <gtest/gtest.h>

#include <optional>

#include "converters/enum_json_converter.h"
#include "converters/time_json_converter.h"
#include "reference_table.h"
#include "test_json.h"

namespace {

using VexoSrv::ErrorValue;
using VexoSrv::ResultPair;
using namespace VexoSrv::converters;
using json_test::Parsed;
using json_test::written;

// Small converters are checked here one value at a time: enumerations, flag sets, truth values,
// error values, times and durations. Most reading tests go through the read helper, which returns
// the result together with the target, so one call can show both the error and what a failed read
// left behind. Writing goes through written and is compared as exact text. The times are also
// checked against a reference table and by a round trip.
constexpr VexoSrv::JsonConverterSettings names = VexoSrv::JsonSettings::EnumNames;

// Reads `text` with converter T into a target that starts as `start`.
template <typename T>
std::pair<ResultPair, T> read(const std::string& text, T start, VexoSrv::JsonConverterSettings settings = 0,
                              const std::string& path = "p")
{
    // The parsed document has to outlive the from_json call, so it is a local here. The target is
    // returned even after a failure, which lets callers check that it kept its start value.
    Parsed parsed(text);
    T target = start;
    ResultPair result = JsonConverterBase<T>::get().from_json(parsed.document, target, settings, path);
    return {result, target};
}

}  // namespace

TEST(ConverterContract, PathsAndErrorTexts)
{
    EXPECT_EQ(concat_path("p", "n"), "p.n");
    // With an empty parent path the result stays empty and the name is dropped, so reading without
    // a path costs no detail in nested members. Only process_error, below, falls back to the bare
    // name.
    EXPECT_EQ(concat_path("", "n"), "");
    EXPECT_EQ(concat_path("p", nullptr), "p");
    EXPECT_EQ(concat_path("p", 3), "p[3]");
    EXPECT_EQ(concat_path("", 3), "");

    struct Case {
        std::string path;
        const char* name;
        ResultPair expected;
    };
    // An empty path with a name reports "m", a path with a name "p.m", and a path alone "p". With
    // neither, the error has no text.
    const Case cases[] = {
        {"", "m", ResultPair(ErrorValue::REQUIRED_FIELD, "m")},
        {"p", "m", ResultPair(ErrorValue::REQUIRED_FIELD, "p.m")},
        {"p", nullptr, ResultPair(ErrorValue::REQUIRED_FIELD, "p")},
        {"", nullptr, ResultPair(ErrorValue::REQUIRED_FIELD)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(process_error(ErrorValue::REQUIRED_FIELD, c.path, c.name), c.expected) << c.path;
}

TEST(EnumerationConverters, WriteNumbersOrNamesWithTheDefaultRowOutsideTheTable)
{
    // A value without a row takes the name of a default row, so 7 is written as "Raised". Written
    // as a number it stays 7, so only the numeric form keeps such a value.
    EXPECT_EQ((written<VexoSrv::AlarmState>(static_cast<VexoSrv::AlarmState>(7), names)), "\"Raised\"");
    EXPECT_EQ((written<VexoSrv::AlarmState>(static_cast<VexoSrv::AlarmState>(7), 0)), "7");
    EXPECT_EQ((written<VexoSrv::AlarmState>(VexoSrv::AlarmState::ClearedAndConfirmed, names)),
              "\"ClearedAndConfirmed\"");
    EXPECT_EQ((written<VexoSrv::AlarmConfirmationState>(VexoSrv::AlarmConfirmationState::Reset, names)), "\"Reset\"");
    EXPECT_EQ((written<VexoSrv::AlarmConfirmationState>(static_cast<VexoSrv::AlarmConfirmationState>(9), names)),
              "\"NotSupported\"");
    EXPECT_EQ((written<VexoSrv::EventType>(static_cast<VexoSrv::EventType>(5), names)), "\"Payload\"");
    EXPECT_EQ((written<VexoSrv::Severity>(VexoSrv::Severity::Diagnostics, names)), "\"Diagnostics\"");
    // The default row need not be the lowest value: 17 becomes "Verbose", although Diagnostics, at
    // -1, lies below zero.
    EXPECT_EQ((written<VexoSrv::Severity>(static_cast<VexoSrv::Severity>(17), names)), "\"Verbose\"");
    EXPECT_EQ((written<VexoSrv::Severity>(VexoSrv::Severity::Diagnostics, 0)), "-1");
    // Error values are written as numbers even when EnumNames is set.
    EXPECT_EQ((written<ErrorValue>(ErrorValue::SYNTAX, names)), "263");
    EXPECT_EQ((written<bool>(true, 0)), "true");
}

TEST(EnumerationConverters, ReadNumbersUncheckedAndNamesWithoutCase)
{
    using VexoSrv::AlarmState;
    // Numbers are not checked against the table, so 7 arrives as 7. Names are looked up without
    // regard to case, and an unknown one is an error.
    EXPECT_EQ(read<AlarmState>("7", AlarmState::Raised).second, static_cast<AlarmState>(7));
    EXPECT_EQ(read<AlarmState>("\"cleared\"", AlarmState::Raised).second, AlarmState::Cleared);
    EXPECT_EQ(read<VexoSrv::Severity>("\"diagnostics\"", VexoSrv::Severity::Info).second,
              VexoSrv::Severity::Diagnostics);
    EXPECT_EQ(read<VexoSrv::EventType>("\"PAYLOAD\"", VexoSrv::EventType::Message).second,
              VexoSrv::EventType::Payload);
    EXPECT_EQ(read<VexoSrv::AlarmConfirmationState>("\"wait\"", VexoSrv::AlarmConfirmationState::Reset).second,
              VexoSrv::AlarmConfirmationState::Wait);

    // The unknown name is appended to the path, giving "p.Gone", or just "Gone" when there is no
    // path. The target keeps its start value.
    const auto unknown = read<AlarmState>("\"Gone\"", AlarmState::Invalid);
    EXPECT_EQ(unknown.first, ResultPair(ErrorValue::INVALID_PARAMETER, "p.Gone"));
    EXPECT_EQ(unknown.second, AlarmState::Invalid);
    EXPECT_EQ(read<AlarmState>("\"Gone\"", AlarmState::Invalid, 0, "").first,
              ResultPair(ErrorValue::INVALID_PARAMETER, "Gone"));

    // Nothing but a 32-bit integer or a string is an enumeration; error
    // values and truth values have their one JSON kind.
    for (const char* text : {"1.0", "null", "true", "[]", "{}", "2147483648", "-2147483649"}) {
        EXPECT_EQ(read<AlarmState>(text, AlarmState::Invalid).first, ResultPair(ErrorValue::TYPE_MISMATCH, "p"))
            << text;
        EXPECT_EQ(read<ErrorValue>(text, ErrorValue::FAIL).first, ResultPair(ErrorValue::TYPE_MISMATCH, "p")) << text;
        EXPECT_EQ(read<ErrorValue>(text, ErrorValue::FAIL, 0, "").first, ResultPair(ErrorValue::TYPE_MISMATCH))
            << text;
    }
    // Names are not read for error values, matching the writer; a string is simply the wrong kind.
    EXPECT_EQ(read<ErrorValue>("\"SYNTAX\"", ErrorValue::FAIL).first, ErrorValue::TYPE_MISMATCH);
    EXPECT_EQ(read<ErrorValue>("-5", ErrorValue::FAIL).second, static_cast<ErrorValue>(-5));
    EXPECT_EQ(read<bool>("false", true).second, false);
    EXPECT_EQ(read<bool>("0", true).first, ResultPair(ErrorValue::TYPE_MISMATCH, "p"));
}

TEST(EndpointInfoConverter, FlagSetsAsNumbersOrNameArrays)
{
    using VexoSrv::EndpointInfo;
    EXPECT_EQ(written<EndpointInfo>(EndpointInfo::None, names), "[\"None\"]");
    EXPECT_EQ(written<EndpointInfo>(EndpointInfo::Local | EndpointInfo::Internal, names), "[\"Local\",\"Internal\"]");
    // 0x1F sets five bits but only four have names, so the name form loses one bit that the number
    // 31 keeps.
    EXPECT_EQ(written<EndpointInfo>(static_cast<EndpointInfo>(0x1F), names),
              "[\"Local\",\"Remote\",\"Internal\",\"Persistent\"]");
    EXPECT_EQ(written<EndpointInfo>(static_cast<EndpointInfo>(0x1F), 0), "31");

    struct Case {
        const char* text;
        VexoSrv::JsonConverterSettings settings;
        ErrorValue result;
        uint8_t flags;
    };
    // This start bit shows whether the set was cleared: an array drops 0x8 before its elements are
    // read, and a value of the wrong kind leaves it.
    const uint8_t start = 0x8;
    // 261 is 0x105, and only its low byte 0x5 remains in the 8-bit set, without an error.
    const Case cases[] = {
        {"[\"internal\",\"LOCAL\"]", 0, ErrorValue::SUCCESS, 0x5},
        {"261", 0, ErrorValue::SUCCESS, 0x5},
        {"[]", 0, ErrorValue::SUCCESS, 0x0},
        {"[\"None\"]", 0, ErrorValue::SUCCESS, 0x0},
        {"[\"None\"]", VexoSrv::JsonSettings::StrictFlagNames, ErrorValue::INVALID_PARAMETER, 0x0},
        // Flags read before a failing element stay.
        {"[\"Remote\",1]", 0, ErrorValue::TYPE_MISMATCH, 0x2},
        {"1.0", 0, ErrorValue::TYPE_MISMATCH, start},
        {"\"Local\"", 0, ErrorValue::TYPE_MISMATCH, start},
    };
    for (const Case& c : cases) {
        const auto [result, flags] = read<EndpointInfo>(c.text, static_cast<EndpointInfo>(start), c.settings);
        EXPECT_EQ(result.value(), c.result) << c.text;
        EXPECT_EQ(static_cast<uint8_t>(flags), c.flags) << c.text;
    }
    // The table compares error codes only, so the path of a refused name is checked separately.
    EXPECT_EQ(read<EndpointInfo>("[\"None\"]", EndpointInfo::None, VexoSrv::JsonSettings::StrictFlagNames).first,
              ResultPair(ErrorValue::INVALID_PARAMETER, "p.None"));
}

// RFC 3339 section 5.8's examples against nanoseconds computed by Python's
// datetime (a leap second as the next minute's first second).
TEST(TimeConverters, Rfc3339ExamplesReadAsPythonComputesThem)
{
    for (const sdk_test::Row& row : sdk_test::read_table("rfc3339.txt")) {
        // Column 0 holds the time text without quotes, and column 1 the expected nanoseconds since
        // 1970.
        const auto [result, time] = read<VexoSrv::Timestamp>("\"" + row.at(0) + "\"", VexoSrv::Timestamp(1));
        EXPECT_TRUE(result.success()) << row.at(0);
        EXPECT_EQ(time.nanoseconds(), std::stoll(row.at(1))) << row.at(0);
        // Written back and read again, the point in time stays.
        Parsed again(written<VexoSrv::Timestamp>(time, 0));
        VexoSrv::Timestamp back;
        EXPECT_TRUE(JsonConverterBase<VexoSrv::Timestamp>::get().from_json(again.document, back, 0, "").success());
        EXPECT_EQ(back, time) << again.buffer;
    }
}

TEST(TimeConverters, IsoTextsAndTheirErrors)
{
    EXPECT_EQ(written<VexoSrv::Timestamp>(VexoSrv::Timestamp(0), 0), "\"1970-01-01T00:00:00Z\"");
    EXPECT_EQ(written<VexoSrv::Timespan>(VexoSrv::Timespan(0), 0), "\"PT0S\"");
    // A fraction of a second is kept: PT1.5S is 1500000000 nanoseconds.
    EXPECT_EQ(read<VexoSrv::Timespan>("\"PT1.5S\"", VexoSrv::Timespan(0)).second.nanoseconds(), 1500000000);

    // A start value other than zero makes a failed read visible: after "yesterday" the target must
    // still be 7.
    const VexoSrv::Timestamp start(7);
    // A string that cannot be parsed as a time is INVALID_PARAMETER, and a JSON value that is no
    // string is TYPE_MISMATCH. Durations follow the same split below.
    EXPECT_EQ(read<VexoSrv::Timestamp>("\"yesterday\"", start).first, ResultPair(ErrorValue::INVALID_PARAMETER, "p"));
    EXPECT_EQ(read<VexoSrv::Timestamp>("\"yesterday\"", start).second, start);
    EXPECT_EQ(read<VexoSrv::Timestamp>("0", start, 0, "").first, ResultPair(ErrorValue::TYPE_MISMATCH));
    EXPECT_EQ(read<VexoSrv::Timespan>("\"1 hour\"", VexoSrv::Timespan(0)).first, ErrorValue::INVALID_PARAMETER);
    EXPECT_EQ(read<VexoSrv::Timespan>("[]", VexoSrv::Timespan(0)).first, ErrorValue::TYPE_MISMATCH);
}
