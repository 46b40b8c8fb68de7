// The event and session converters: the storage and plain layouts, the
// payload type that turns a payload into a message or alarm and checks it,
// the session's member ranges, and events through text.

#include <gtest/gtest.h>

#include "converters/event_json_converter.h"
#include "converters/session_json_converter.h"
#include "converters/value_json_converter.h"
#include "test_json.h"

namespace {

using VexoSrv::Alarm;
using VexoSrv::ErrorValue;
using VexoSrv::Event;
using VexoSrv::Message;
using VexoSrv::ResultPair;
using VexoSrv::Session;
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

// Events and sessions are written and read here, and the outcome is compared as exact JSON text or
// as whole objects. The builders make a session, a message and an event with known members, and
// the string pieces below are joined into the expected texts. Reading cases start from a given
// object and state the result together with the JSON of the object afterwards, so they also show
// what a failed read has already changed. The storage tests go through text with to_string and
// from_string.
constexpr const char* second0 = "\"1970-01-01T00:00:00Z\"";
constexpr const char* second1 = "\"1970-01-01T00:00:01Z\"";
// The JSON of a session with no member set. It appears in the expected text wherever an event was
// read without a usable session.
constexpr const char* no_session = R"({"id":"","user":"","locale":"","socketId":0,"endpointInfo":0})";

// The members differ from the defaults, so a read that resets a missing member would show. Local
// is written as the number 1.
Session known_session()
{
    Session session;
    session.set_id("s1");
    session.set_user("u");
    session.set_locale("de");
    session.set_socket_id(4);
    session.set_endpoint_info(VexoSrv::EndpointInfo::Local);
    return session;
}

// The domain is left unset on purpose: message_json shows that it is still written, as an empty
// text.
Message named_message()
{
    Message message;
    message.set_name("m");
    message.set_time_raised(Timestamp(1'000'000'000));
    return message;
}

// An empty Value stands for an event without a payload.
Event event_with(Value payload)
{
    Event event;
    event.set_time_received(Timestamp(1'000'000'000));
    event.set_session(known_session());
    event.set_payload(std::move(payload));
    event.set_name("e");
    event.set_domain("d");
    return event;
}

const std::string message_json =
    concat({R"({"name":"m","domain":"","severity":0,"timeRaised":)", second1, "}"});

}  // namespace

TEST(EventConverter, WritesTheLayoutUnderEachSetting)
{
    // Without Storage the whole session is written; with Storage, just its id under "sessionId".
    const std::string session = R"("session":{"id":"s1","user":"u","locale":"de","socketId":4,"endpointInfo":1})";
    const std::string head = concat({R"({"timeReceived":)", second1, ","});
    struct Case {
        Event event;
        VexoSrv::JsonConverterSettings settings;
        std::string json;
    };
    // An empty payload leaves out both "payload" and "payloadType". The types written are 0 for a
    // message, 1 for an alarm (shown by the reading test) and 2 for other values such as 5. With
    // Typed the type moves inside the payload and "payloadType" disappears.
    const Case cases[] = {
        {event_with(Value()), 0, head + session + R"(,"name":"e","domain":"d"})"},
        {event_with(Value()), S::Storage, head + R"("sessionId":"s1","name":"e","domain":"d"})"},
        {Event(), S::Storage, concat({R"({"timeReceived":)", second0, R"(,"sessionId":"","name":"","domain":""})"})},
        {event_with(Value(5)), 0, head + session + R"(,"payload":5,"payloadType":2,"name":"e","domain":"d"})"},
        {event_with(Value(named_message())), S::Storage,
         head + R"("sessionId":"s1","payload":)" + message_json + R"(,"payloadType":0,"name":"e","domain":"d"})"},
        {event_with(Value(Alarm())), S::Storage | S::EnumNames | S::LeaveOut,
         concat({head, R"("sessionId":"s1","payload":{"name":"","domain":"","severity":"Verbose","id":0,)",
                 R"("timeRaised":)", second0, R"(,"timeCleared":null,"timeConfirmed":null,"alarmState":"Raised",)",
                 R"("confirmationState":"NotSupported"},"payloadType":"Alarm","name":"e","domain":"d"})"})},
        {event_with(Value(5)), S::Storage | S::Typed,
         head + R"("sessionId":"s1","payload":{"type":2,"value":5},"name":"e","domain":"d"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written<Event>(c.event, c.settings), c.json) << c.json;
}

TEST(EventConverter, ReadsPayloadsByTheirDeclaredType)
{
    const std::string tail = R"("name":"","domain":""})";
    // An event in its start state, which is also what remains when a read fails before any member
    // is accepted.
    const std::string empty = concat({R"({"timeReceived":)", second0, R"(,"session":)", no_session, ","}) + tail;
    const auto with_payload = [&](const std::string& payload, int type) {
        return concat({R"({"timeReceived":)", second0, R"(,"session":)", no_session, R"(,"payload":)", payload,
                       R"(,"payloadType":)", std::to_string(type), ","}) +
               tail;
    };
    const std::string message_payload = R"({"name":"m","timeRaised":"1970-01-01T00:00:01Z"})";
    // The input gives only the alarm's name, so the other members show the defaults of a new
    // alarm.
    const std::string alarm_read = concat({R"({"name":"a","domain":"","severity":0,"id":0,"timeRaised":)", second0,
                                           R"(,"timeCleared":null,"timeConfirmed":null,"alarmState":0,)",
                                           R"("confirmationState":0,"isActive":false})"});
    // This piece closes the outer object. The typed message two lines down is left open in the
    // same way, so that a payload type can be appended.
    const std::string payload_with_type = R"(,"payloadType":"Message"})";
    const std::string typed_message = R"({"payload":{"type":65,"value":{"name":"m","timeRaised":"1970-01-01T00:00:01Z"}})";
    // The read cases hold plain pointers into these strings, so the strings need names that live
    // as long as the table; a temporary from concat would be gone before the check runs.
    const std::string cases_json[] = {
        concat({R"({"payload":)", message_payload, payload_with_type}),
        R"({"payload":{"name":"a"},"payloadType":1})",
        concat({typed_message, R"(,"payloadType":2})"}),
        concat({typed_message, R"(,"payloadType":0})"}),
    };
    // The declared type decides what a payload becomes. With type 0 the object {"name":"m",...}
    // turns into a message, with type 2 it stays a plain value, and the number 5 with type 0 fails
    // and leaves the payload empty. Members are read in a fixed order, so with "name":"e" and
    // "domain":3 the name is already set when the domain fails.
    const ReadCase cases[] = {
        {"{}", 0, ResultPair(), empty},
        {"{}", S::RequiredMembers, ResultPair(ErrorValue::REQUIRED_FIELD, "p.timeReceived"), empty},
        // Without Typed the payload needs its type, whatever RequiredMembers says.
        {R"({"payload":5})", 0, ResultPair(ErrorValue::REQUIRED_FIELD, "p.payloadType"), empty},
        {R"({"payload":5})", S::Typed, ResultPair(), with_payload("5", 2)},
        {R"({"payload":{"type":2,"value":5}})", S::Typed, ResultPair(),
         concat({R"({"timeReceived":)", second0, R"(,"session":)", no_session, R"(,"payload":5,"payloadType":2,)"}) +
             tail},
        {R"({"payload":5,"payloadType":2})", 0, ResultPair(), with_payload("5", 2)},
        // A Struct becomes the declared record; a payload of another kind fails.
        {cases_json[0].c_str(), 0, ResultPair(), with_payload(message_json, 0)},
        {cases_json[1].c_str(), 0, ResultPair(), with_payload(alarm_read, 1)},
        {R"({"payload":5,"payloadType":0})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.payload"), empty},
        {R"({"payload":{"name":"a"},"payloadType":2})", 0, ResultPair(),
         with_payload(R"({"name":"a"})", 2)},
        // The payload read typed (InvertTyped) is already a message.
        {cases_json[2].c_str(), S::InvertTyped, ResultPair(ErrorValue::TYPE_MISMATCH, "p.payload"), empty},
        {cases_json[3].c_str(), S::InvertTyped, ResultPair(), with_payload(message_json, 0)},
        // Payload type numbers outside the table are not checked.
        {R"({"payload":5,"payloadType":7})", 0, ResultPair(), with_payload("5", 2)},
        {R"({"payload":5,"payloadType":"other"})", 0, ResultPair(ErrorValue::INVALID_PARAMETER, "p.payloadType.other"),
         empty},
        // "sessionId" is never read; the first failure keeps what came before.
        {R"({"sessionId":"s1","name":"e"})", 0, ResultPair(),
         concat({R"({"timeReceived":)", second0, R"(,"session":)", no_session, R"(,"name":"e","domain":""})"})},
        {R"({"timeReceived":"1970-01-01T00:00:01Z","session":{"socketId":-1}})", 0,
         ResultPair(ErrorValue::TYPE_MISMATCH, "p.session.socketId"),
         concat({R"({"timeReceived":)", second1, R"(,"session":)", no_session, ","}) + tail},
        {R"({"name":"e","domain":3})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.domain"),
         concat({R"({"timeReceived":)", second0, R"(,"session":)", no_session, R"(,"name":"e","domain":""})"})},
        {"\"event\"", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), empty},
    };
    check_reads(std::begin(cases), std::end(cases), Event());
}

TEST(EventConverter, StorageFormKeepsAllButTheSession)
{
    // Records whose texts are all set: unset texts are stored as "" and
    // come back set.
    Message message = named_message();
    message.set_domain("md");
    Value parameters(ValueType::Map);
    parameters.insert("0", Value("x"));
    message.set_parameters(parameters);
    Alarm alarm;
    alarm.set_name("a");
    alarm.set_domain("ad");
    // An active alarm differs from a new one, so the round trip would fail if this state were not
    // stored.
    alarm.set_active(true);
    alarm.set_parameters(parameters);
    // One payload for each route: two record types, a plain number, and none at all.
    for (const Value& payload : {Value(message), Value(alarm), Value(5), Value()}) {
        const Event event = event_with(payload);
        const std::string text = JsonConverterBase<Event>::get().to_string(event, S::Storage);
        Event back;
        EXPECT_EQ(JsonConverterBase<Event>::get().from_string(back, text, S::Storage, ""), ResultPair()) << text;
        Event expected = event;
        // Storage writes only the session's id and reading ignores it, so the event comes back
        // with a default session, which the expected copy has to match.
        expected.set_session(Session());
        EXPECT_EQ(back, expected) << text;
        // The overload without a target returns the event itself and has to agree with the one
        // that fills a target.
        EXPECT_EQ(JsonConverterBase<Event>::get().from_string(text, S::Storage, ""), expected) << text;
    }
}

TEST(EventConverter, TextThatIsNoJsonLeavesTheEvent)
{
    Event event = event_with(Value(5));
    // An empty text, an object that is never closed, and a text with a byte order mark whose name
    // contains 0xFF, a byte that cannot occur in UTF-8. All three are SYNTAX errors without a
    // path.
    for (const char* text : {"", "{", "\xEF\xBB\xBF{\"name\":\"\xFF\"}"}) {
        EXPECT_EQ(JsonConverterBase<Event>::get().from_string(event, text, S::Storage, ""),
                  ResultPair(ErrorValue::SYNTAX))
            << text;
        EXPECT_EQ(event, event_with(Value(5)));
    }
    Event bad_name = event_with(Value());
    // The same byte makes writing fail too, and to_string reports that by an empty text.
    bad_name.set_name("\xFF");
    EXPECT_EQ(JsonConverterBase<Event>::get().to_string(bad_name, S::Storage), "");
}

TEST(SessionConverter, ReadsMembersAndRanges)
{
    const std::string known = R"({"id":"s1","user":"u","locale":"de","socketId":4,"endpointInfo":1})";
    // Missing members keep the target's values unless RequiredMembers is set, and then the first
    // missing one ends the read. In the third case id, user and locale are already replaced when
    // socketId is found missing, while endpointInfo stays 1 although the input says 0. The socket
    // id takes the full unsigned 32-bit range: 4294967295 is read, 4294967296 is refused.
    const ReadCase cases[] = {
        {"{}", 0, ResultPair(), known},
        {"{}", S::RequiredMembers, ResultPair(ErrorValue::REQUIRED_FIELD, "p.id"), known},
        {R"({"id":"a","user":"b","locale":"c","endpointInfo":0})", S::RequiredMembers,
         ResultPair(ErrorValue::REQUIRED_FIELD, "p.socketId"),
         R"({"id":"a","user":"b","locale":"c","socketId":4,"endpointInfo":1})"},
        {R"({"socketId":4294967295,"endpointInfo":["Remote"]})", 0, ResultPair(),
         R"({"id":"s1","user":"u","locale":"de","socketId":4294967295,"endpointInfo":2})"},
        {R"({"socketId":-1})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.socketId"), known},
        {R"({"socketId":4294967296})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.socketId"), known},
        {R"({"socketId":1.5})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.socketId"), known},
        {R"({"user":null})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.user"), known},
        {"\"session\"", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p"), known},
    };
    check_reads(std::begin(cases), std::end(cases), known_session());
    // EnumNames changes only the flag set here; the socket id remains a number.
    EXPECT_EQ(written<Session>(known_session(), S::EnumNames),
              R"({"id":"s1","user":"u","locale":"de","socketId":4,"endpointInfo":["Local"]})");
}
