/*
 * Checks the helpers that compare, match, search and convert VexoSrv values. Most tests send a
 * local table of cases through one helper and print the operands or a label when a row fails, so a
 * new edge case is usually one more row. The IPv4 test also takes expected results from a
 * reference table that has to be found at run time. The tests share nothing but a constant and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "VexoSrvExtData.h"
#include "helper/value_utilities.h"
#include "reference_table.h"
#include "testhost/value_builders.h"

using namespace VexoSrv;
using VexoTestHost::make_struct;
using VexoTestHost::make_vector;

namespace {
// The distance from 1.0 to the next larger double, 2 to the power of -52. Adding it to 1.0 gives a
// different number, while half of it would round back to 1.0.
const double epsilon = 2.220446049250313e-16;
}  // namespace

// Two types are compatible when they are equal, and Map and Struct also stand for each other in
// both directions. Int and Int64 stay apart, so this does not answer whether one number converts
// to the other.
TEST(ValueUtilities, TypesCompatible) {
    EXPECT_TRUE(types_compatible(ValueType::Int, ValueType::Int));
    EXPECT_TRUE(types_compatible(ValueType::Map, ValueType::Struct));
    EXPECT_TRUE(types_compatible(ValueType::Struct, ValueType::Map));
    EXPECT_FALSE(types_compatible(ValueType::Int, ValueType::Int64));
    EXPECT_FALSE(types_compatible(ValueType::Vector, ValueType::Struct));
}

// Operands of different types are unordered, even 1 and 1LL, but a null ranks below an Int. Two
// nulls, two texts and two timestamps are unordered too, equal or not, so compare_unordered must
// not be read as "different".
TEST(ValueUtilities, CompareValues) {
    struct Case {
        Value a;
        Value b;
        unsigned result;
    };
    // The 1 << 40 row needs a comparison in 64 bits: cut to 32 bits both operands would be 0 and
    // compare equal. The epsilon rows show that the tolerance works one way only, since 1.0 +
    // epsilon is greater than 1.0 but 1.0 equals 1.0 + epsilon. A NaN on the left is expected to
    // come out as less, not as unordered.
    const Case cases[] = {
        {Value(), Value(1), compare_less},
        {Value(1), Value(), compare_greater},
        {Value(1), Value("1"), compare_unordered},
        {Value("a"), Value("b"), compare_unordered},
        {Value(), Value(), compare_unordered},
        {Value(1), Value(1LL), compare_unordered},
        {Value(true), Value(false), compare_greater},
        {Value(false), Value(true), compare_less},
        {Value(true), Value(true), compare_equal},
        {Value(-2), Value(3), compare_less},
        {Value(3), Value(3), compare_equal},
        {Value(int64_t{1} << 40), Value(int64_t{1} << 39), compare_greater},
        {Value(1.5), Value(1.5), compare_equal},
        {Value(1.0 + epsilon), Value(1.0), compare_greater},  // greater wins over the tolerance
        {Value(1.0), Value(1.0 + epsilon), compare_equal},
        {Value(1.0), Value(1.0 + 4 * epsilon), compare_less},
        {Value(std::nan("")), Value(1.0), compare_less},
        {Value(Timestamp(1)), Value(Timestamp(2)), compare_unordered},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_values(c.a, c.b), c.result) << c.a.get_string() << " / " << c.b.get_string();
}

// The relation has a direction: Int 1 matches a whole of Double 1.0, but Double 1.0 does not match
// Int 1. Vectors match by position from the front and structs by member name, down through nested
// values. An empty vector or struct asks for nothing, so it matches even a value of another type.
TEST(ValueUtilities, MatchesSubset) {
    struct Case {
        const char* what;
        Value part;
        Value whole;
        bool matches;
    };
    const Case cases[] = {
        {"int against double", Value(1), Value(1.0), true},
        {"int against int64", Value(1), Value(1LL), true},
        {"int against text", Value(1), Value("1"), true},
        {"int against other double", Value(2), Value(1.0), false},
        {"int against vector", Value(1), make_vector({Value(1)}), false},
        {"double against int", Value(1.0), Value(1), false},
        {"equal texts", Value("x"), Value("x"), true},
        {"vector prefix", make_vector({Value(1)}), make_vector({Value(1), Value(2)}), true},
        {"vector longer than whole", make_vector({Value(1), Value(3)}), make_vector({Value(1)}), false},
        {"empty vector", make_vector({}), Value(5), true},
        {"member subset", make_struct({{"a", Value(1)}}), make_struct({{"a", Value(1)}, {"b", Value(2)}}), true},
        {"map against struct", make_struct({{"a", Value(1)}}, ValueType::Map), make_struct({{"a", Value(1.0)}}), true},
        {"deep difference", make_struct({{"a", make_struct({{"b", Value(1)}})}}),
         make_struct({{"a", make_struct({{"b", Value(2)}})}}), false},
        {"missing member", make_struct({{"c", Value(1)}}), make_struct({{"a", Value(1)}}), false},
        {"no members", make_struct({}), Value("anything"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(matches_subset(c.part, c.whole), c.matches) << c.what;
}

// A table row holds two addresses and then the expected result as a number. That number is
// compared directly with what compare_ipv4 returns, so changing the values of the compare
// constants would also mean changing the table.
TEST(ValueUtilities, CompareIpv4MatchesPythonIpaddress) {
    const auto rows = sdk_test::read_table("ipv4_order.txt");
    // ASSERT ends the test here, because with an empty table the loop below would run zero times
    // and pass without checking anything.
    ASSERT_FALSE(rows.empty()) << "reference table ipv4_order.txt missing";
    for (const auto& row : rows)
        EXPECT_EQ(compare_ipv4(row[0].c_str(), row[1].c_str()), std::stoul(row[2])) << row[0] << " / " << row[1];

    struct Case {
        const char* a;
        const char* b;
        unsigned result;
    };
    // The rows with twenty digits expect numbers beyond the int range to be held at its limits.
    // 99999999999999999999 counts as 2147483647, so it equals that number and exceeds 2147483646
    // whatever the later parts say.
    const Case cases[] = {
        {"10.0.0.2", "10.0.0.10", compare_less},            // numbers, not texts
        {"10.0", "10.0.0.0", compare_equal},                // numbers not read stay 0
        {"1.x.3.4", "1.0.0.0", compare_equal},              // nor are those after the first unreadable one
        {"", "0.0.0.0", compare_equal},
        {"-1.0.0.0", "0.0.0.0", compare_less},              // signed
        {" 1. 2.3.4", "1.2.3.4", compare_equal},            // blanks before a number, as scanf reads them
        {"99999999999999999999.0.0.0", "2147483647.0.0.0", compare_equal},
        {"-99999999999999999999.0.0.0", "-2147483648.0.0.0", compare_equal},
        {"99999999999999999999.0.0.0", "2147483646.9.9.9", compare_greater},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_ipv4(c.a, c.b), c.result) << c.a << " / " << c.b;
}

TEST(ValueUtilities, CollectRefs) {
    // References count at any depth under "properties", "allOf", "anyOf" and the "definitions"
    // map. Left out are "r", whose prefix is not in the list, "s", whose "$ref" is no text, and
    // the one inside "enum", where entries are plain data and not schemas. "A%20B" occurs twice
    // but ends up in the set once.
    const Value schema = make_struct({
        {"properties", make_struct({
             {"p", make_struct({{"$ref", Value("#/definitions/A%20B")}})},
             {"q", make_struct({{"$ref", Value("other.json#/x")}})},
             {"r", make_struct({{"$ref", Value("unknown#/y")}})},
             {"s", make_struct({{"$ref", Value(5)}})},
             {"t", make_struct({{"items", make_struct({{"$ref", Value("#/definitions/Deep")}})}})},
         })},
        {"allOf", make_vector({make_struct({{"$ref", Value("#/definitions/C")}}), Value("#/definitions/NotARef")})},
        {"anyOf", make_vector({make_struct({{"$ref", Value("#/definitions/A%20B")}})})},
        {"enum", make_vector({make_struct({{"$ref", Value("#/definitions/Skipped")}})})},
        {"definitions", make_struct({{"Z", make_struct({{"$ref", Value("#/definitions/%C3%A9")}})}},
                                    ValueType::Map)},
    });
    const std::vector<std::string> prefixes = {"#/definitions/", "other.json#/"};
    // The entry put in beforehand has to survive: collect_refs adds to the set and does not clear
    // it, so one set can gather the references of several schemas.
    std::set<std::string> refs = {"kept"};
    collect_refs(schema, prefixes, refs);
    // What is stored is the text after the prefix with its percent escapes decoded: "A%20B"
    // becomes "A B", and "%C3%A9" becomes the two bytes of one UTF-8 character.
    EXPECT_EQ(refs, (std::set<std::string>{"A B", "C", "Deep", "kept", "x", "\xc3\xa9"}));

    // The first prefix that matches is the one removed; a vector at the top is searched.
    std::set<std::string> first_prefix;
    // "#/" comes first and fits, so "definitions/A" remains although the longer prefix would fit
    // as well. Where one prefix begins another, the longer one has to be listed first.
    collect_refs(make_vector({make_struct({{"$ref", Value("#/definitions/A")}}), Value(1)}),
                 {"#/", "#/definitions/"}, first_prefix);
    EXPECT_EQ(first_prefix, (std::set<std::string>{"definitions/A"}));
    std::set<std::string> none;
    // A text that looks like a reference is none unless it is the value of a "$ref" member.
    collect_refs(Value("#/definitions/A"), prefixes, none);
    EXPECT_TRUE(none.empty());
}

// JSON has no numbers for NaN and the infinities, so they arrive as texts in exactly these
// spellings. Doubles pass through unchanged. The other inputs tried, among them "nan", "2.5" and
// the Int 2, give a null Value, which a caller recognizes by its type.
TEST(ValueUtilities, DoubleFromJsonValue) {
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(double_from_json_value(Value(2.5)), Value(2.5));
    // A NaN does not equal itself, so this result is checked with isnan and by its type instead of
    // by equality.
    EXPECT_TRUE(std::isnan(double_from_json_value(Value("NaN")).get_double()));
    EXPECT_EQ(double_from_json_value(Value("NaN")).type(), ValueType::Double);
    EXPECT_EQ(double_from_json_value(Value("Infinity")), Value(infinity));
    EXPECT_EQ(double_from_json_value(Value("-Infinity")), Value(-infinity));
    for (const Value& other : {Value("nan"), Value("2.5"), Value(2), Value(), Value(ValueType::Vector)})
        EXPECT_EQ(double_from_json_value(other).type(), ValueType::Null) << other.get_string();
}

TEST(ValueUtilities, MakeAnyKeepsTheTextOfEveryLeaf) {
    // The explicit length 3 keeps the NUL and the "b"; a std::string built from the literal alone
    // would end after "a".
    const Value leaves[] = {
        Value(true), Value(-7), Value(int64_t{1} << 40), Value(0.1), Value("text"),
        Value(std::string("a\0b", 3)), Value(Timestamp(1500000000)), Value(Timespan(-1500000000)),
        Value(std::vector<uint8_t>{1, 2, 3}),
    };
    for (const Value& leaf : leaves) {
        // make_any and convert both change the Value they are given, so each works on a copy and
        // the leaf stays as the yardstick. Converting back must give an equal value, which holds
        // only if the text lost nothing, as with 0.1.
        Value any = leaf;
        make_any(any);
        EXPECT_EQ(any.type(), ValueType::Any) << leaf.get_string();
        EXPECT_EQ(any.get_string(), leaf.get_string());
        // The value hash reads an Any's text up to its NUL.
        EXPECT_STREQ(any.c_str(), static_cast<std::string>(leaf).c_str());
        Value back = any;
        EXPECT_TRUE(back.convert(leaf.type())) << leaf.get_string();
        EXPECT_EQ(back, leaf) << leaf.get_string();
    }
    Value null;
    make_any(null);
    EXPECT_EQ(null.type(), ValueType::Any);
    EXPECT_EQ(null.get_string(), "");

    // Containers keep their shape; every leaf inside becomes Any.
    Value tree = make_struct({{"n", Value(5)}, {"v", make_vector({Value(true), make_struct({{"d", Value(2.5)}})})}});
    make_any(tree);
    EXPECT_EQ(tree.type(), ValueType::Struct);
    EXPECT_EQ(tree["n"].type(), ValueType::Any);
    EXPECT_EQ(tree["n"].get_string(), "5");
    EXPECT_EQ(tree["v"].type(), ValueType::Vector);
    EXPECT_EQ(tree["v"][0].get_string(), "true");
    EXPECT_EQ(tree["v"][1]["d"].type(), ValueType::Any);
    // An Any still answers a typed getter: 2.5 is read although the type is no longer Double.
    EXPECT_EQ(tree["v"][1]["d"].get_double(), 2.5);
}
