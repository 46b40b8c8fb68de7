// Semantics of the host value: the conversion table, equality, the order over
// all values, member access and the container guarantees callers rely on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "VexoSrvExtData.h"
#include "testhost/value_builders.h"

using VexoSrv::Value;
using VexoSrv::ValueType;

namespace {

using VexoTestHost::make_struct;
using VexoTestHost::make_vector;

// Builds a Binary value, so that table rows can list their bytes directly.
Value bytes(std::initializer_list<uint8_t> list) { return Value(std::vector<uint8_t>(list)); }

// A text of type Any.
Value any(const std::string& text) {
    // Starts as a String because set_type(Any) keeps the text of a String only; from another
    // scalar it would leave an empty text.
    Value v(text);
    v.set_type(ValueType::Any);
    return v;
}

// A NaN is not equal to itself as a double, so the tests compare it wrapped in a Value or ask
// std::isnan.
const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

}  // namespace

// Windows file times count 100 ns intervals since 1601-01-01; the rows were
// worked out with Python's datetime.
TEST(Timestamp, FromFileTime) {
    // One row gives a tick count and the nanoseconds since 1970 it must become.
    struct Case {
        uint64_t file_time;
        int64_t ns;
    };
    // 116444736000000000 ticks are 1970-01-01, so one tick more gives 100 ns. The limit rows lie
    // 92233720368547758 ticks away, which is 9223372036854775800 ns and just fits an int64. One
    // tick further would need ...5900 and must stop at the limit instead of wrapping.
    const Case cases[] = {
        {116444736000000000ULL, 0},
        {116444736000000001ULL, 100},
        {116444735999999999ULL, -100},
        {116444736010000000ULL, 1000000000},
        {133590324301234567ULL, 1714558830123456700LL},  // 2024-05-01T10:20:30.1234567Z
        {116444736000000000ULL - 92233720368547758ULL, -9223372036854775800LL},
        {116444736000000000ULL + 92233720368547758ULL, 9223372036854775800LL},
        // Outside the nanosecond range: saturated.
        {0, std::numeric_limits<int64_t>::min()},
        {116444736000000000ULL - 92233720368547759ULL, std::numeric_limits<int64_t>::min()},
        {116444736000000000ULL + 92233720368547759ULL, std::numeric_limits<int64_t>::max()},
        {std::numeric_limits<uint64_t>::max(), std::numeric_limits<int64_t>::max()},
    };
    // The tick count is printed on failure, as it identifies the row.
    for (const Case& c : cases) {
        EXPECT_EQ(VexoSrv::Timestamp::from_file_time(c.file_time).nanoseconds(), c.ns) << c.file_time;
    }
}

