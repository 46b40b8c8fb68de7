/*
 * Pins down the hash functions for raw bytes, strings, integers, Value and Command. Fixed numbers
 * guard against a changed algorithm, while the other tests compare hashes with each other. The
 * larger tables start from a base object, apply one change per row and expect a different hash, so
 * a field left out of the hash shows up under its row's name. The helpers at the top build the
 * base objects.
 */
#include "helper/hash_helper.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace VexoSrv;
using namespace VexoSrv::Hash;

namespace {

// Builds a Value of the given type, here Map or Struct, by inserting the entries in the order of
// the list.
Value members(ValueType type, std::initializer_list<std::pair<const char*, Value>> entries) {
    Value v(type);
    for (const auto& [name, member] : entries) v.insert(name, member);
    return v;
}

Value vector_of(std::initializer_list<Value> items) {
    Value v(ValueType::Vector);
    for (const Value& item : items) v.push_back(item);
    return v;
}

// This and the next two builders fill in the fields that the table in EveryPartOfAValueCounts
// changes one at a time, so a row's new value always has to differ from the one given here.
Event sample_event() {
    Event e;
    e.set_name("Started");
    e.set_domain("PLC1");
    e.set_payload(Value(5));
    e.set_time_received(Timestamp(1000));
    return e;
}

Message sample_message() {
    Message m;
    m.set_name("MSG_X");
    m.set_domain("PLC1");
    m.set_severity(Severity::Warning);
    m.set_time_raised(Timestamp(2000));
    m.set_parameters(members(ValueType::Map, {{"0", Value("p")}}));
    return m;
}

Alarm sample_alarm() {
    Alarm a;
    a.set_id(7);
    a.set_name("ALARM_X");
    a.set_domain("PLC1");
    a.set_severity(Severity::Error);
    a.set_confirmation_state(AlarmConfirmationState::Wait);
    a.set_time_raised(Timestamp(3000));
    a.set_time_cleared(Timestamp(4000));
    a.set_parameters(members(ValueType::Map, {{"0", Value("p")}}));
    return a;
}

}  // namespace

TEST(Hash, ReferenceVectors) {
    // An empty input does not hash to zero: plhash() gives 534543 here, the same value that
    // NegativeLengthReadsNothing expects.
    EXPECT_EQ(plhash("", 0), 534543u);
    EXPECT_EQ(plhash("abc"), 985373049u);
    // An empty string and a null pointer with length zero must agree, since both stand for no
    // bytes.
    EXPECT_EQ(get_hash(std::string()), 0xCD9C97CFu);
    EXPECT_EQ(get_hash(nullptr, 0), 0xCD9C97CFu);
    EXPECT_EQ(get_hash(std::string("abc")), 0x10682659u);

    // The pair type makes x an int64_t, so these rows test the 64-bit integer overload and not the
    // one for a Value.
    const std::pair<int64_t, uint32_t> integers[] = {{0, 0xCD94BFDE}, {1, 0xCD94BFD1}, {-1, 0xCD94BF9E}};
    for (const auto& [x, expected] : integers) EXPECT_EQ(get_hash(x), expected) << x;

    // The three empty containers at the end have no members, yet their hashes differ: the type
    // alone is enough to separate a Vector, a Map and a Struct.
    const std::pair<Value, uint32_t> values[] = {
        {Value(), 0xCD94BFDF},
        {Value(true), 0xCD94BF12},
        {Value(false), 0xCD94BF1D},
        {Value("abc"), 0x1068195C},
        {Value(1.0), 0x0774F0CA},
        {Value(ValueType::Vector), 0x9E3779BE},
        {Value(ValueType::Map), 0xCD94BE57},
        {Value(ValueType::Struct), 0xCD94B1E9},
    };
    for (const auto& [value, expected] : values)
        EXPECT_EQ(get_hash(value), expected) << "type " << static_cast<int>(value.type());
}

TEST(Hash, NegativeLengthReadsNothing) {
    const char byte = 'x';
    // The cast turns -1 into the largest size_t. Taken as a real length, it would read far beyond
    // the single byte; the expected result is that of an empty input.
    EXPECT_EQ(plhash(&byte, static_cast<size_t>(-1)), 534543u);
    EXPECT_EQ(plhash(nullptr), 534543u);
}

