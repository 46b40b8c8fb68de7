// The message and alarm converters: layouts written under each setting, and
// reads that start from a known record, so that what a read leaves alone and
// what it changes both show in the record written back.

#include <gtest/gtest.h>

#include "converters/alarm_json_converter.h"
#include "converters/message_json_converter.h"
#include "test_json.h"

namespace {

using VexoSrv::Alarm;
using VexoSrv::ErrorValue;
using VexoSrv::Message;
using VexoSrv::ResultPair;
using VexoSrv::Timestamp;
using VexoSrv::Value;
using VexoSrv::ValueType;
using namespace VexoSrv::converters;
using json_test::check_reads;
using json_test::concat;
using json_test::Parsed;
using json_test::ReadCase;
using json_test::written;
namespace S = VexoSrv::JsonSettings;

// The quotation marks are part of these constants, so they can be joined into JSON text directly.
constexpr const char* second1 = "\"1970-01-01T00:00:01Z\"";
constexpr const char* second2 = "\"1970-01-01T00:00:02Z\"";

// Appears as {"0":"a"} in the plain layouts and as nested type and value pairs under Typed.
Value one_parameter()
{
    Value parameters(ValueType::Map);
    parameters.insert("0", Value("a"));
    return parameters;
}

// A message or alarm named "n0" of domain "d0", Info, raised at second 1.
template <typename Record>
Record known_record()
{
    Record record;
    record.set_name("n0");
    record.set_domain("d0");
    record.set_severity(VexoSrv::Severity::Info);
    // Timestamps count nanoseconds, so 1'000'000'000 is one second after the epoch, the time in
    // second1.
    record.set_time_raised(Timestamp(1'000'000'000));
    return record;
}

// No parameters are set, and the layout then leaves that member out, so a read that adds
// parameters shows up at once.
Message known_message()
{
    return known_record<Message>();
}

// The time of confirmation stays unset and is written as null. Both the cleared state and the
// waiting confirmation are written as the number 2.
Alarm known_alarm()
{
    Alarm alarm = known_record<Alarm>();
    alarm.set_id(7);
    alarm.set_time_cleared(Timestamp(1'000'000'000));
    alarm.set_alarm_state(VexoSrv::AlarmState::Cleared);
    alarm.set_confirmation_state(VexoSrv::AlarmConfirmationState::Wait);
    alarm.set_active(true);
    return alarm;
}


}  // namespace

TEST(MessageConverter, WritesTheLayoutUnderEachSetting)
{
    Message message;
    // Empty names and the epoch are still written; among the members of the full layout, the
    // parameters alone are missing.
    EXPECT_EQ(written<Message>(message, 0),
              R"({"name":"","domain":"","severity":0,"timeRaised":"1970-01-01T00:00:00Z"})");

    message = known_message();
    message.set_parameters(one_parameter());
    message.set_severity(VexoSrv::Severity::Warning);
    // The part before the parameters is the same under all three settings below. Storage renames
    // "parameters" to "params", EnumNames writes severity 2 as "Warning", and Typed wraps the
    // parameters and the values in them, but not the message's own members.
    const std::string head = R"({"name":"n0","domain":"d0",)";
    EXPECT_EQ(written<Message>(message, 0),
              concat({head, R"("parameters":{"0":"a"},"severity":2,"timeRaised":)", second1, "}"}));
    EXPECT_EQ(written<Message>(message, S::Storage),
              concat({head, R"("params":{"0":"a"},"severity":2,"timeRaised":)", second1, "}"}));
    EXPECT_EQ(written<Message>(message, S::EnumNames | S::Typed),
              concat({head, R"("parameters":{"type":"Map","value":{"0":{"type":"String","value":"a"}}},)",
                      R"("severity":"Warning","timeRaised":)", second1, "}"}));
}

TEST(MessageConverter, ReadsMembersPresentAndAbsent)
{
    // The known message written back unchanged. Cases that expect it show that the read touched
    // nothing, whether it succeeded or failed.
    const std::string kept = concat({R"({"name":"n0","domain":"d0","severity":1,"timeRaised":)", second1, "}"});
    const std::string with_a = concat({R"({"name":"n0","domain":"d0","parameters":{"0":"a"},"severity":1,"timeRaised":)",
                                       second1, "}"});
    // A row gives the text, the settings, the expected result and the record afterwards. Members
    // are read in layout order and reading stops at the first failure. In the third row name,
    // domain and severity are already applied when "timeRaised" is found missing, so the new
    // severity 3 stands beside the old time. A parameters member under the name of the other
    // setting is passed over without an error.
    const ReadCase cases[] = {
        {"{}", 0, ResultPair(), kept},
        {"{}", S::RequiredMembers, ResultPair(ErrorValue::REQUIRED_FIELD, "p.name"), kept},
        {R"({"name":"n","domain":"d","severity":"error"})", S::RequiredMembers,
         ResultPair(ErrorValue::REQUIRED_FIELD, "p.timeRaised"),
         concat({R"({"name":"n","domain":"d","severity":3,"timeRaised":)", second1, "}"})},
        {R"({"name":"n","domain":"d","severity":3,"timeRaised":"1970-01-01T00:00:02Z"})", S::RequiredMembers,
         ResultPair(), concat({R"({"name":"n","domain":"d","severity":3,"timeRaised":)", second2, "}"})},
        // Parameters are read into a Map, under the member the settings choose.
        {R"({"parameters":{"0":"a"}})", 0, ResultPair(), with_a},
        {R"({"parameters":{"0":"a"}})", S::Storage, ResultPair(), kept},
        {R"({"params":{"0":"a"}})", S::Storage, ResultPair(), with_a},
        {R"({"params":{"0":"a"}})", 0, ResultPair(), kept},
        {R"({"parameters":{"type":6,"value":{"0":{"type":4,"value":"a"}}}})", S::Typed, ResultPair(), with_a},
        // Kinds that do not fit, and the first failure keeping what came before.
        {"[]", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), kept},
        {R"({"name":1})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.name"), kept},
        {R"({"name":"n","domain":2})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.domain"),
         concat({R"({"name":"n","domain":"d0","severity":1,"timeRaised":)", second1, "}"})},
        {R"({"domain":"d","severity":"loud"})", 0, ResultPair(ErrorValue::INVALID_PARAMETER, "p.severity.loud"),
         concat({R"({"name":"n0","domain":"d","severity":1,"timeRaised":)", second1, "}"})},
        {R"({"timeRaised":5})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.timeRaised"), kept},
    };
    // The error texts in the table start with "p", the path of the record; member names are joined
    // to it with a dot, and an unknown enum name is added behind them, as in "p.severity.loud".
    check_reads(std::begin(cases), std::end(cases), known_message());
}

