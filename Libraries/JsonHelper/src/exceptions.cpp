/*
 * Builds the message and error code of the exceptions thrown for schema and value errors. A
 * message is put together from a fixed prefix, the location and the details, where the location
 * helpers leave out the path if it is empty. Values are rendered through text_of, and the
 * invalid_type_exception constructors all end in get_details. The wording differs by overload,
 * while the error code is the same for all overloads of a class except general_exception, which
 * takes it from the caller.
 */
#include "json/exceptions.h"

#include <sstream>

#include "helper/error_names.h"
#include "json/json_helper.h"

using VexoSrv::ErrorValue;
using VexoSrv::Value;
using VexoSrv::ValueType;

namespace {

// " at '<path>': " or ": ".
std::string location(const std::string& path)
{
    return path.empty() ? std::string(": ") : " at '" + path + "': ";
}

// " at '<path>': '" or ": '".
std::string quoted_location(const std::string& path)
{
    // Leaves a quote open: the caller appends its text and must then close the quote itself, as
    // the "' is no valid regex" part does.
    return location(path) + "'";
}

// " at '<path>'" or nothing.
std::string bare_location(const std::string& path)
{
    return path.empty() ? std::string() : " at '" + path + "'";
}

// Scalars as the host's conversion writes them. Arrays and objects, which
// that conversion leaves empty, are written as JSON text, and an empty text
// as "", so that no message shows a blank where a value belongs.
std::string text_of(const Value& value)
{
    const ValueType type = value.type();
    // These types are encoded from the original value; the type name steps in if the encoder
    // returns nothing.
    if (type == ValueType::Vector || type == ValueType::Map || type == ValueType::Struct) {
        const std::string text = VexoSrv::json_encode(value);
        return text.empty() ? std::string(VexoSrv::get_type_string(type)) : text;
    }
    if (type == ValueType::String && value.get_string().empty())
        return "\"\"";
    // convert works in place and value is const, so the conversion needs a copy.
    Value copy(value);
    copy.convert(ValueType::String);
    return copy.get_string();
}

std::string name_of(ErrorValue error)
{
    return VexoSrv::get_error_string(error).str();
}

}  // namespace

// With path "a" and details "b" the text is "Schema error at 'a': ", the error's name and " (b)".
// Empty details drop the brackets as well.
general_exception::general_exception(const std::string& path, ErrorValue error, const std::string& details)
    : message("Schema error" + location(path) + name_of(error) + (details.empty() ? "" : " (" + details + ")")),
      error(error)
{
}

conversion_exception::conversion_exception(const std::string& path, const std::string& conversion)
{
    // The message ends with the location, so it takes the form without a colon.
    message = "Unable to use conversion '" + conversion + "'" + bare_location(path);
    error = ErrorValue::INVALID_TYPE;
}

// The given code survives as text alone: its name becomes the detail, while error is set to SYNTAX
// by the constructor this one delegates to.
syntax_exception::syntax_exception(const std::string& path, ErrorValue value)
    : syntax_exception(path, name_of(value))
{
}

syntax_exception::syntax_exception(const std::string& path, const std::string& detail)
{
    message = "Schema syntax error" + location(path) + detail;
    error = ErrorValue::SYNTAX;
}

unique_exception::unique_exception(const std::string& path, const Value& value)
{
    message = "Value not unique" + location(path) + text_of(value);
    error = ErrorValue::UNIQUE;
}

invalid_range_exception::invalid_range_exception(const std::string& path, const Value& value)
{
    message = "Invalid range" + location(path) + text_of(value);
    error = ErrorValue::RANGE_MISMATCH;
}

// The bool has no name and its value is not used; it just selects this overload, for a range that
// demands 'true'.
invalid_range_exception::invalid_range_exception(const std::string& path, bool)
{
    message = "Invalid range" + location(path) + "Expected 'true'";
    error = ErrorValue::RANGE_MISMATCH;
}

invalid_range_exception::invalid_range_exception(const std::string& path, const Value& expected,
                                                 const Value& actual)
{
    message = "Invalid range" + location(path) + "Expected " + text_of(expected) + ", got " + text_of(actual);
    error = ErrorValue::RANGE_MISMATCH;
}

