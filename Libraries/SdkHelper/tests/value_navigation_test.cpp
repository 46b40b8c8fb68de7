/*
 * Exercises the ways to reach into a Value tree: one step at a time, along a path, and by the
 * property names that events, messages and alarms answer to. The fixtures nest: a message or an
 * alarm becomes the payload of an event, event_to_value turns an event into its struct form, and
 * one tree holds them all for the path table. Further tests cover the struct form itself, the deep
 * copy from one tree onto another and the strict type conversion. The tables are constant, so
 * tests that modify a value work on a copy of the row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VexoSrvExtData.h"
#include "helper/conversions.h"
#include "helper/value_navigation.h"
#include "testhost/value_builders.h"

using namespace VexoSrv;
using VexoTestHost::make_struct;
using VexoTestHost::make_vector;

namespace {

Message message_fixture() {
    Message message;
    message.set_name("MSG");
    message.set_domain("Source");
    message.set_severity(Severity::Warning);
    message.set_time_raised(Timestamp(5000));
    // The key is the text "1", which the path table reaches both as an index and as a member name.
    message.parameters()["1"] = Value("p1");
    return message;
}

// The confirmation time and state are left unset, so the path table can expect Timestamp(0) and 0
// for them.
Alarm alarm_fixture() {
    Alarm alarm;
    alarm.set_name("ALM");
    alarm.set_domain("Plant");
    alarm.set_id(4);
    alarm.set_severity(Severity::Error);
    alarm.set_time_cleared(Timestamp(3000));
    alarm.set_alarm_state(AlarmState::Cleared);
    alarm.set_active(true);
    return alarm;
}

Event event_fixture(Value payload) {
    Event event;
    event.set_name("EVT");
    event.set_domain("EventDomain");
    event.set_time_received(Timestamp(1000));
    Session session;
    session.set_id("sess");
    event.set_session(session);
    // The payload is held by value here, so moving it on leaves the caller's own objects alone.
    event.set_payload(std::move(payload));
    return event;
}

Value event_struct_fixture() {
    // The event is a local of its own because event_to_value moves the payload out of it.
    Event event = event_fixture(Value(message_fixture()));
    Value target;
    event_to_value(target, event, "localized");
    return target;
}

// A struct, a vector, a map, events with a message and an alarm payload, an
// alarm and the struct form of an event.
Value tree_fixture() {
    // The map m has a member named "1" beside x, placed second, so that a lookup by name and one
    // by position would give different answers for m::1.
    return make_struct({
        {"s", make_struct({{"a", make_struct({{"b", Value(7)}})}})},
        {"list", make_vector({Value(1), Value(2)})},
        {"m", make_struct({{"x", Value(1)}, {"1", Value("one")}}, ValueType::Map)},
        {"ev", Value(event_fixture(Value(message_fixture())))},
        {"alarmEv", Value(event_fixture(Value(alarm_fixture())))},
        {"al", Value(alarm_fixture())},
        {"evs", event_struct_fixture()},
    });
}

std::string describe(const std::optional<Value>& v) {
    // The type number is printed beside the text, since values of different types can read the
    // same, such as 1 and "1".
    return v ? "type " + std::to_string(static_cast<int>(v->type())) + " '" + v->get_string() + "'" : "nothing";
}

}  // namespace

TEST(ValueNode, StepsIntoVectorsAndMaps) {
    Value list = make_vector({Value(10), Value(20), Value(30)});
    Value record = make_struct({{"a", Value(1)}});
    Value number(5);
    struct Case {
        Value* value;
        const char* step;
        // An empty optional stands for a null pointer from node.
        std::optional<Value> changeable;  // what node(value, step, false) finds
        std::optional<Value> read_only;   // what node(const value, step) finds
    };
    // The changeable form takes a step on a vector only if it is made of digits, so 01 finds
    // element 1 while a sign or a leading blank finds nothing. The twenty nines do not fit into 64
    // bits and must be refused, not wrapped to some index. A scalar has no children, and a null
    // value gives null.
    const Case cases[] = {
        {&list, "1", Value(20), Value(20)},
        {&list, "01", Value(20), Value(20)},
        {&list, "+1", std::nullopt, Value(20)},  // only the read-only form skips the digits test
        {&list, " 1", std::nullopt, Value(20)},
        {&list, "5", std::nullopt, std::nullopt},
        {&list, "-1", std::nullopt, std::nullopt},
        {&list, "", std::nullopt, std::nullopt},
        {&list, "99999999999999999999", std::nullopt, std::nullopt},
        {&record, "a", Value(1), Value(1)},
        {&record, "b", std::nullopt, std::nullopt},
        {&number, "0", std::nullopt, std::nullopt},
        {nullptr, "0", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const Value* found = node(c.value, c.step, false);
        // The cast selects the overload for const values, which has no insert flag; without it the
        // call would not test the read-only form.
        const Value* read = node(static_cast<const Value*>(c.value), c.step);
        EXPECT_EQ(found ? std::optional<Value>(*found) : std::nullopt, c.changeable) << "'" << c.step << "'";
        EXPECT_EQ(read ? std::optional<Value>(*read) : std::nullopt, c.read_only) << "'" << c.step << "'";
    }

    // Insert appends to a vector whatever the step says, and adds a missing member.
    Value* appended = node(&list, "anything", true);
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(list.size(), 4u);
    // The pointer refers to the new element inside the vector, not to a copy: three elements were
    // there, so it sits at index 3.
    EXPECT_EQ(appended, list.at(3));
    EXPECT_EQ(appended->type(), ValueType::Null);
    const Value* inserted = node(&record, "b", true);
    EXPECT_EQ(inserted, record.find("b"));
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->type(), ValueType::Null);
    EXPECT_EQ(*node(&record, "a", true), Value(1)) << "an existing member is kept";
    // Insert does not turn a scalar into a container; the step fails.
    EXPECT_EQ(node(&number, "a", true), nullptr);
}

TEST(ValueNavigation, FollowPathAndNamedProperties) {
    const Value root = tree_fixture();
    struct Case {
        const char* path;
        std::optional<Value> expected;
    };
    // The numbers expected for enums follow from the fixtures: a message payload is type 0 and an
    // alarm payload type 1, Warning reads as 2, Error as 3 and Cleared as 2. For ev::severity the
    // event has no answer of its own, so the lookup moves to the message and returns its 2. In
    // ev::timeReceived::x the time is made for the lookup, so the rest of the path is ignored,
    // whereas s::a::b::deeper fails because 7 is a stored scalar without members.
    const Case cases[] = {
        {"s::a::b", Value(7)},
        {"s::a::c", std::nullopt},
        {"s::a::b::deeper", std::nullopt},
        {"list[1]", Value(2)},
        {"list[2]", std::nullopt},
        {"list::1", Value(2)},       // a name on a vector is an index
        {"m[x]", Value(1)},          // an index on a map is a member name
        {"m::1", Value("one")},
        // Answers made for the lookup end the walk.
        {"ev::timeReceived::x", Value(Timestamp(1000))},
        {"ev::type", Value(0)},
        {"ev::payloadType", Value(0)},
        {"ev::domain", Value("EventDomain")},
        {"ev::name", Value("EVT")},
        {"ev::sessionId", Value("sess")},
        // Other names asked of an event go to its payload.
        {"ev::message::severity", Value(2)},
        {"ev::severity", Value(2)},
        {"ev::sourceDomain", Value("Source")},
        {"ev::timeRaised", Value(Timestamp(5000))},
        {"ev::params[1]", Value("p1")},
        {"ev::payload::parameters::1", Value("p1")},
        {"ev::alarm", std::nullopt},  // the payload is no alarm
        {"ev::unknown", std::nullopt},
        {"alarmEv::type", Value(1)},
        {"alarmEv::alarm::id", Value(4)},
        {"alarmEv::message", std::nullopt},
        {"al::id", Value(4)},
        {"al::isActive", Value(true)},
        {"al::alarmState", Value(2)},
        {"al::confirmationState", Value(0)},
        {"al::timeCleared", Value(Timestamp(3000))},
        {"al::timeConfirmed", Value(Timestamp(0))},
        {"al::severity", Value(3)},
        {"al::Severity", std::nullopt},  // names are case-sensitive
        // The struct form of an event answers as the event does.
        {"evs::type", Value(0)},
        {"evs::text", Value("localized")},
        {"evs::localizedString", Value("localized")},
        {"evs::timeReceived", Value(Timestamp(1000))},
        {"evs::severity", Value(2)},
        {"evs::message::name", Value("MSG")},
        {"evs::payload::domain", Value("Source")},
        {"evs::alarm", std::nullopt},
        {"evs::sessionId", std::nullopt},  // the struct form has no session
    };
    for (const auto& c : cases) {
        const std::optional<Value> found = follow_tavik_path(c.path, root);
        EXPECT_EQ(found, c.expected) << c.path << ": got " << describe(found);
        if (found && c.expected) {
            // The type is checked separately, so the test does not depend on how == treats values
            // of different types.
            EXPECT_EQ(found->type(), c.expected->type()) << c.path;
        }
    }
    // The empty path and an invalid one give the root itself.
    for (const char* path : {"", "s::::a", "::s"}) EXPECT_EQ(follow_tavik_path(path, root), root) << path;
    // A Null root is still a found value: the result holds Null and is not an empty optional.
    EXPECT_EQ(follow_tavik_path("", Value()), Value());
}

TEST(ValueNavigation, PropertyReferencesPointIntoTheRecord) {
    const Value event(event_fixture(Value(message_fixture())));
    PropertyValue payload = named_property(event, "payload");
    // An answer comes either as a reference into the record or as an owned copy. The payload is
    // stored in the event, so the address itself must match, and the reference is good only as
    // long as the event lives.
    EXPECT_FALSE(payload.owned);
    EXPECT_EQ(payload.reference, &event.get_event().payload());
    PropertyValue parameters = named_property(event.get_event().payload(), "parameters");
    EXPECT_EQ(parameters.reference, &event.get_event().payload().get_message().parameters());
    EXPECT_TRUE(named_property(Value(5), "type").empty());
    // A struct with a member called type is not enough: it is not the struct form of an event, and
    // named_property does not fall back to plain members.
    EXPECT_TRUE(named_property(make_struct({{"type", Value(1)}}), "type").empty());

    // Without an Int payloadType and a payload, only the copied members answer.
    Value broken = event_struct_fixture();
    // The text "0" replaces the Int 0, so the payload can no longer be interpreted, while name is
    // still answered as an owned copy.
    broken.insert_or_update("payloadType", Value("0"));
    EXPECT_TRUE(event_value_property(broken, "payload").empty());
    EXPECT_EQ(event_value_property(broken, "name").owned, Value("EVT"));

    Value offered("text");
    PropertyValue taken;
    // set_owned takes the content out of its argument, which is left Null; a caller that still
    // needs the value has to copy it first.
    taken.set_owned(offered);
    EXPECT_EQ(taken.owned, Value("text"));
    EXPECT_EQ(offered.type(), ValueType::Null);
}

TEST(ValueNavigation, EventStructForm) {
    Event event = event_fixture(Value(alarm_fixture()));
    Value target;
    event_to_value(target, event, "text");
    EXPECT_EQ(target.type(), ValueType::Struct);
    EXPECT_EQ(target["payloadType"], Value(1));
    // The comparison needs a fresh fixture, because the event's own payload has been moved away by
    // now.
    EXPECT_EQ(target["payload"], Value(alarm_fixture()));
    EXPECT_EQ(target["domain"], Value("EventDomain"));
    EXPECT_EQ(target["localizedString"], Value("text"));
    EXPECT_EQ(event.payload().type(), ValueType::Null) << "the payload moves into the struct";
    EXPECT_TRUE(is_event_value(target));

    struct Case {
        const char* what;
        const char* member;
        Value replacement;
        bool added;
    };
    // The struct form has exactly six members, and the types of its members count as well as their
    // names. Value(1LL) holds the same number as the original payloadType but is an Int64, which
    // is enough to be rejected.
    const Case spoiled[] = {
        {"a seventh member", "extra", Value(1), true},
        {"payloadType not an Int", "payloadType", Value(1LL), false},
        {"timeReceived not a DateTime", "timeReceived", Value(0), false},
        {"name not a String", "name", Value(), false},
    };
    for (const auto& c : spoiled) {
        // Starting from a new copy of the intact struct means that one deviation alone has to
        // cause the refusal.
        Value v = target;
        v.insert_or_update(c.member, c.replacement);
        EXPECT_FALSE(is_event_value(v)) << c.what;
    }
    Value five_members = target;
    // Removing a member leaves five, the opposite case to the seventh member above.
    five_members.remove("payload");
    EXPECT_FALSE(is_event_value(five_members));
    EXPECT_FALSE(is_event_value(Value(ValueType::Vector)));
}

TEST(ValueNavigation, SetValueDeep) {
    struct Case {
        const char* what;
        Value source;
        Value target;
        ErrorValue result;
        Value expected;
    };
    // Source values are written over members and elements that the target already has; nothing is
    // added. A failure stops the copy but does not undo it: from [[1, 2]] onto [[0]] the 1 is
    // written before the second element is found missing, which leaves [[1]]. Likewise t keeps its
    // 0 when s, which comes before it, fails. In the last row the target takes over the Map type
    // of the source.
    const Case cases[] = {
        {"missing member at the top", make_struct({{"a", Value(1)}}), Value(ValueType::Struct),
         ErrorValue::UNEXPECTED, Value(ValueType::Struct)},
        {"members only the target has stay", make_struct({{"a", Value(1)}}),
         make_struct({{"a", Value(0)}, {"b", Value(5)}}), ErrorValue::SUCCESS,
         make_struct({{"a", Value(1)}, {"b", Value(5)}})},
        {"missing member below the top", make_struct({{"s", make_struct({{"a", Value(1)}})}, {"t", Value(2)}}),
         make_struct({{"s", Value(ValueType::Struct)}, {"t", Value(0)}}), ErrorValue::UNEXPECTED,
         make_struct({{"s", Value(ValueType::Struct)}, {"t", Value(0)}})},
        {"missing element below the top", make_vector({make_vector({Value(1), Value(2)})}),
         make_vector({make_vector({Value(0)})}), ErrorValue::UNEXPECTED, make_vector({make_vector({Value(1)})})},
        {"elements only the target has stay", make_vector({Value(1), Value(2)}),
         make_vector({Value(0), Value(0), Value(9)}), ErrorValue::SUCCESS,
         make_vector({Value(1), Value(2), Value(9)})},
        {"nested copy", make_struct({{"v", make_vector({make_struct({{"x", Value("new")}})})}}),
         make_struct({{"v", make_vector({make_struct({{"x", Value(0)}, {"y", Value(1)}})})}}), ErrorValue::SUCCESS,
         make_struct({{"v", make_vector({make_struct({{"x", Value("new")}, {"y", Value(1)}})})}})},
        {"scalar replaces scalar", Value(5), Value("x"), ErrorValue::SUCCESS, Value(5)},
        {"map source relabels", make_struct({}, ValueType::Map), make_struct({}), ErrorValue::SUCCESS,
         make_struct({}, ValueType::Map)},
    };
    for (const auto& c : cases) {
        // set_value_deep writes into its second argument, so the row's target has to be copied.
        Value target = c.target;
        EXPECT_EQ(set_value_deep(c.source, target), c.result) << c.what;
        EXPECT_EQ(target, c.expected) << c.what;
    }
}

TEST(ValueConversion, ConvertStrictChangesOnlyLosslessly) {
    struct Case {
        Value from;
        ValueType to;
        Value expected;
    };
    // Int and Double are exchanged when the number survives, and so are Struct and Map; in the
    // other rows the value keeps its type. 2.0 becomes 2, but 2.5 has a fraction and 1e12 is above
    // 2147483647. Int64 takes no part in either direction, even for a small number such as 3. The
    // NaN row also needs the == of Value to hold for two NaNs, which it does not for plain
    // doubles.
    const Case cases[] = {
        {Value(2.0), ValueType::Int, Value(2)},
        {Value(-0.0), ValueType::Int, Value(0)},
        {Value(2.5), ValueType::Int, Value(2.5)},
        {Value(1e12), ValueType::Int, Value(1e12)},  // integral but beyond Int
        {Value(std::numeric_limits<double>::quiet_NaN()), ValueType::Int,
         Value(std::numeric_limits<double>::quiet_NaN())},
        {Value(std::numeric_limits<double>::infinity()), ValueType::Int, Value(std::numeric_limits<double>::infinity())},
        {Value(3), ValueType::Double, Value(3.0)},
        {Value(3LL), ValueType::Double, Value(3LL)},
        {Value(3), ValueType::Int64, Value(3)},
        {Value("1"), ValueType::Int, Value("1")},
        {Value(2.0), ValueType::Int64, Value(2.0)},
        {make_struct({{"a", Value(1)}}), ValueType::Map, make_struct({{"a", Value(1)}}, ValueType::Map)},
        {make_struct({{"a", Value(1)}}, ValueType::Map), ValueType::Struct, make_struct({{"a", Value(1)}})},
        {make_vector({Value(1)}), ValueType::Struct, make_vector({Value(1)})},
        {Value(4), ValueType::Int, Value(4)},
    };
    for (const auto& c : cases) {
        Value v = c.from;
        convert_strict(v, c.to);
        // A value that was not converted could still compare equal to the expected one, so the
        // type is checked first.
        EXPECT_EQ(v.type(), c.expected.type()) << c.from.get_string() << " to " << static_cast<int>(c.to);
        EXPECT_EQ(v, c.expected) << c.from.get_string() << " to " << static_cast<int>(c.to);
    }
}