// Walks the conversion table row by row, covering both successful and refused conversions. A new
// conversion rule needs a row here, and a rule with a limit needs one on either side of it.
TEST(Value, ConversionTable) {
    struct Case {
        const char* what;
        Value from;
        ValueType to;
        // Kept optional because Null is itself a valid result: "int to null" expects Value(),
        // which differs from expecting a failure.
        std::optional<Value> expected;  // nullopt: the conversion fails
    };
    // Some numbers worked out: 4294967296 is 2^32 and does not fit an Int, 1LL << 40 is
    // 1099511627776, and P1DT1H1M1S is 86400 + 3600 + 60 + 1 = 90061 seconds.
    const Case cases[] = {
        // Null becomes the empty value of every type; everything becomes Null.
        {"null to int", Value(), ValueType::Int, Value(0)},
        {"null to struct", Value(), ValueType::Struct, Value(ValueType::Struct)},
        {"int to null", Value(5), ValueType::Null, Value()},
        // Any: a text whose type is left open, converted as a String is.
        {"int to any", Value(5), ValueType::Any, any("5")},
        {"null to any", Value(), ValueType::Any, any("")},
        {"any to string", any("x"), ValueType::String, Value("x")},
        {"any to int", any("42"), ValueType::Int, Value(42)},
        {"any to timestamp", any("1970-01-01T00:00:01.5Z"), ValueType::DateTime,
         Value(VexoSrv::Timestamp(1500000000))},
        {"any to null", any("x"), ValueType::Null, Value()},
        {"bad any to int", any("x"), ValueType::Int, std::nullopt},
        {"struct to any", make_struct({{"a", Value(1)}}), ValueType::Any, std::nullopt},
        // Bool
        {"bool to int", Value(true), ValueType::Int, Value(1)},
        {"bool to string", Value(false), ValueType::String, Value("false")},
        {"int to bool", Value(-3), ValueType::Bool, Value(true)},
        {"not_a_number to bool", Value(not_a_number), ValueType::Bool, std::nullopt},
        {"word to bool", Value("TRUE"), ValueType::Bool, Value(true)},
        {"digit to bool", Value("0"), ValueType::Bool, Value(false)},
        {"other text to bool", Value("yes"), ValueType::Bool, std::nullopt},
        // Numbers between themselves
        {"int to int64", Value(7), ValueType::Int64, Value(7LL)},
        {"int64 in range to int", Value(-7LL), ValueType::Int, Value(-7)},
        {"int64 out of range to int", Value(4294967296LL), ValueType::Int, std::nullopt},
        {"double truncates to int", Value(-2.9), ValueType::Int, Value(-2)},
        {"double too big for int", Value(3e9), ValueType::Int, std::nullopt},
        {"double to int64", Value(3e9), ValueType::Int64, Value(3000000000LL)},
        {"infinity to int64", Value(infinity), ValueType::Int64, std::nullopt},
        {"int64 to double", Value(1LL << 40), ValueType::Double, Value(1099511627776.0)},
        // Text to numbers: the whole text, classic locale
        {"text to int", Value("42"), ValueType::Int, Value(42)},
        {"integral number text to int", Value("2.0"), ValueType::Int, Value(2)},
        {"fraction text to int", Value("2.5"), ValueType::Int, std::nullopt},
        {"trailing junk to int", Value("42x"), ValueType::Int, std::nullopt},
        {"empty text to int", Value(""), ValueType::Int, std::nullopt},
        {"text to int64", Value("-9223372036854775808"), ValueType::Int64,
         Value(std::numeric_limits<long long>::min())},
        {"comma decimal to double", Value("1,5"), ValueType::Double, std::nullopt},
        {"text to double", Value("1.5e3"), ValueType::Double, Value(1500.0)},
        {"NaN text to double", Value("NaN"), ValueType::Double, Value(not_a_number)},
        {"-Infinity text to double", Value("-Infinity"), ValueType::Double, Value(-infinity)},
        // Numbers to text
        {"int to string", Value(-12), ValueType::String, Value("-12")},
        {"double to shortest text", Value(0.1), ValueType::String, Value("0.1")},
        {"infinity to text", Value(infinity), ValueType::String, Value("Infinity")},
        // Times
        {"iso text to timestamp", Value("1970-01-01T00:00:01.5Z"), ValueType::DateTime,
         Value(VexoSrv::Timestamp(1500000000))},
        {"timestamp to iso text", Value(VexoSrv::Timestamp(1500000000)), ValueType::String,
         Value("1970-01-01T00:00:01.5Z")},
        {"bad iso text", Value("yesterday"), ValueType::DateTime, std::nullopt},
        {"duration text to timespan", Value("P1DT1H1M1S"), ValueType::TimeSpan,
         Value(VexoSrv::Timespan(90061LL * 1000000000))},
        {"timespan to duration text", Value(VexoSrv::Timespan(-1500000000)), ValueType::String,
         Value("-PT1.5S")},
        {"int64 ns to timestamp", Value(5LL), ValueType::DateTime, Value(VexoSrv::Timestamp(5))},
        {"timestamp to int64 ns", Value(VexoSrv::Timestamp(5)), ValueType::Int64, Value(5LL)},
        {"timestamp to int", Value(VexoSrv::Timestamp(5)), ValueType::Int, std::nullopt},
        // Bytes
        {"base64 to binary", Value("AQID"), ValueType::Binary, bytes({1, 2, 3})},
        {"binary to base64", bytes({1, 2, 3}), ValueType::String, Value("AQID")},
        {"not base64", Value("A?=="), ValueType::Binary, std::nullopt},
        // Containers
        {"map to struct", make_struct({{"a", Value(1)}}, ValueType::Map), ValueType::Struct,
         make_struct({{"a", Value(1)}})},
        {"vector to struct", make_vector({Value(1)}), ValueType::Struct, std::nullopt},
        {"struct to vector", make_struct({{"a", Value(1)}}), ValueType::Vector, std::nullopt},
        {"int to vector", Value(1), ValueType::Vector, std::nullopt},
        {"string to map", Value("{}"), ValueType::Map, std::nullopt},
    };
    for (const auto& c : cases) {
        // Converts a copy, so that c.from stays available to show whether a failed conversion
        // changed anything.
        Value v = c.from;
        bool converted = v.convert(c.to);
        if (c.expected) {
            EXPECT_TRUE(converted) << c.what;
            EXPECT_EQ(v.type(), c.expected->type()) << c.what;
            // Compares as Values, where NaN equals NaN; comparing the doubles themselves would
            // fail the "NaN text to double" row.
            EXPECT_TRUE(v == *c.expected) << c.what << ": got " << v.get_string();
        } else {
            EXPECT_FALSE(converted) << c.what;
            // Checks that convert works aside and swaps only on success. The type is checked on
            // its own so that a half-done change is named in the output.
            EXPECT_TRUE(v == c.from) << c.what << ": a failed conversion must not change the value";
            EXPECT_EQ(v.type(), c.from.type()) << c.what;
        }
    }
}

