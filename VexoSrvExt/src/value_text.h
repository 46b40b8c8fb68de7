#pragma once
// Texts of scalar values used by the value conversions: numbers in the classic
// locale, ISO 8601 times and durations, base64 bytes.
// Failures: the parse functions return false and leave the out value alone.

#include <cstdint>
#include <string>

namespace VexoSrv::value_text {

// Shortest text that reads back to the same double; "NaN", "Infinity", "-Infinity".
std::string from_double(double v);
// The whole text must be a number; also "NaN", "Infinity", "-Infinity".
bool to_double(const std::string& text, double& v);
// The whole text must be a decimal integer with an optional sign.
bool to_int64(const std::string& text, int64_t& v);

bool iso_to_ns(const std::string& text, int64_t& ns);
std::string ns_to_iso(int64_t ns);
bool duration_to_ns(const std::string& text, int64_t& ns);
std::string ns_to_duration(int64_t ns);

// Fails on text that is not well-formed padded base64.
bool base64_to_bytes(const std::string& text, std::string& bytes);
std::string bytes_to_base64(const std::string& bytes);

}  // namespace VexoSrv::value_text
