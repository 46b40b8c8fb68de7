#pragma once
// Number text in the classic locale, range-checked parsing and comparison of
// doubles with a fixed absolute tolerance.
// Failures: parsers report absence (std::nullopt, 0 or false); nothing throws.
// Thread safety: stateless and reentrant.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

namespace VexoSrv {
class Value;

namespace Algorithm {

// Decimal text: a minus sign for negative values, digits without leading zeros.
std::string to_string(int8_t value);
std::string to_string(uint8_t value);
std::string to_string(int16_t value);
std::string to_string(uint16_t value);
std::string to_string(int32_t value);
std::string to_string(uint32_t value);
std::string to_string(long value);
std::string to_string(unsigned long value);
std::string to_string(long long value);
std::string to_string(unsigned long long value);
std::string to_string(bool value);
// Fixed-point text with `precision` digits after the point (0 counts as 1).
// With `trim`, trailing zeros after the point go, and the point with them.
std::string to_string(double value, uint64_t precision, bool trim);
// The text of a copy of the value converted to String by the host's conversion.
std::string to_string(const VexoSrv::Value& value);

// Decimal text written through a text stream in the classic locale; 8-bit
// values are written as numbers, not as characters, and enumerations such as
// ErrorValue by their number.
template <typename T>
std::string to_string_stream(T value) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    if constexpr (std::is_enum_v<T>)
        stream << static_cast<std::underlying_type_t<T>>(value);
    else if constexpr (sizeof(T) == 1)
        stream << static_cast<int>(value);
    else
        stream << value;
    return stream.str();
}

template <typename T>
std::string to_string_generic(T value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) return to_string_stream(value);
    return std::string(buffer, result.ptr);
}

// Characters of the decimal text, minus sign included.
std::size_t decimal_length(int8_t value);
std::size_t decimal_length(int32_t value);
// Trailing zero digits of the decimal text; 0 for 0.
std::size_t trailing_zeros(int32_t value);
std::size_t trailing_zeros(uint32_t value);
std::size_t trailing_zeros(int64_t value);
std::size_t trailing_zeros(uint64_t value);

// Parsers. Leading white space and one sign are allowed for integers; the
// text must end with the number. Values beyond 32 bits are read only with
// `wide`. Unsigned parsers reject any minus sign.
std::optional<int64_t> parse_int64(const std::string& text, bool wide);
std::optional<uint64_t> parse_uint64(const std::string& text, bool wide);
std::optional<uint16_t> parse_uint16(const std::string& text);
std::optional<uint32_t> parse_uint32(const std::string& text);
// General format, no leading white space or '+', the whole text consumed.
std::optional<double> parse_double(const std::string& text);

std::optional<int16_t> try_to_int16(const std::string& text);
std::optional<int32_t> try_to_int32(const std::string& text);
std::optional<int64_t> try_to_int64(const std::string& text);
std::optional<uint16_t> try_to_uint16(const std::string& text);
std::optional<uint32_t> try_to_uint32(const std::string& text);
std::optional<uint64_t> try_to_uint64(const std::string& text);
std::optional<double> try_to_double(const std::string& text);

int32_t to_int32(const std::string& text);
int64_t to_int64(const std::string& text);
uint16_t to_uint16(const std::string& text);
uint32_t to_uint32(const std::string& text);
uint64_t to_uint64(const std::string& text);
double to_double(const std::string& text);

bool is_int16(const std::string& text);
bool is_int32(const std::string& text);
bool is_int64(const std::string& text);
bool is_uint16(const std::string& text);
bool is_uint32(const std::string& text);
bool is_uint64(const std::string& text);
// A point is required: "1e5" is a number but not a double text.
bool is_double(const std::string& text);

// strtol-style reading of a leading integer, saturated to the 32-bit range;
// 0 when no digit leads.
int32_t parse_leading_int32(const std::string& text);

// Equal, or at most 2^-52 apart (2^-23 for the float forms); NaN never equal.
bool compare_double(double a, double b);
bool compare_double_as_float(double a, double b);
bool compare_float(float a, float b);
// The value equals its truncation toward zero (infinities do, NaN does not).
bool is_integer(double value);

}  // namespace Algorithm
}  // namespace VexoSrv