TEST(Hash, RunningHashesAgreeWithTheDirectOnes) {
    // Rebuilds a string's hash by hand: starting from seed 0, mixing in 0 and then the text gives
    // the same number as get_hash(). Both steps and their order belong to the result.
    uint32_t seed = 0;
    hashlist(seed, 0);
    hashlist(seed, "abc");
    EXPECT_EQ(seed, get_hash(std::string("abc")));

    seed = 0;
    // An int64_t needs a single step from seed 0, without the leading 0 that the string took.
    hashlist64(seed, -1);
    EXPECT_EQ(seed, get_hash(int64_t{-1}));
}

TEST(Hash, MapsHashTheirMembersWithTheirNames) {
    const Value map = members(ValueType::Map, {{"a", Value(1)}, {"b", Value(2)}});
    const Value same = members(ValueType::Map, {{"a", Value(1)}, {"b", Value(2)}});
    // Swapped keeps the same names and the same set of values, so it differs only if each value is
    // hashed together with its own name.
    const Value swapped = members(ValueType::Map, {{"a", Value(2)}, {"b", Value(1)}});
    const Value renamed = members(ValueType::Map, {{"a", Value(1)}, {"c", Value(2)}});
    EXPECT_EQ(get_hash(map), get_hash(same));
    EXPECT_NE(get_hash(map), get_hash(swapped));
    EXPECT_NE(get_hash(map), get_hash(renamed));
    // The same members under another type: the hash has to include Struct or Map itself.
    EXPECT_NE(get_hash(map), get_hash(Value(map.get_map(), ValueType::Struct)));
}

TEST(Hash, StringsHashEveryByte) {
    // The explicit length 3 keeps the zero byte and what follows it. A hash that stopped at the
    // first zero byte would see just "a" in all of these values and make them equal.
    const Value with_nul("a\0b", 3);
    EXPECT_NE(get_hash(with_nul), get_hash(Value("a")));
    EXPECT_NE(get_hash(with_nul), get_hash(Value("a\0c", 3)));
    EXPECT_EQ(get_hash(std::string("a\0b", 3)), get_hash("a\0b", 3));
    EXPECT_NE(get_hash(std::string("a\0b", 3)), get_hash(std::string("a")));
}

