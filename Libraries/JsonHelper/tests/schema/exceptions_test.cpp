/*
 * Checks the text and the error value carried by schema exceptions, with one table that pairs a
 * factory with its expected results. The single test calls each factory, keeps the result as a
 * general_exception, and compares what() and the error member with the row. Nothing is thrown: the
 * objects are only built and read. Many constructors appear once with an empty path and once with
 * a filled one, because the path decides whether the message names a place.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/exceptions.h"
#include "schema_test_util.h"

using namespace VexoSrv;

namespace {

// A row holds a factory and not a finished exception, so that lambdas building different exception
// types fit one array type.
struct Case {
    std::function<general_exception()> make;
    // This need not be the value passed to the constructor: syntax_exception given TYPE_MISMATCH
    // reports SYNTAX, and TYPE_MISMATCH shows up only in the text.
    ErrorValue error;
    // The whole text is compared, so changed punctuation or spacing in a message breaks its row.
    const char* message;
};

}  // namespace

TEST(SchemaExceptions, MessagesAndErrorValues)
{
    // An empty path drops the "at" part, except where a member name is passed separately: path "a"
    // with "x" gives 'a::x', and an empty path with "x" gives '::x'. The types {Double, Int} are
    // expected as "int or double", so the order passed in is not the order printed. With an
    // operator the last argument of the range exception is printed first: Value(5), ">", Value(3)
    // reads 3>5.
    const Case cases[] = {
        {[] { return general_exception("", ErrorValue::SCHEMA, ""); }, ErrorValue::SCHEMA, "Schema error: SCHEMA"},
        {[] { return general_exception("a::b", ErrorValue::REQUIRED_FIELD, "x"); }, ErrorValue::REQUIRED_FIELD,
         "Schema error at 'a::b': REQUIRED_FIELD (x)"},
        {[] { return conversion_exception("", "toInt"); }, ErrorValue::INVALID_TYPE,
         "Unable to use conversion 'toInt'"},
        {[] { return conversion_exception("p", "toInt"); }, ErrorValue::INVALID_TYPE,
         "Unable to use conversion 'toInt' at 'p'"},
        {[] { return syntax_exception("", ErrorValue::TYPE_MISMATCH); }, ErrorValue::SYNTAX,
         "Schema syntax error: TYPE_MISMATCH"},
        {[] { return syntax_exception("/definitions", std::string("enum")); }, ErrorValue::SYNTAX,
         "Schema syntax error at '/definitions': enum"},
        {[] { return unique_exception("v[1]", Value(3)); }, ErrorValue::UNIQUE, "Value not unique at 'v[1]': 3"},
        {[] { return invalid_range_exception("", Value("x")); }, ErrorValue::RANGE_MISMATCH, "Invalid range: x"},
        {[] { return invalid_range_exception("p", false); }, ErrorValue::RANGE_MISMATCH,
         "Invalid range at 'p': Expected 'true'"},
        {[] { return invalid_range_exception("p", true); }, ErrorValue::RANGE_MISMATCH,
         "Invalid range at 'p': Expected 'true'"},
        {[] { return invalid_range_exception("p", Value(2), Value(1)); }, ErrorValue::RANGE_MISMATCH,
         "Invalid range at 'p': Expected 2, got 1"},
        // Arrays and objects, which the host's text conversion leaves empty,
        // and the empty text never leave a blank in the message.
        {[] { return invalid_range_exception("p", schema_test::decode(R"({"b":[1]})"), schema_test::decode("{}")); },
         ErrorValue::RANGE_MISMATCH, R"(Invalid range at 'p': Expected {"b":[1]}, got {})"},
        {[] { return invalid_range_exception("", Value(""), Value("x")); }, ErrorValue::RANGE_MISMATCH,
         R"(Invalid range: Expected "", got x)"},
        {[] { return unique_exception("v[1]", schema_test::decode("[[]]")); }, ErrorValue::UNIQUE,
         "Value not unique at 'v[1]': [[]]"},
        {[] { return invalid_range_exception("", uint64_t(18446744073709551615ULL), uint64_t(0)); },
         ErrorValue::RANGE_MISMATCH, "Invalid range: Expected 18446744073709551615, got 0"},
        {[] { return invalid_range_exception("p", Value(5), ">", Value(3)); }, ErrorValue::RANGE_MISMATCH,
         "Invalid range at 'p': 3>5"},
        {[] { return invalid_parameter_exception("", "type", Value(10)); }, ErrorValue::INVALID_PARAMETER,
         "Invalid parameter: 'type' with value 'date-time'"},
        {[] { return invalid_parameter_exception("p", "type", Value(99)); }, ErrorValue::INVALID_PARAMETER,
         "Invalid parameter at 'p': 'type' with value 'null'"},
        {[] { return regex_exception("", "("); }, ErrorValue::REGEX, "Invalid regex: '(' is no valid regex"},
        {[] { return regex_exception("p", "^b", "abc"); }, ErrorValue::REGEX,
         "Invalid regex at 'p': 'abc' does not match '^b'"},
        {[] { return format_exception("p", "ipv6", "1.2.3.4"); }, ErrorValue::FORMAT,
         "Invalid format at 'p': '1.2.3.4' is not a ipv6-string"},
        {[] { return string_length_exception("", 2, ">", 3); }, ErrorValue::STRING_LENGTH_MISMATCH,
         "Invalid string length: 2>3"},
        {[] { return invalid_type_exception("a", {ValueType::Double, ValueType::Int}, ValueType::String); },
         ErrorValue::TYPE_MISMATCH, "Invalid type at 'a': Expected int or double, got string"},
        {[] { return invalid_type_exception("", ValueType::Bool, ValueType::Int64); }, ErrorValue::TYPE_MISMATCH,
         "Invalid type: Expected bool, got int64"},
        {[] { return invalid_type_exception("a", std::string("text or object"), ValueType::Vector); },
         ErrorValue::TYPE_MISMATCH, "Invalid type at 'a': Expected text or object, got vector"},
        {[] { return invalid_type_exception("", "x", ValueType::Struct, ValueType::Any); }, ErrorValue::TYPE_MISMATCH,
         "Invalid type at '::x': Expected struct, got any"},
        {[] { return invalid_type_exception("a", "x", ValueType::TimeSpan, ValueType::Alarm); },
         ErrorValue::TYPE_MISMATCH, "Invalid type at 'a::x': Expected timespan, got alarm"},
    };
    for (const auto& c : cases) {
        // The declared type is the base, whatever the lambda built, so what() and error have to
        // work from state that general_exception itself holds.
        const general_exception e = c.make();
        EXPECT_EQ(std::string(e.what()), c.message);
        // The loop sets no trace, so the expected message is printed to tell which row failed.
        EXPECT_EQ(e.error, c.error) << c.message;
    }
}