TEST(MessageConverter, TopLevelErrorsCarryNoPath)
{
    // With an empty path a wrong kind at the top has nothing to name, so its result carries no
    // text. A missing member is reported as "name", without a leading dot.
    Parsed parsed("[]");
    Message message;
    EXPECT_EQ(JsonConverterBase<Message>::get().from_json(parsed.document, message, 0, ""),
              ResultPair(ErrorValue::TYPE_MISMATCH));
    Parsed unnamed("{}");
    EXPECT_EQ(JsonConverterBase<Message>::get().from_json(unnamed.document, message, S::RequiredMembers, ""),
              ResultPair(ErrorValue::REQUIRED_FIELD, "name"));
}

TEST(AlarmConverter, WritesTheLayoutUnderEachSetting)
{
    const Alarm alarm = known_alarm();
    // The members up to the confirmation time, which the checks below share. The id stands between
    // severity and the times, and an unset time is written as null instead of being left out.
    const std::string head = concat({R"({"name":"n0","domain":"d0","severity":1,"id":7,"timeRaised":)", second1,
                                     R"(,"timeCleared":)", second1, R"(,"timeConfirmed":null,)"});
    EXPECT_EQ(written<Alarm>(alarm, 0),
              head + R"("alarmState":2,"confirmationState":2,"isActive":true})");
    // EnumNames changes a member in the middle of `head`, so the text is cut before "severity" and
    // again at the comma before "id", and "severity":"Info" goes between the two pieces.
    EXPECT_EQ(written<Alarm>(alarm, S::EnumNames),
              head.substr(0, head.find(R"("severity")")) + R"("severity":"Info")" + head.substr(head.find(R"(,"id")")) + R"("alarmState":"Cleared","confirmationState":"Wait","isActive":true})");
    // Typed omits the alarm state, and LeaveOut omits "isActive" for this active alarm.
    EXPECT_EQ(written<Alarm>(alarm, S::Typed), head + R"("confirmationState":2,"isActive":true})");
    EXPECT_EQ(written<Alarm>(alarm, S::LeaveOut), head + R"("alarmState":2,"confirmationState":2})");
}

