/*
 * Pins down how numbers become text and text becomes numbers, how close two floating-point values
 * must be to count as equal, and how a Value is coerced to a JavaScript type named by a string.
 * The parsing tests run one text through parsers of several widths, with an empty optional
 * standing for a refusal, so a result cut to a narrower type shows up at once. The coercion test
 * checks the returned flag together with the value left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VexoSrvExtData.h"
#include "helper/algorithm/number.h"
#include "helper/conversions.h"

using namespace VexoSrv;
using namespace VexoSrv::Algorithm;

TEST(NumberText, Integers) {
    EXPECT_EQ(to_string(int32_t{0}), "0");
    EXPECT_EQ(to_string(int32_t{-2147483647 - 1}), "-2147483648");
    // The smallest value is written as a subtraction because the minus sign is not part of a
    // literal, and 9223372036854775808 alone fits no signed 64-bit type.
    EXPECT_EQ(to_string(int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
    EXPECT_EQ(to_string(uint64_t{18446744073709551615ULL}), "18446744073709551615");
    EXPECT_EQ(to_string(uint8_t{200}), "200");
    EXPECT_EQ(to_string(int8_t{-56}), "-56");
    EXPECT_EQ(to_string(int8_t{-128}), "-128");
    EXPECT_EQ(to_string(int16_t{-32768}), "-32768");
    EXPECT_EQ(to_string(uint16_t{65535}), "65535");
    EXPECT_EQ(to_string(uint32_t{4294967295U}), "4294967295");
    EXPECT_EQ(to_string(true), "true");
    EXPECT_EQ(to_string(false), "false");
    // A stream prints 8-bit integers as characters, so they have to be widened before insertion to
    // come out as digits.
    EXPECT_EQ(to_string_stream(int8_t{-5}), "-5");
    EXPECT_EQ(to_string_stream(uint8_t{200}), "200");
    EXPECT_EQ(to_string_stream(static_cast<ErrorValue>(300)), "300");
    EXPECT_EQ(to_string_generic(uint16_t{42}), "42");

    // The sign counts towards the length: "-2147483648" has ten digits and eleven characters.
    EXPECT_EQ(decimal_length(int32_t{-2147483647 - 1}), 11u);
    EXPECT_EQ(decimal_length(int8_t{-1}), 2u);
    // Zero is a case of its own, since dividing it by ten leaves no remainder however often it is
    // done. The last row, 10^19, fits 64 bits just without a sign.
    EXPECT_EQ(trailing_zeros(int32_t{0}), 0u);
    EXPECT_EQ(trailing_zeros(int64_t{-1000}), 3u);
    EXPECT_EQ(trailing_zeros(uint64_t{10000000000000000000ULL}), 19u);
}

TEST(NumberText, Doubles) {
    struct Case {
        double value;
        uint64_t precision;
        bool trim;
        const char* text;
    };
    // The precision is a number of decimals, but 0 does not round 2.5 to a whole number. Trimming
    // removes trailing zeros and a bare decimal point and stops there, so 100.0 with one decimal
    // goes from "100.0" to "100", not to "1". The sign survives rounding: -0.0001 with three
    // decimals is "-0.000" and then "-0".
    const Case cases[] = {
        {0.0, 10, true, "0"},
        {1e-9, 10, true, "0.000000001"},
        {2.5, 0, false, "2.5"},
        {-0.0001, 3, true, "-0"},
        {1.5, 3, true, "1.5"},
        {2.0, 2, true, "2"},
        {100.0, 1, true, "100"},
        {100.0, 2, false, "100.00"},
        {1234567.125, 3, false, "1234567.125"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_string(c.value, c.precision, c.trim), c.text) << c.value;
}

TEST(NumberParse, SignedAndUnsigned) {
    using I = std::optional<int64_t>;
    struct Case {
        const char* text;
        std::optional<int32_t> int32;
        I int64;
    };
    // White space or a plus sign may come before the digits, but nothing may follow them. A number
    // outside the target type is refused, not clamped.
    const Case cases[] = {
        {"2147483647", 2147483647, 2147483647},
        {"-2147483648", -2147483647 - 1, -2147483648LL},
        {"2147483648", std::nullopt, 2147483648LL},
        {" 2147483647", std::nullopt, 2147483647},  // a bound only by its exact text
        {"12a", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"12 ", std::nullopt, std::nullopt},
        {" 12", 12, 12},
        {"+7", 7, 7},
        {"9223372036854775807", std::nullopt, 9223372036854775807LL},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"-9223372036854775808", std::nullopt, -9223372036854775807LL - 1},
        // On LP64 strtol reads these into 64 bits; they must not pass as 32-bit.
        {"4294967296", std::nullopt, 4294967296LL},
        {"4294967297", std::nullopt, 4294967297LL},  // would be 1 if cut to 32 bits
        {"99999999999", std::nullopt, 99999999999LL},
        {"-99999999999", std::nullopt, -99999999999LL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(try_to_int32(c.text), c.int32) << c.text;
        EXPECT_EQ(try_to_int64(c.text), c.int64) << c.text;
        // is_int32 has to agree with try_to_int32 on the same text, so both are checked against
        // one column.
        EXPECT_EQ(is_int32(c.text), c.int32.has_value()) << c.text;
    }
    // The variant without an optional returns 0 for a refused text, which its caller cannot tell
    // from a real "0".
    EXPECT_EQ(to_int32("99999999999"), 0);
    EXPECT_EQ(try_to_int16("-32768"), std::optional<int16_t>(-32768));
    EXPECT_EQ(try_to_int16("32768"), std::nullopt);

    using U = std::optional<uint64_t>;
    struct UCase {
        const char* text;
        std::optional<uint16_t> u16;
        std::optional<uint32_t> u32;
        U u64;
    };
    // The rows step over the upper limit of each width: 65535 fits 16 bits and 65536 does not, and
    // the same goes for 4294967295 and 18446744073709551615.
    const UCase ucases[] = {
        {"4294967295", std::nullopt, 4294967295U, 4294967295ULL},
        {"4294967296", std::nullopt, std::nullopt, 4294967296ULL},
        {"4294967297", std::nullopt, std::nullopt, 4294967297ULL},  // would be 1 if cut to 32 bits
        {"65535", 65535, 65535, 65535},
        {"65536", std::nullopt, 65536, 65536},
        {"18446744073709551615", std::nullopt, std::nullopt, 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt, std::nullopt},
        // A minus sign after white space is refused too, not negated modulo 2^n.
        {" -5", std::nullopt, std::nullopt, std::nullopt},
        {" -1", std::nullopt, std::nullopt, std::nullopt},
        {"\t-4294967296", std::nullopt, std::nullopt, std::nullopt},
        {" 7", 7, 7, 7},
        {"7x", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : ucases) {
        EXPECT_EQ(try_to_uint16(c.text), c.u16) << c.text;
        EXPECT_EQ(try_to_uint32(c.text), c.u32) << c.text;
        EXPECT_EQ(try_to_uint64(c.text), c.u64) << c.text;
    }
}

TEST(NumberParse, DoublesAndLeadingInt) {
    struct Case {
        const char* text;
        std::optional<double> value;
        bool is_double_text;
    };
    // The two functions differ on purpose in this table: "1e5" converts to a number, yet is_double
    // refuses its exponent form. Unlike the integer parsers, try_to_double refuses a leading plus
    // sign or space. 1e999 is too large for a double and is refused instead of becoming infinity.
    const Case cases[] = {
        {"1e5", 1e5, false},
        {"-0.5", -0.5, true},
        {"1.0", 1.0, true},
        {"+1", std::nullopt, false},
        {" 1.5", std::nullopt, false},
        {"1.5x", std::nullopt, false},
        {"1e999", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(try_to_double(c.text), c.value) << c.text;
        EXPECT_EQ(is_double(c.text), c.is_double_text) << c.text;
    }

    // This parser is the lenient one: it stops at the first character that does not fit, gives 0
    // when there are no digits and clamps to the 32-bit limits.
    const std::pair<const char*, int32_t> leading[] = {
        {"12abc", 12}, {"  -7", -7}, {"x", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : leading) EXPECT_EQ(parse_leading_int32(text), value) << text;
}

TEST(NumberCompare, Tolerances) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(compare_double(0.0, 1e-17));
    // Doubles near 1e10 lie about 1.9e-6 apart, so the sum rounds up to the next double. Even such
    // neighbours must differ, so the tolerance may not grow with the size of the operands.
    EXPECT_FALSE(compare_double(1e10, 1e10 + 1e-6));
    EXPECT_FALSE(compare_double(nan, nan));
    // Infinity minus infinity is NaN, so a test of the difference alone would call these two
    // unequal.
    EXPECT_TRUE(compare_double(inf, inf));
    EXPECT_FALSE(compare_double(0.0, 1e-7));
    // The same pair as in the line above gets the opposite answer, which places 1e-7 between the
    // double and the float tolerance.
    EXPECT_TRUE(compare_double_as_float(0.0, 1e-7));
    EXPECT_TRUE(compare_float(1.0f, 1.0f + 1e-8f));
    EXPECT_TRUE(is_integer(3.0));
    EXPECT_FALSE(is_integer(3.5));
    EXPECT_FALSE(is_integer(nan));
    // Infinity counts as an integer, so a true result does not promise that the value fits an
    // integer type.
    EXPECT_TRUE(is_integer(inf));
}

TEST(NumberText, ValueText) {
    EXPECT_EQ(to_string(Value(42)), "42");
    EXPECT_EQ(to_string(Value("x")), "x");
}

TEST(JavascriptConversion, FollowsJavascriptCoercion) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Value in;
        const char* target;
        bool result;
        Value out;
    };
    // A true result means that the value now has the target type; on false it keeps its old type
    // and content. Some sources are refused for one target and accepted for another: an int64 does
    // not become a boolean although a plain integer does, and a boolean becomes a number but not a
    // bigint64. For bigint64 a double is cut, 3.9 to 3, while the text "1.5" is refused.
    const Case cases[] = {
        {Value("12abc"), "number", true, Value(12.0)},
        {Value(" 3.5"), "number", true, Value(3.5)},
        {Value("Infinity"), "number", true, Value(inf)},
        {Value("-Infinity"), "number", true, Value(-inf)},
        {Value("abc"), "number", false, Value("abc")},
        {Value(), "number", true, Value(0.0)},
        // Number(true) is 1 and Number(false) is 0.
        {Value(true), "number", true, Value(1.0)},
        {Value(false), "number", true, Value(0.0)},
        {Value(7), "number", true, Value(7.0)},
        {Value(""), "boolean", true, Value(false)},
        {Value("x"), "boolean", true, Value(true)},
        {Value(0.0), "boolean", true, Value(false)},
        {Value(2), "boolean", true, Value(true)},
        // Boolean(NaN) is false.
        {Value(std::numeric_limits<double>::quiet_NaN()), "boolean", true, Value(false)},
        {Value(), "boolean", true, Value(false)},
        {Value(int64_t{5}), "boolean", false, Value(int64_t{5})},
        {Value(), "string", true, Value("null")},
        {Value(true), "string", true, Value("true")},
        {Value(inf), "string", true, Value("Infinity")},
        {Value(-inf), "string", true, Value("-Infinity")},
        {Value(std::numeric_limits<double>::quiet_NaN()), "string", true, Value("NaN")},
        {Value(12), "string", true, Value("12")},
        {Value(ValueType::Vector), "string", false, Value(ValueType::Vector)},
        {Value(""), "bigint64", true, Value(int64_t{0})},
        {Value("9223372036854775807"), "bigint64", true, Value(int64_t{9223372036854775807LL})},
        {Value("1.5"), "bigint64", false, Value("1.5")},
        {Value(3.9), "bigint64", true, Value(int64_t{3})},
        {Value(true), "bigint64", false, Value(true)},
        {Value("s"), "bigint", true, Value("s")},
        {Value(1), "bigint", false, Value(1)},
        {Value(1), "symbol", false, Value(1)},
    };
    for (const auto& c : cases) {
        // The conversion overwrites its argument, so it gets a copy and c.in stays intact for the
        // failure text.
        Value v = c.in;
        EXPECT_EQ(javascript_conversion(v, c.target), c.result) << to_string(c.in) << " -> " << c.target;
        EXPECT_EQ(v, c.out) << to_string(c.in) << " -> " << c.target;
    }
}