// Takes plain unsigned numbers, such as counts, so that no Value has to be built for the message.
invalid_range_exception::invalid_range_exception(const std::string& path, uint64_t expected, uint64_t actual)
{
    message = "Invalid range" + location(path) + "Expected " + std::to_string(expected) + ", got " +
              std::to_string(actual);
    error = ErrorValue::RANGE_MISMATCH;
}

// The limit comes first in the parameters but last in the text. op is inserted as it is, so the
// caller supplies the blanks: limit 10, op " > " and value 12 give "12 > 10".
invalid_range_exception::invalid_range_exception(const std::string& path, const Value& limit, const std::string& op,
                                                 const Value& value)
{
    message = "Invalid range" + location(path) + text_of(value) + op + text_of(limit);
    error = ErrorValue::RANGE_MISMATCH;
}

invalid_parameter_exception::invalid_parameter_exception(const std::string& path, const std::string& name,
                                                         const Value& value)
{
    // value holds a type code, not the faulty data. It is cast to ValueType so that the message
    // can show the type's name instead of a number.
    const auto type = static_cast<ValueType>(static_cast<uint32_t>(value.get_int32()));
    message = "Invalid parameter" + quoted_location(path) + name + "' with value '" +
              VexoSrv::get_type_string(type) + "'";
    error = ErrorValue::INVALID_PARAMETER;
}

// Two arguments report a pattern that is itself no regex; the overload with a third reports a
// value that fails to match. Both carry REGEX, so the message alone tells them apart.
regex_exception::regex_exception(const std::string& path, const std::string& pattern)
{
    message = "Invalid regex" + quoted_location(path) + pattern + "' is no valid regex";
    error = ErrorValue::REGEX;
}

regex_exception::regex_exception(const std::string& path, const std::string& pattern, const std::string& value)
{
    // The value is named before the pattern, the reverse of the parameter order. Both are strings,
    // so the compiler would not notice swapped arguments.
    message = "Invalid regex" + location(path) + "'" + value + "' does not match '" + pattern + "'";
    error = ErrorValue::REGEX;
}

format_exception::format_exception(const std::string& path, const std::string& format, const std::string& value)
{
    message = "Invalid format" + quoted_location(path) + value + "' is not a " + format + "-string";
    error = ErrorValue::FORMAT;
}

string_length_exception::string_length_exception(const std::string& path, uint32_t length, const std::string& op,
                                                 uint32_t limit)
{
    // The actual length stands on the left of op: 12, " > " and 10 give "12 > 10". Blanks around
    // the operator must come with op.
    message = "Invalid string length" + location(path) + std::to_string(length) + op + std::to_string(limit);
    error = ErrorValue::STRING_LENGTH_MISMATCH;
}

invalid_type_exception::invalid_type_exception(const std::string& path, const std::set<ValueType>& expected,
                                               ValueType actual)
{
    std::string names;
    // Two types are joined as "X or Y". The set should hold at least one type, or nothing follows
    // "Expected" in the message.
    for (ValueType type : expected)  // std::set keeps ascending code order
        names += (names.empty() ? "" : " or ") + std::string(VexoSrv::get_type_string(type));
    get_details(path, names, actual);
}

invalid_type_exception::invalid_type_exception(const std::string& path, ValueType expected, ValueType actual)
{
    get_details(path, VexoSrv::get_type_string(expected), actual);
}

invalid_type_exception::invalid_type_exception(const std::string& path, const std::string& expected,
                                               ValueType actual)
{
    get_details(path, expected, actual);
}

invalid_type_exception::invalid_type_exception(const std::string& path, const std::string& member,
                                               ValueType expected, ValueType actual)
{
    // The member is appended to the path: "a" and "b" are shown as 'a::b'. With an empty path the
    // location is still written, as '::b'.
    get_details(path + "::" + member, VexoSrv::get_type_string(expected), actual);
}

// Returns nothing despite its name: it fills in error and message for all the constructors of the
// class.
void invalid_type_exception::get_details(const std::string& path, const std::string& expected, ValueType actual)
{
    error = ErrorValue::TYPE_MISMATCH;
    message = "Invalid type" + location(path) + "Expected " + expected + ", got " + VexoSrv::get_type_string(actual);
}