// The typed getters accept other types by converting, and answer zero or an empty text when the
// conversion fails, so callers cannot tell "x" from "0" by the number alone.
TEST(Value, ReadersGoThroughTheTableAndGiveZeroOnFailure) {
    EXPECT_EQ(Value("17").get_int32(), 17);
    EXPECT_EQ(Value("x").get_int32(), 0);
    // Reading a double as an integer truncates like convert does: 2.75 gives 2.
    EXPECT_EQ(Value(2.75).get_int64(), 2);
    EXPECT_EQ(Value(5).get_string(), "5");
    // A vector has no text form, so the failed conversion reads as the empty text.
    EXPECT_EQ(Value(make_vector({Value(1)})).get_string(), "");
    EXPECT_DOUBLE_EQ(Value(true).get_double(), 1.0);
    // c_str does not convert: for Int 5 it gives an empty text where get_string gives "5".
    EXPECT_STREQ(Value(5).c_str(), "");
    // The C text stops at the first NUL byte, the full text does not.
    Value with_nul("a\0b", 3);
    // The length is passed explicitly, since a constructor taking only the C text could not see
    // past the NUL. Size counts all three bytes.
    EXPECT_EQ(with_nul.size(), 3u);
    EXPECT_EQ(with_nul.get_string(), std::string("a\0b", 3));
    EXPECT_EQ(static_cast<std::string>(with_nul), "a");
    // An empty Binary must give an empty list.
    EXPECT_TRUE(static_cast<std::vector<uint8_t>>(Value(ValueType::Binary)).empty());
    EXPECT_EQ(static_cast<std::vector<uint8_t>>(bytes({9, 8})), (std::vector<uint8_t>{9, 8}));
}