TEST(AlarmConverter, ReadsMembersPresentAndAbsent)
{
    // Has no "alarmState" on purpose: the first row that uses it succeeds under RequiredMembers
    // and so shows that the state is not required.
    const std::string all = concat({R"({"name":"n","domain":"d","severity":1,"id":-3,"timeRaised":)", second2,
                                    R"(,"timeCleared":null,"timeConfirmed":)", second2,
                                    R"(,"confirmationState":3,"isActive":false})"});
    // Ends just before the state, so that rows which change one of the last three members need to
    // spell out those alone.
    const std::string kept_head = concat({R"({"name":"n0","domain":"d0","severity":1,"id":7,"timeRaised":)", second1,
                                          R"(,"timeCleared":)", second1, R"(,"timeConfirmed":null,)"});
    const std::string kept = kept_head + R"("alarmState":2,"confirmationState":2,"isActive":true})";
    // What `all` leaves behind: state 2 comes from the known alarm because the text does not
    // mention it, and the null has removed the cleared time that alarm had.
    const std::string all_read = concat({R"({"name":"n","domain":"d","severity":1,"id":-3,"timeRaised":)", second2,
                                         R"(,"timeCleared":null,"timeConfirmed":)", second2,
                                         R"(,"alarmState":2,"confirmationState":3,"isActive":false})"});
    // Cuts `all` at the comma before "isActive" and closes the object again, so the two texts
    // differ in that one member.
    const std::string without_active = all.substr(0, all.find(R"(,"isActive")")) + "}";
    // The pointers from c_str() refer to strings declared above the table, which therefore outlive
    // it. 2147483648 is one more than a 32-bit integer holds and is refused as a wrong kind, like
    // 1.5, instead of wrapping. A time with unreadable text is INVALID_PARAMETER, whereas a value
    // of the wrong JSON kind is TYPE_MISMATCH.
    const ReadCase cases[] = {
        {"{}", 0, ResultPair(), kept},
        // Every member but the state is required; "isActive" not with LeaveOut.
        {all.c_str(), S::RequiredMembers, ResultPair(), all_read},
        {without_active.c_str(), S::RequiredMembers, ResultPair(ErrorValue::REQUIRED_FIELD, "p.isActive"),
         all_read.substr(0, all_read.find(R"("isActive")")) + R"("isActive":true})"},
        {without_active.c_str(), S::RequiredMembers | S::LeaveOut, ResultPair(),
         all_read.substr(0, all_read.find(R"("isActive")")) + R"("isActive":true})"},
        {R"({"name":"n","domain":"d","severity":1})", S::RequiredMembers, ResultPair(ErrorValue::REQUIRED_FIELD, "p.id"),
         concat({R"({"name":"n","domain":"d","severity":1,"id":7,"timeRaised":)", second1, R"(,"timeCleared":)",
                 second1, R"(,"timeConfirmed":null,"alarmState":2,"confirmationState":2,"isActive":true})"})},
        // A name for the state; a state equal to the current one changes nothing.
        {R"({"alarmState":"raised"})", 0, ResultPair(), kept_head + R"("alarmState":0,"confirmationState":2,"isActive":true})"},
        {R"({"alarmState":2,"isActive":true})", 0, ResultPair(), kept},
        // States and "isActive" are read without the caller's settings: names
        // are accepted whatever EnumNames says.
        {R"({"confirmationState":"Reset"})", 0, ResultPair(),
         kept_head + R"("alarmState":2,"confirmationState":4,"isActive":true})"},
        // The state is read last but one: what came before stays applied.
        {R"({"domain":"d","id":9,"timeConfirmed":"1970-01-01T00:00:02Z","confirmationState":1,"alarmState":"loud"})", 0,
         ResultPair(ErrorValue::INVALID_PARAMETER, "p.alarmState.loud"),
         concat({R"({"name":"n0","domain":"d","severity":1,"id":9,"timeRaised":)", second1, R"(,"timeCleared":)",
                 second1, R"(,"timeConfirmed":)", second2,
                 R"(,"alarmState":2,"confirmationState":1,"isActive":true})"})},
        {R"({"id":1.5})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.id"), kept},
        {R"({"id":2147483648})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.id"), kept},
        {R"({"timeCleared":"yesterday"})", 0, ResultPair(ErrorValue::INVALID_PARAMETER, "p.timeCleared"), kept},
        {R"({"isActive":1})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.isActive"), kept},
        {"\"alarm\"", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), kept},
    };
    // The known alarm is cleared, waiting and active, so the rows that set another state,
    // confirmation or flag produce a visible change.
    check_reads(std::begin(cases), std::end(cases), known_alarm());
}

TEST(AlarmConverter, StorageFormReadsBackWhole)
{
    // Fills in what the known alarm lacks, parameters and a confirmation time, and makes the id
    // negative, so that none of these can get lost unnoticed.
    Alarm alarm = known_alarm();
    alarm.set_parameters(one_parameter());
    alarm.set_time_confirmed(Timestamp(2'000'000'000));
    alarm.set_id(-1);
    Parsed parsed(JsonConverterBase<Alarm>::get().to_string(alarm, S::Storage));
    Alarm back;
    // Storage has to be given for reading as well, since "params" is ignored without it.
    // RequiredMembers also proves that the writer left out no member the reader insists on.
    EXPECT_EQ(JsonConverterBase<Alarm>::get().from_json(parsed.document, back, S::Storage | S::RequiredMembers, ""),
              ResultPair());
    // The records themselves are compared, not their texts. `back` started out empty, so a member
    // that was not carried over would differ.
    EXPECT_EQ(back, alarm);
}
