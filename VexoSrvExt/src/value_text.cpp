/*
 * Turns numbers, times and bytes into text and back for the value conversions. Numbers go through
 * to_chars and from_chars, which ignore the locale, with the non-finite doubles spelled out by
 * hand. Times and base64 are passed to the SDK helpers when VEXO_HAVE_SDK is defined; otherwise
 * stubs report failure, with false from the parsers and an empty text from the formatters. Parsers
 * write their out value only on success.
 */
#include "value_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#ifdef VEXO_HAVE_SDK
#include "helper/base64.h"
#include "helper/iso8601.h"
#endif

namespace VexoSrv::value_text {

std::string from_double(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // to_chars without a precision writes the shortest text that reads back exactly, which fits
    // well within 64 characters. It adds no NUL, so the string is built up to result.ptr.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

bool to_double(const std::string& text, double& v) {
    if (text == "NaN") { v = std::numeric_limits<double>::quiet_NaN(); return true; }
    if (text == "Infinity") { v = std::numeric_limits<double>::infinity(); return true; }
    if (text == "-Infinity") { v = -std::numeric_limits<double>::infinity(); return true; }
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;  // from_chars refuses a plus sign
    double parsed = 0;
    auto result = std::from_chars(first, last, parsed, std::chars_format::general);
    // Refuses empty text and a lone "+", numbers out of range, and leftovers: "1,5" stops at the
    // comma, short of last.
    if (first == last || result.ec != std::errc() || result.ptr != last) return false;
    v = parsed;
    return true;
}

bool to_int64(const std::string& text, int64_t& v) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    int64_t parsed = 0;
    auto result = std::from_chars(first, last, parsed, 10);
    // The same whole-text rule as in to_double, so "2.0" and "42x" fail here.
    if (first == last || result.ec != std::errc() || result.ptr != last) return false;
    v = parsed;
    return true;
}

#ifdef VEXO_HAVE_SDK

bool iso_to_ns(const std::string& text, int64_t& ns) { return try_iso_to_ns(text.c_str(), ns); }
// The namespace must be spelled out, or the function would call itself.
std::string ns_to_iso(int64_t ns) { return VexoSrv::ns_to_iso(ns); }
bool duration_to_ns(const std::string& text, int64_t& ns) { return try_duration_iso_to_ns(text, ns); }
std::string ns_to_duration(int64_t ns) { return ns_to_duration_iso(ns); }

bool base64_to_bytes(const std::string& text, std::string& bytes) {
    // The text is checked before decoding, so malformed input returns false and leaves bytes
    // alone.
    if (!is_base64(text.c_str())) return false;
    std::vector<uint8_t> decoded = Base64::decode(text);
    bytes.assign(decoded.begin(), decoded.end());
    return true;
}

std::string bytes_to_base64(const std::string& bytes) {
    const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
    return Base64::encode(first, first + bytes.size());
}

#else

// Built without the SDK utilities: these conversions fail.
bool iso_to_ns(const std::string&, int64_t&) { return false; }
// The empty text is the failure signal that text_or_fail in value_convert.cpp turns into a failed
// conversion.
std::string ns_to_iso(int64_t) { return std::string(); }
bool duration_to_ns(const std::string&, int64_t&) { return false; }
std::string ns_to_duration(int64_t) { return std::string(); }
bool base64_to_bytes(const std::string&, std::string&) { return false; }
std::string bytes_to_base64(const std::string&) { return std::string(); }

#endif

}  // namespace VexoSrv::value_text