// Checks the five comparison operators against a ranked list. Equality needs the same type, and
// values of different types are ordered by type alone.
TEST(Value, EqualityIsStrictOnTypeAndOrderIsTotal) {
    // Listed in ascending order; equal neighbours share a group number.
    struct Ranked {
        Value value;
        // Rows with the same number must be equal, and a lower number must sort first. A new row
        // needs its number to fit between its neighbours.
        int group;
    };
    // Rows follow the order of types first and content second. That is why Int64 1 stands in group
    // 19, far behind Int 1 in group 4 and even behind the structs.
    const std::vector<Ranked> ranked = {
        {Value(), 0},
        {Value(false), 1},
        {Value(true), 2},
        {Value(-1), 3},
        {Value(1), 4},
        {Value(-infinity), 5},
        {Value(-0.0), 6},
        {Value(0.0), 6},
        {Value(infinity), 7},
        {Value(not_a_number), 8},
        {Value(-not_a_number), 8},
        {Value(""), 9},
        {Value("a"), 10},
        {Value("a\xff"), 11},  // bytes compare unsigned
        {Value("b"), 12},
        {make_vector({}), 13},
        {make_vector({Value(1)}), 14},
        {make_vector({Value(1), Value(0)}), 15},
        {make_vector({Value(2)}), 16},
        {make_struct({{"a", Value(1)}, {"b", Value(2)}}, ValueType::Map), 17},
        {make_struct({{"b", Value(2)}, {"a", Value(1)}}, ValueType::Map), 17},  // order of insertion does not count
        {make_struct({{"a", Value(1)}}), 18},
        {Value(1LL), 19},
        {Value(VexoSrv::Timestamp(1)), 20},
        {Value(VexoSrv::Timespan(1)), 21},
        {any(""), 22},
        {any("a"), 23},
        {any("b"), 24},
    };
    // Compares every row with every row, itself included and in both directions. This also catches
    // an order that claims both a < b and b < a. The printed i and j are row positions, not group
    // numbers.
    for (size_t i = 0; i < ranked.size(); ++i) {
        for (size_t j = 0; j < ranked.size(); ++j) {
            const Value& a = ranked[i].value;
            const Value& b = ranked[j].value;
            int ga = ranked[i].group, gb = ranked[j].group;
            // The group numbers are plain ints, so their comparison gives the expected answer:
            // rows 6 and 7, the two zeros, share group 6 and must be equal and not less.
            EXPECT_EQ(a < b, ga < gb) << i << " < " << j;
            EXPECT_EQ(a == b, ga == gb) << i << " == " << j;
            EXPECT_EQ(a <= b, ga <= gb) << i << " <= " << j;
            EXPECT_EQ(a > b, ga > gb) << i << " > " << j;
            EXPECT_EQ(a >= b, ga >= gb) << i << " >= " << j;
        }
    }
    // Numbers of different types are different values.
    EXPECT_NE(Value(1), Value(1LL));
    // Holds although both are one, because compare looks at the type before the number.
    EXPECT_NE(Value(1), Value(1.0));
    // Sorting with NaNs inside keeps a strict weak order (no crash, NaNs last).
    std::vector<Value> doubles{Value(not_a_number), Value(3.0), Value(not_a_number), Value(-1.0)};
    // The expected result is -1, 3, NaN, NaN. If NaN were equal to all numbers, std::sort would
    // have undefined behaviour.
    std::sort(doubles.begin(), doubles.end());
    EXPECT_EQ(doubles[0].get_double(), -1.0);
    EXPECT_TRUE(std::isnan(doubles[3].get_double()));
}

// Reading a member that does not exist gives Null, while writing through a changeable value
// creates it. Which of the two happens depends on whether the value is const.
TEST(Value, MissingMembersReadAsNullWithoutInserting) {
    const Value config = make_struct({{"mode", Value(2)}});
    EXPECT_EQ(config["absent"].type(), ValueType::Null);
    // "mode" holds an Int, and asking a scalar for a member also reads as Null, so a chain of
    // lookups needs no check at each level.
    EXPECT_EQ(config["mode"]["deeper"].type(), ValueType::Null);
    EXPECT_EQ(config[3].type(), ValueType::Null);
    // find returns a null pointer for an absent name, which lets a caller tell it from a member
    // that holds Null.
    EXPECT_EQ(config.find("absent"), nullptr);
    // None of the reads above may have added a member.
    EXPECT_EQ(config.size(), 1u);

    // A changeable copy is needed because config is const and its operator[] inserts nothing.
    Value changeable = config;
    changeable["added"] = Value(1);
    // "mode" from the copy plus "added".
    EXPECT_EQ(changeable.size(), 2u);
    // Writes through a missing path on a scalar go nowhere and change nothing.
    changeable["mode"]["inner"] = Value(5);
    // The Int 2 must survive the write above; it does not turn into a Struct the way a Null does.
    EXPECT_EQ(changeable["mode"], Value(2));
    // A Null value becomes a Struct on first member access.
    Value fresh;
    // Only a Null changes its type like this, and it becomes a Struct, not a Map.
    fresh["x"] = Value(1);
    EXPECT_EQ(fresh.type(), ValueType::Struct);
}

