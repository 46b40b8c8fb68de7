#pragma once
// The "date-time" format's text: RFC 3339, read strictly before the host's
// time conversion, which also takes other ISO 8601 forms and rolls invalid
// fields over into the next unit.
//
// Thread safety: stateless.

#include <cstdint>
#include <optional>
#include <string>

namespace VexoSrv::detail {

struct Rfc3339Text {
    // The same point in time as the host's conversion reads it: in UTC with
    // "T" and "Z" (the host takes offsets up to 14 hours only, RFC 3339 any
    // up to 23:59) and a leap second written as second 59.
    std::string host_text;
    // Whether the text named second 60; the point in time is then one second
    // after the one host_text names.
    bool leap_second = false;
};

// "1985-04-12T23:20:50.52Z" and "1996-12-19T16:39:57-08:00" (the "T" and the
// "Z" in either case) with valid fields: day within its month, hours below
// 24, minutes below 60, second 60 only at 23:59 in UTC. Empty for any other
// text.
std::optional<Rfc3339Text> read_rfc3339(const std::string& text);

// The point in time of a text read_rfc3339 gave, in nanoseconds since 1970,
// clamped to the host's range as its conversion clamps.
int64_t rfc3339_ns(const Rfc3339Text& text);

// A "date-time" text where it is read but not checked (the bounds
// "formatMinimum" and "formatMaximum", members a default keeps): an RFC 3339
// text with any offset, or any other text the host's conversion reads
// (stored schemas bound by a date alone). Empty when neither reads it.
std::optional<int64_t> read_date_time_ns(const std::string& text);
// The same; a text neither reads throws std::runtime_error.
int64_t date_time_ns(const std::string& text);

}  // namespace VexoSrv::detail