// Every part of a value enters its hash: each variant differs from the base.
TEST(Hash, EveryPartOfAValueCounts) {
    Vector<Value> items;
    // A struct inside a vector, so that a row below can change a member two levels down, reached
    // as v[0]["y"].
    items.push_back(members(ValueType::Struct, {{"x", Value(1)}, {"y", Value("deep")}}));
    const Value nested(items);

    struct Case {
        const char* what;
        Value base;
        std::function<void(Value&)> change;
    };
    // Rows named "against" keep the content and change the type, such as 1 as int and as int64.
    // The row for the high half goes from 1 to 4294967297, whose low 32 bits are still 1, so a
    // hash of the low half alone would not notice.
    const Case cases[] = {
        {"int against int64", Value(1), [](Value& v) { v = Value(int64_t{1}); }},
        {"int against double", Value(1), [](Value& v) { v = Value(1.0); }},
        {"int value", Value(1), [](Value& v) { v = Value(2); }},
        {"int64 high half", Value(int64_t{1}), [](Value& v) { v = Value(int64_t{1} << 32 | 1); }},
        {"timestamp", Value(Timestamp(5)), [](Value& v) { v = Value(Timestamp(6)); }},
        {"timestamp against timespan", Value(Timestamp(5)), [](Value& v) { v = Value(Timespan(5)); }},
        {"timespan", Value(Timespan(5)), [](Value& v) { v = Value(Timespan(-5)); }},
        {"binary byte", Value(std::vector<uint8_t>{1, 2}), [](Value& v) { v = Value(std::vector<uint8_t>{1, 3}); }},
        {"binary against string", Value(std::vector<uint8_t>{'a'}), [](Value& v) { v = Value("a"); }},
        {"vector order", vector_of({1, 2}), [](Value& v) { v = vector_of({2, 1}); }},
        {"deep struct member", nested, [](Value& v) { v[0]["y"] = Value("other"); }},
        {"extra vector item", nested, [](Value& v) { v.push_back(Value()); }},
        {"event name", Value(sample_event()), [](Value& v) { v.get_event().set_name("Stopped"); }},
        {"event payload", Value(sample_event()), [](Value& v) { v.get_event().set_payload(Value(6)); }},
        {"event domain", Value(sample_event()), [](Value& v) { v.get_event().set_domain("PLC2"); }},
        {"event time", Value(sample_event()), [](Value& v) { v.get_event().set_time_received(Timestamp(1001)); }},
        {"message name", Value(sample_message()), [](Value& v) { v.get_message().set_name("MSG_Y"); }},
        {"message time", Value(sample_message()), [](Value& v) { v.get_message().set_time_raised(Timestamp(1)); }},
        {"message domain", Value(sample_message()), [](Value& v) { v.get_message().set_domain("PLC2"); }},
        {"message severity", Value(sample_message()), [](Value& v) { v.get_message().set_severity(Severity::Error); }},
        {"message parameters", Value(sample_message()), [](Value& v) { v.get_message().parameters()["0"] = Value("q"); }},
        {"alarm id", Value(sample_alarm()), [](Value& v) { v.get_alarm().set_id(8); }},
        {"alarm name", Value(sample_alarm()), [](Value& v) { v.get_alarm().set_name("ALARM_Y"); }},
        {"alarm confirmation", Value(sample_alarm()),
         [](Value& v) { v.get_alarm().set_confirmation_state(AlarmConfirmationState::Confirmed); }},
        {"alarm cleared", Value(sample_alarm()), [](Value& v) { v.get_alarm().set_time_cleared(Timestamp(1)); }},
        {"alarm raised", Value(sample_alarm()), [](Value& v) { v.get_alarm().set_time_raised(Timestamp(1)); }},
        {"alarm domain", Value(sample_alarm()), [](Value& v) { v.get_alarm().set_domain("PLC2"); }},
        {"alarm severity", Value(sample_alarm()), [](Value& v) { v.get_alarm().set_severity(Severity::Critical); }},
        {"alarm parameters", Value(sample_alarm()), [](Value& v) { v.get_alarm().parameters()["0"] = Value("q"); }},
    };
    for (const Case& c : cases) {
        Value changed = c.base;
        // The untouched copy must hash like its base; otherwise the inequality below could come
        // from the copying and not from the change.
        EXPECT_EQ(get_hash(changed), get_hash(c.base)) << c.what;
        c.change(changed);
        // The base is hashed again after the change, so this also fails if the copy shares its
        // data with the base and both change together.
        EXPECT_NE(get_hash(changed), get_hash(c.base)) << c.what;
    }
}

TEST(Hash, EveryPartOfACommandCounts) {
    Command base("Sym");
    // The two values differ on purpose: were they equal, the row that exchanges them would change
    // nothing.
    base.set_write_value(Value(1));
    base.set_read_value(Value(2));

    // A paging record without "maxEntries" counts as no paging.
    Command empty_paging = base;
    empty_paging.set_paging(Value(ValueType::Map));
    EXPECT_EQ(get_hash(empty_paging), get_hash(base));
    // The name is not part of it.
    Command renamed = base;
    renamed.set_name("Other");
    EXPECT_EQ(get_hash(renamed), get_hash(base));

    struct Case {
        const char* what;
        std::function<void(Command&)> change;
    };
    // Each row replaces one part of the command, apart from the exchange, which keeps both values
    // and swaps their roles. The paging row adds the "maxEntries" member that makes a paging
    // record count.
    const Case cases[] = {
        {"result", [](Command& c) { c.set_result(ErrorValue::FAIL); }},
        {"extension result", [](Command& c) { c.set_extension_result(3); }},
        {"options", [](Command& c) { c.set_options(CommandOption::Poll); }},
        {"read value", [](Command& c) { c.set_read_value(Value(3)); }},
        {"write value", [](Command& c) { c.set_write_value(Value(3)); }},
        {"read and write value exchanged", [](Command& c) {
             c.set_read_value(Value(1));
             c.set_write_value(Value(2));
         }},
        {"paging maxEntries", [](Command& c) { c.paging()["maxEntries"] = Value(10); }},
    };
    for (const Case& c : cases) {
        Command changed = base;
        c.change(changed);
        EXPECT_NE(get_hash(changed), get_hash(base)) << c.what;
    }
}