// Callers may hold references and pointers to members and elements while a container grows, and
// may rely on iteration in insertion order. Both must survive any change to how the containers
// store their entries.
TEST(Value, MembersKeepInsertionOrderAndStableAddresses) {
    Value map(ValueType::Map);
    // This reference is kept while 102 more members are added, enough for the storage to grow
    // several times.
    Value& first = map.insert("z", Value(1));
    map.insert("a", Value(2));
    map.insert("m", Value(3));
    for (int i = 0; i < 100; ++i) map.insert("k" + std::to_string(i), Value(i));
    // Compares addresses, not values: the member found must be the same object as the one first
    // inserted.
    EXPECT_EQ(&first, map.find("z"));

    // insert keeps an existing member; insert_or_update replaces it in place.
    EXPECT_EQ(map.insert("a", Value(99)), Value(2));
    // The replaced member keeps its place, so a pointer taken before still leads to the new value
    // 99.
    Value& updated = map.insert_or_update("a", Value(99));
    EXPECT_EQ(&updated, map.find("a"));
    EXPECT_EQ(map["a"], Value(99));

    // The second call returns false because the first has already removed the member.
    EXPECT_TRUE(map.remove("z"));
    EXPECT_FALSE(map.remove("z"));
    std::vector<std::string> names;
    // With "z" gone, iteration starts with "a" and "m", followed by k0 to k99 in the order they
    // were added, not sorted.
    for (auto it = map.begin(); it != map.end(); ++it) names.push_back(it.name());
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "a");
    EXPECT_EQ(names[1], "m");
    EXPECT_EQ(map["m"], Value(3));  // lookups still right after the removal shifted positions

    // Removing by a name that lives in the map itself (the entries behind it shift).
    Value copies(ValueType::Map);
    // "seed" goes in first, so begin() stands on it and name() yields the name kept inside the
    // entry about to be removed.
    copies.insert("seed", Value(0));
    for (int i = 0; i < 40; ++i) copies.insert("seed" + std::to_string(i), Value(i));
    EXPECT_TRUE(copies.get_map().remove(copies.begin().name()));
    // The lookup must miss "seed" and still find "seed0", whose position moved from 1 to 0.
    EXPECT_FALSE(copies.contains("seed"));
    EXPECT_EQ(copies["seed0"], Value(0));

    Value list(ValueType::Vector);
    // The same guarantee for vectors: head must stay valid through 100 appends and one insertion
    // at the front.
    Value& head = list.push_back(Value("head"));
    for (int i = 0; i < 100; ++i) list.push_back(Value(i));
    EXPECT_EQ(&head, list.at(0));
    list.insert(list.begin(), Value("new head"));
    // The insertion moved the element from position 0 to 1 without changing its address.
    EXPECT_EQ(&head, list.at(1));
    int count = 0;
    for (const Value& element : list) {
        (void)element;
        ++count;
    }
    // One head, 100 numbers and the new head make 102.
    EXPECT_EQ(count, 102);
    // Removes "new head", so the old head is first again.
    EXPECT_TRUE(list.remove(0));
    EXPECT_EQ(list[0], Value("head"));
}

TEST(Value, AssigningAChildToItsParentIsSafe) {
    Value tree = make_struct({{"child", make_struct({{"leaf", Value(7)}})}});
    // The source lives inside the target. The assignment must secure the child before it lets go
    // of the old content, or it would read freed memory.
    tree = tree["child"];
    EXPECT_EQ(tree["leaf"], Value(7));
    Value list = make_vector({make_vector({Value(1)})});
    // The same with a move: the inner vector must be taken out before the outer one that holds it
    // is released.
    list = std::move(list[0]);
    EXPECT_EQ(list[0], Value(1));
}

