#pragma once
// ISO 8601 text of points in time and durations, the proleptic Gregorian
// calendar beneath them, and the date formats of HTTP headers.
// A point in time is signed 64-bit nanoseconds since 1970-01-01T00:00:00Z; its
// text has 100 ns resolution and covers 1677-09-21T00:12:43.1452242Z to
// 2262-04-11T23:47:16.8547758Z. Timestamp text outside is clamped to these
// ends; duration text whose value does not fit 64-bit nanoseconds is refused.
// Failures: the try_ functions return false and leave the out value alone;
// iso_to_ns and duration_iso_to_ns throw std::runtime_error; the HTTP-date
// parsers return -1. Thread safety: reentrant; the locale cache behind
// value_to_debug_string is guarded by its own mutex.

#include <cstdint>
#include <string>

namespace VexoSrv {
class Context;
class Value;

bool try_iso_to_ns(const char* text, int64_t& ns);
// Throws std::runtime_error "invalid argument".
int64_t iso_to_ns(const std::string& text);
int64_t iso_to_ns(const char* text);
std::string ns_to_iso(int64_t ns);

bool try_duration_iso_to_ns(const std::string& text, int64_t& ns);
// Throws std::runtime_error "invalid iso duration format".
int64_t duration_iso_to_ns(const std::string& text);
std::string ns_to_duration_iso(int64_t ns);

// Seconds since the epoch, -1 when the text is not such a date.
int64_t rfc1123_to_seconds(std::string text);
// RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") or asctime ("Sun Nov  6 08:49:37 1994").
int64_t rfc850_to_seconds(std::string text);

// Debug text of a host value in the locale of the context's session.
// Flags: 8 scientific doubles; 2 precision 2, else 4 precision 4; 1 hex integers.
std::string value_to_debug_string(const Context& context, const Value& value, int32_t flags);
std::string value_to_debug_string(const Context& context, const Value& value);

struct CivilDate {
    int32_t year = 1970;
    uint32_t month = 1;
    uint32_t day = 1;
};

// Days since 1970-01-01, negative before it.
int64_t days_from_civil(int32_t year, uint32_t month, uint32_t day);
CivilDate civil_from_days(int64_t days);
uint32_t days_in_month(int32_t year, uint32_t month);
bool is_leap_year(int32_t year);
// Moves whole units from `value` into `counter` and returns the counter.
int64_t normalize_carry(int64_t counter, int64_t unit, int64_t& value);
bool fraction_allowed(int64_t fraction, int32_t hour, int32_t second);

}  // namespace VexoSrv
