// The JSON text of structured values kept in text columns: what is read from
// a text and written again stays the same text and the same value.

#include "helper/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using VexoSrv::Value;
using VexoSrv::ValueType;

namespace {

struct PythonDouble {
    const char* text;
    uint64_t bits;
};

// Number texts and the doubles Python's float() reads from them.
const PythonDouble python_doubles[] = {
#include "data/python_doubles.inc"
};

uint64_t bits_of(double number)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return bits;
}

// The only element of a one-element vector read from `text`; null when the
// text does not read as one.
Value only_element(const std::string& text)
{
    const std::optional<Value> value = sqlite_json::from_text(text, ValueType::Vector);
    if (!value || value->size() != 1)
        return Value();
    return (*value)[0];
}

}  // namespace

// Every number reads as the correctly rounded double, and storing the value
// again writes a text that reads as the same double and stays put.
TEST(JsonTextColumn, NumbersReadAsPythonReadsThemAndStayPut)
{
    for (const PythonDouble& row : python_doubles) {
        const Value first = only_element(std::string("[") + row.text + "]");
        ASSERT_EQ(first.type(), ValueType::Double) << row.text;
        EXPECT_EQ(bits_of(first.get_double()), row.bits) << row.text;

        const std::optional<std::string> stored = sqlite_json::to_text(*sqlite_json::from_text(
            std::string("[") + row.text + "]", ValueType::Vector));
        ASSERT_TRUE(stored) << row.text;
        const Value again = only_element(*stored);
        ASSERT_EQ(again.type(), ValueType::Double) << *stored;
        EXPECT_EQ(bits_of(again.get_double()), row.bits) << row.text << " stored as " << *stored;
        EXPECT_EQ(sqlite_json::to_text(*sqlite_json::from_text(*stored, ValueType::Vector)), stored) << row.text;
    }
}

// A number no double holds is refused, not kept as an infinity (which would be
// written back as a string); one that rounds to the largest double is kept.
TEST(JsonTextColumn, NumbersBeyondTheDoublesAreRefused)
{
    for (const char* text : {"[1e400]", "[-1e400]", "[1.7976931348623159e308]", "[1844674407370e308]", "[10e308]",
                             "[123.0e307]", "{\"a\":[1,2,-18e307]}"})
        EXPECT_FALSE(sqlite_json::from_text(text, text[0] == '[' ? ValueType::Vector : ValueType::Struct)) << text;
    const Value largest = only_element("[1.7976931348623158e308]");
    ASSERT_EQ(largest.type(), ValueType::Double);
    EXPECT_EQ(largest.get_double(), 1.7976931348623157e308);
    EXPECT_EQ(sqlite_json::to_text(*sqlite_json::from_text("[1.7976931348623158e308]", ValueType::Vector)),
              std::string("[1.7976931348623157e308]"));
}

// A lone surrogate escape would read into bytes that are not UTF-8, which no
// text can hold again: it is refused when read, high or low, value or name.
TEST(JsonTextColumn, LoneSurrogateEscapesAreRefused)
{
    for (const char* text : {R"(["\udc00"])", R"(["a\udfffb"])", R"(["\ud800"])", R"(["\ud800\udc00\udc00"])"})
        EXPECT_FALSE(sqlite_json::from_text(text, ValueType::Vector)) << text;
    for (const char* text : {R"({"\udc00":1})", R"({"x\udbff":1})"})
        EXPECT_FALSE(sqlite_json::from_text(text, ValueType::Struct)) << text;
    const std::optional<Value> pair = sqlite_json::from_text(R"(["\ud800\udc00"])", ValueType::Vector);
    ASSERT_TRUE(pair);
    EXPECT_EQ((*pair)[0].get_string(), "\xF0\x90\x80\x80");
    EXPECT_EQ(sqlite_json::to_text(*pair), std::string("[\"\xF0\x90\x80\x80\"]"));
}

// Texts that no column of ours holds but that other writers may have left: a
// JSON null reads as the empty value of the column's structured type, as the
// host converts a null; of repeated member names the first value stays, as
// in every value the JSON library reads; a leading byte-order mark is skipped.
TEST(JsonTextColumn, NullRepeatedNamesAndByteOrderMark)
{
    struct Case {
        const char* text;
        ValueType type;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"null", ValueType::Struct, "{}"},
        {"null", ValueType::Map, "{}"},
        {"null", ValueType::Vector, "[]"},
        {"null", ValueType::Event, std::nullopt},
        {R"({"a":1,"a":2})", ValueType::Struct, R"({"a":1})"},
        {"\xEF\xBB\xBF[1]", ValueType::Vector, "[1]"},
    };
    for (const Case& c : cases) {
        const std::optional<Value> read = sqlite_json::from_text(c.text, c.type);
        ASSERT_EQ(read.has_value(), c.stored.has_value()) << c.text;
        if (!read)
            continue;
        EXPECT_EQ(read->type(), c.type) << c.text;
        EXPECT_EQ(sqlite_json::to_text(*read), c.stored) << c.text;
    }
}