// set_type changes the type without converting: Int 5 set to String gives an empty text, where
// convert would give "5". The exception is the pair String and Any, which keeps the text in both
// directions.
TEST(Value, SetTypeAndClear) {
    Value v(5);
    v.set_type(ValueType::Int);
    EXPECT_EQ(v, Value(5)) << "same type is a no-op";
    v.set_type(ValueType::String);
    EXPECT_EQ(v, Value(""));
    // Any keeps a String's text and leaves containers and records as they are.
    struct Case {
        const char* what;
        Value from;
        Value expected;
    };
    // The rows cover three outcomes: text is kept including bytes after a NUL, other scalars and
    // Null give the empty text, and containers ignore the request.
    const Case to_any[] = {
        {"string keeps its text", Value("1970-01-01T00:00:00Z"), any("1970-01-01T00:00:00Z")},
        {"bytes after a NUL stay", Value("a\0b", 3), any(std::string("a\0b", 3))},
        {"other scalar gives the empty text", Value(5), any("")},
        {"null gives the empty text", Value(), any("")},
        {"struct unchanged", make_struct({{"a", Value(1)}}), make_struct({{"a", Value(1)}})},
        {"vector unchanged", make_vector({Value(1)}), make_vector({Value(1)})},
    };
    for (const auto& c : to_any) {
        Value retyped = c.from;
        retyped.set_type(ValueType::Any);
        // For the container rows this expects the old type, since set_type(Any) leaves them as
        // they are.
        EXPECT_EQ(retyped.type(), c.expected.type()) << c.what;
        EXPECT_EQ(retyped, c.expected) << c.what;
    }
    Value text = any("abc");
    EXPECT_STREQ(text.c_str(), "abc");
    EXPECT_EQ(text.size(), 3u);
    // The way back from Any to String keeps the text as well.
    text.set_type(ValueType::String);
    EXPECT_EQ(text, Value("abc"));
    Value s = make_struct({{"a", Value(1)}});
    // clear removes the members but keeps the type, so the value is an empty Struct and not Null.
    s.clear();
    EXPECT_EQ(s.type(), ValueType::Struct);
    EXPECT_TRUE(s.empty());
    // Empty does not mean zero: an Int 0 holds a value, while Null is both empty and not set.
    EXPECT_FALSE(Value(0).empty());
    EXPECT_TRUE(Value().empty());
    EXPECT_FALSE(Value().isset());
}

