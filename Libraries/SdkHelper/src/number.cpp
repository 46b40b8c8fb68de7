/*
 * Converts numbers to decimal text and back, and compares floating-point values within a
 * tolerance. Integer text is first read into 32 bits with saturation, so a result at a limit may
 * stand for a larger number; the parsers settle that by comparing the text with the limit's own
 * digits, and the wide ones then read the text again as 64 bits. The optional-returning parsers
 * carry the logic, while the plain conversions turn a failure into zero and the predicates keep
 * only whether parsing succeeded.
 */
#include "helper/algorithm/number.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>

namespace VexoSrv {
namespace Algorithm {

namespace {

// Texts of all byte values, indexed by the byte taken as unsigned: entries
// 0..127 serve both tables, 128..255 are "128".."255" unsigned and
// "-128".."-1" signed.
struct ByteTexts {
    std::string unsigned_text[256];
    std::string signed_text[256];
    ByteTexts() {
        for (int i = 0; i < 256; ++i) {
            unsigned_text[i] = std::to_string(i);
            // The cast through int8_t maps the upper half to negatives: index 255 gives "-1" and
            // index 128 gives "-128".
            signed_text[i] = std::to_string(static_cast<int8_t>(static_cast<uint8_t>(i)));
        }
    }
};

// The table is built on the first call and shared afterwards; initialising a function-local static
// is thread-safe.
const ByteTexts& byte_texts() {
    static const ByteTexts texts;
    return texts;
}

// Skips the same leading white space that strtoul would skip, so " -5" is caught as well as "-5".
bool has_minus_sign(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    return *text == '-';
}

// The C library's conversions read into `long`, which is 64 bits wide on
// LP64; the 32-bit reading saturates explicitly so that nothing beyond 32 bits
// slips through the bound checks below.
bool read_int32(const char* text, int32_t& out) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // Refuses text without digits and text with anything behind the number, so "12x" fails instead
    // of reading as 12.
    if (end == text || *end != '\0') return false;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    out = static_cast<int32_t>(value);
    return true;
}

// strtoul would quietly negate a "-5" after white space modulo 2^64, so any
// minus sign is refused before converting.
bool read_uint32(const char* text, uint32_t& out) {
    if (has_minus_sign(text)) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0') return false;
    if (value > UINT32_MAX) value = UINT32_MAX;
    out = static_cast<uint32_t>(value);
    return true;
}

// The classic locale keeps the global locale's digit grouping out of the reading. A value too
// large for T sets the fail bit and gives an empty result. Trailing characters are not checked
// here; the integer parsers have already done that with their 32-bit reading.
template <typename T>
std::optional<T> read_by_stream(const std::string& text) {
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    T value{};
    stream >> value;
    if (stream.fail()) return std::nullopt;
    return value;
}

// Passes an empty input through and refuses values outside T, so the cast cannot change the
// number: 40000 is refused for int16_t.
template <typename T>
std::optional<T> narrow(std::optional<int64_t> value) {
    if (!value || *value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(*value);
}

template <typename T>
std::size_t count_trailing_zeros(T value) {
    // Zero would divide evenly by ten forever, so it must leave before the loop. Negative values
    // work too, since -100 % 10 is 0; -100 gives 2.
    if (value == 0) return 0;
    std::size_t count = 0;
    while (value % 10 == 0) {
        value /= 10;
        ++count;
    }
    return count;
}

}  // namespace

std::string to_string(int8_t value) {
    // The table is indexed by the byte pattern, so -1 becomes index 255, where the signed text
    // "-1" is stored.
    return byte_texts().signed_text[static_cast<uint8_t>(value)];
}

std::string to_string(uint8_t value) {
    return byte_texts().unsigned_text[value];
}

std::string to_string(int16_t value) { return to_string_generic(value); }
std::string to_string(uint16_t value) { return to_string_generic(value); }
std::string to_string(int32_t value) { return to_string_generic(value); }
std::string to_string(uint32_t value) { return to_string_generic(value); }
std::string to_string(long value) { return to_string_generic(value); }
std::string to_string(unsigned long value) { return to_string_generic(value); }
std::string to_string(long long value) { return to_string_generic(value); }
std::string to_string(unsigned long long value) { return to_string_generic(value); }

std::string to_string(bool value) {
    return value ? "true" : "false";
}

std::string to_string(double value, uint64_t precision, bool trim) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(static_cast<int>(precision == 0 ? 1 : precision))
           << value;
    std::string text = stream.str();
    if (!trim) return text;
    const auto point = text.find('.');
    const auto last_kept = text.find_last_not_of('0');
    // Infinity and not-a-number print without a point and are returned as they are.
    if (point == std::string::npos || last_kept == std::string::npos) return text;
    if (last_kept > point)
        text.erase(last_kept + 1);
    else if (last_kept == point)
        text.erase(point);
    return text;
}

std::size_t decimal_length(int8_t value) {
    return to_string(value).size();
}

std::size_t decimal_length(int32_t value) {
    return to_string(value).size();
}

std::size_t trailing_zeros(int32_t value) { return count_trailing_zeros(value); }
std::size_t trailing_zeros(uint32_t value) { return count_trailing_zeros(value); }
std::size_t trailing_zeros(int64_t value) { return count_trailing_zeros(value); }
std::size_t trailing_zeros(uint64_t value) { return count_trailing_zeros(value); }

// A value strictly between the 32-bit limits is final. At a limit the text decides: "2147483647"
// is the limit itself, while "2147483648" was saturated to it and needs the 64-bit reading, which
// happens only if wide is set.
std::optional<int64_t> parse_int64(const std::string& text, bool wide) {
    if (text.empty()) return std::nullopt;
    int32_t value = 0;
    if (!read_int32(text.c_str(), value)) return std::nullopt;
    if (value != INT32_MAX && value != INT32_MIN) return value;
    if ((value == INT32_MAX && text == "2147483647") || (value == INT32_MIN && text == "-2147483648"))
        return value;
    if (!wide) return std::nullopt;
    return read_by_stream<int64_t>(text);
}

// Same scheme as the signed parser, with a single ambiguous value: "4294967295" is exact, whereas
// "4294967296" saturates to the same number and is read again only if wide is set.
std::optional<uint64_t> parse_uint64(const std::string& text, bool wide) {
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    if (!read_uint32(text.c_str(), value)) return std::nullopt;
    if (value != UINT32_MAX || text == "4294967295") return value;
    if (!wide) return std::nullopt;
    return read_by_stream<uint64_t>(text);
}

std::optional<uint32_t> parse_uint32(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    if (!read_uint32(text.c_str(), value)) return std::nullopt;
    // The maximum counts only when spelled exactly so; any other text that reads as it may have
    // been saturated.
    if (value == UINT32_MAX && text != "4294967295") return std::nullopt;
    return value;
}

std::optional<uint16_t> parse_uint16(const std::string& text) {
    auto value = parse_uint32(text);
    if (!value || *value > UINT16_MAX) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

std::optional<double> parse_double(const std::string& text) {
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars ignores the locale and accepts neither leading white space nor a plus sign.
    // Requiring it to stop at the end of the text also refuses "1.5x".
    if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return value;
}

std::optional<int16_t> try_to_int16(const std::string& text) {
    return narrow<int16_t>(parse_int64(text, false));
}

std::optional<int32_t> try_to_int32(const std::string& text) {
    return narrow<int32_t>(parse_int64(text, false));
}

std::optional<int64_t> try_to_int64(const std::string& text) { return parse_int64(text, true); }
std::optional<uint16_t> try_to_uint16(const std::string& text) { return parse_uint16(text); }
std::optional<uint32_t> try_to_uint32(const std::string& text) { return parse_uint32(text); }
std::optional<uint64_t> try_to_uint64(const std::string& text) { return parse_uint64(text, true); }
std::optional<double> try_to_double(const std::string& text) { return parse_double(text); }

// Zero stands for both a parsed "0" and a failure, so a caller that must tell them apart needs the
// optional form.
int32_t to_int32(const std::string& text) { return try_to_int32(text).value_or(0); }
int64_t to_int64(const std::string& text) { return try_to_int64(text).value_or(0); }
uint16_t to_uint16(const std::string& text) { return try_to_uint16(text).value_or(0); }
uint32_t to_uint32(const std::string& text) { return try_to_uint32(text).value_or(0); }
uint64_t to_uint64(const std::string& text) { return try_to_uint64(text).value_or(0); }
double to_double(const std::string& text) { return try_to_double(text).value_or(0.0); }

bool is_int16(const std::string& text) { return try_to_int16(text).has_value(); }
bool is_int32(const std::string& text) { return try_to_int32(text).has_value(); }
bool is_int64(const std::string& text) { return try_to_int64(text).has_value(); }
bool is_uint16(const std::string& text) { return try_to_uint16(text).has_value(); }
bool is_uint32(const std::string& text) { return try_to_uint32(text).has_value(); }
bool is_uint64(const std::string& text) { return try_to_uint64(text).has_value(); }

bool is_double(const std::string& text) {
    // The point is required, so "5" and "1e5" are not doubles here although parse_double accepts
    // both.
    return text.find('.') != std::string::npos && parse_double(text).has_value();
}

// Lenient counterpart of the strict parsers: it reads as many digits as it finds and clamps to the
// 32-bit range. "42abc" gives 42 and "abc" gives 0.
int32_t parse_leading_int32(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool compare_double(double a, double b) {
    // The equality test comes first because two equal infinities differ by not-a-number, which
    // would fail the tolerance test. The tolerance is absolute and does not grow with the
    // operands.
    return a == b || std::fabs(a - b) <= DBL_EPSILON;
}

bool compare_double_as_float(double a, double b) {
    return a == b || std::fabs(a - b) <= static_cast<double>(FLT_EPSILON);
}

bool compare_float(float a, float b) {
    return a == b || std::fabs(a - b) <= FLT_EPSILON;
}

bool is_integer(double value) {
    // Infinities count as integers, since truncation leaves them unchanged; not-a-number never
    // equals itself and gives false.
    return value == std::trunc(value);
}

}  // namespace Algorithm
}  // namespace VexoSrv