// Converts an alarm to a struct and back, then reads a message from a struct written by hand. Both
// conversions go through Value::convert and the record helpers behind it.
TEST(Value, RecordsRoundTripThroughTheirStructForm) {
    // The fields get recognisable values, so one that is lost on the way shows up in the final
    // comparison.
    VexoSrv::Alarm alarm;
    alarm.set_name("ALARM_X");
    alarm.set_domain("Plant");
    alarm.set_id(4);
    alarm.set_severity(VexoSrv::Severity::Error);
    alarm.set_time_raised(VexoSrv::Timestamp(1000));
    alarm.set_alarm_state(VexoSrv::AlarmState::Cleared);
    alarm.set_active(true);
    // Parameters are a Map; one set up as a Struct comes back as a Map.
    alarm.parameters()["1"] = Value("p");
    // Member access on the parameters has made them a Struct, which is the starting point this
    // part of the test needs.
    ASSERT_EQ(alarm.parameters().type(), ValueType::Struct);
    // Goes to Struct and back to Alarm; the parameters return as a Map whatever they were before.
    Value struct_parameters(alarm);
    ASSERT_TRUE(struct_parameters.convert(ValueType::Struct));
    ASSERT_TRUE(struct_parameters.convert(ValueType::Alarm));
    EXPECT_EQ(struct_parameters.get_alarm().parameters().type(), ValueType::Map);
    // Must happen before the second round trip. The parameters come back as a Map, and a Map never
    // equals a Struct even with the same members, so the comparison at the end would otherwise
    // fail.
    alarm.parameters().convert(ValueType::Map);

    Value v(alarm);
    ASSERT_TRUE(v.convert(ValueType::Struct));
    EXPECT_EQ(v["name"], Value("ALARM_X"));
    // Enumerations are written as their Int number, here 2 for Cleared.
    EXPECT_EQ(v["alarmState"], Value(2));
    ASSERT_TRUE(v.convert(ValueType::Alarm));
    // Compares the whole record with the original, so each field set above has to survive both
    // conversions.
    EXPECT_TRUE(v.get_alarm() == alarm);

    // A struct read from text: names for enumerations, ISO text for times.
    Value text_form = make_struct({{"name", Value("M")},
                                 {"severity", Value("warning")},
                                 {"timeRaised", Value("1970-01-01T00:00:01Z")}});
    // Reading accepts more than writing produces: "warning" is matched to Severity::Warning, and
    // the ISO time one second after 1970 becomes 1000000000 ns.
    ASSERT_TRUE(text_form.convert(ValueType::Message));
    EXPECT_EQ(text_form.get_message().severity(), VexoSrv::Severity::Warning);
    EXPECT_EQ(text_form.get_message().time_raised().nanoseconds(), 1000000000);

    // A name must be text. The Int 5 is not turned into "5" but makes the whole conversion fail.
    Value wrong = make_struct({{"name", Value(5)}});
    EXPECT_FALSE(wrong.convert(ValueType::Message));
    // After the failure the value is still the struct it was.
    EXPECT_EQ(wrong.type(), ValueType::Struct);
}

// A command and its copy must not share a mapper, or a result set on one would appear in the
// other.
TEST(Command, CopiesKeepTheirOwnMapper) {
    VexoSrv::Command original("Symbol");
    VexoSrv::Command copy = original;
    // Set on the copy only, so the original must still report SUCCESS.
    copy.mapper().set_result(VexoSrv::ErrorValue::INVALID_SYMBOL);
    EXPECT_EQ(copy.result(), VexoSrv::ErrorValue::INVALID_SYMBOL);
    EXPECT_EQ(original.result(), VexoSrv::ErrorValue::SUCCESS);

    std::vector<VexoSrv::Command> commands;
    // Twenty appends without a reserve make the vector grow and relocate its commands several
    // times, so each must come through with a mapper of its own.
    for (int i = 0; i < 20; ++i) commands.emplace_back("S" + std::to_string(i));  // reallocation moves them
    commands[3].mapper().set_domain("D");
    EXPECT_STREQ(commands[3].domain(), "D");
    // A neighbour has no domain and answers a null pointer, which shows that the change to
    // commands[3] stayed there.
    EXPECT_EQ(commands[2].domain(), nullptr);
}

// Timestamp and Timespan share the way from milliseconds to nanoseconds but round differently on
// the way back.
TEST(TimeNumbers, MillisecondsBothWays) {
    struct Case {
        int64_t ms;
        int64_t ns;
    };
    // One millisecond is 1000000 ns, so 1500 gives 1500000000. The int64 limits would overflow
    // when multiplied and must stop at the limit of the same sign.
    const Case cases[] = {
        {0, 0},
        {1500, 1500000000},
        {-1, -1000000},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},  // saturates
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VexoSrv::Timestamp::from_milliseconds(c.ms).nanoseconds(), c.ns) << c.ms;
        EXPECT_EQ(VexoSrv::Timespan::from_milliseconds(c.ms).nanoseconds(), c.ns) << c.ms;
    }
    // A point in time rounds down to its millisecond, a duration toward zero.
    EXPECT_EQ(VexoSrv::Timestamp(-1).milliseconds(), -1);
    // 1.999999 ms gives 1 by either rounding, so only negative values tell the two rules apart.
    EXPECT_EQ(VexoSrv::Timestamp(1999999).milliseconds(), 1);
    // -1.999999 ms gives -1 toward zero; rounding down, as a Timestamp does, would give -2.
    EXPECT_EQ(VexoSrv::Timespan(-1999999).milliseconds(), -1);
}
