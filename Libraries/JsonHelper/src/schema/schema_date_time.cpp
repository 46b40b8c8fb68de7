/*
 * Turns a date-time text into nanoseconds since 1970 in two stages. The strict reader checks the
 * fields, moves the minute to UTC and writes a normalised text, which the host's conversion then
 * turns into a number. A leap second travels beside that text as a flag and is added back after
 * the conversion. The lenient entry points try the strict reader first and hand the original text
 * to the host only when it gives nothing.
 */
#include "schema_date_time.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "helper/iso8601.h"

namespace VexoSrv::detail {

namespace {

// Reads `count` ASCII digits at `at` as a number; -1 when any is no digit.
int32_t read_digits(const std::string& text, std::size_t at, std::size_t count)
{
    // A text that ends too early gives -1 like a wrong character, so callers may read fixed places
    // without checking the length first.
    if (at + count > text.size())
        return -1;
    int32_t number = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (text[k] < '0' || text[k] > '9')
            return -1;
        number = number * 10 + (text[k] - '0');
    }
    return number;
}

bool is_at(const std::string& text, std::size_t at, char expected)
{
    return at < text.size() && text[at] == expected;
}

constexpr int64_t minutes_per_day = 24 * 60;

// "YYYY-MM-DDTHH:MM" of a minute counted from 1970-01-01T00:00. Years beyond
// four digits lie far outside the host's range of times, which clamps them
// to its ends; the first or the last minute of the four-digit years is
// clamped alike.
std::string utc_minute_text(int64_t minutes)
{
    int64_t day = minutes / minutes_per_day;
    int64_t minute_of_day = minutes % minutes_per_day;
    // Division truncates towards zero, so times before 1970 leave a negative remainder: minute -1
    // gives day 0 and -1, corrected here to day -1 and 1439, which is 1969-12-31T23:59.
    if (minute_of_day < 0) {
        minute_of_day += minutes_per_day;
        --day;
    }
    CivilDate date = civil_from_days(day);
    // An offset can push a valid text out of the four-digit years: 0000-01-01T00:30+01:00 falls in
    // the year before 0. Clamping keeps the result at 16 characters, on which the caller's fixed
    // places rely.
    if (date.year < 0) {
        date = CivilDate{0, 1, 1};
        minute_of_day = 0;
    } else if (date.year > 9999) {
        date = CivilDate{9999, 12, 31};
        minute_of_day = minutes_per_day - 1;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d", static_cast<int>(date.year), date.month, date.day,
                  static_cast<int>(minute_of_day / 60), static_cast<int>(minute_of_day % 60));
    return text;
}

}  // namespace

std::optional<Rfc3339Text> read_rfc3339(const std::string& text)
{
    // Fixed places of "YYYY-MM-DDTHH:MM:SS".
    const int32_t year = read_digits(text, 0, 4);
    const int32_t month = read_digits(text, 5, 2);
    const int32_t day = read_digits(text, 8, 2);
    const int32_t hour = read_digits(text, 11, 2);
    const int32_t minute = read_digits(text, 14, 2);
    const int32_t second = read_digits(text, 17, 2);
    // Missing digits arrive as -1 and fail the lower bounds. The day's upper bound waits until the
    // month is known to be 1 to 12.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60 || !is_at(text, 4, '-') || !is_at(text, 7, '-') ||
        !(is_at(text, 10, 'T') || is_at(text, 10, 't')) || !is_at(text, 13, ':') || !is_at(text, 16, ':'))
        return std::nullopt;
    if (static_cast<uint32_t>(day) > days_in_month(year, static_cast<uint32_t>(month)))
        return std::nullopt;

    std::size_t at = 19;
    if (is_at(text, at, '.')) {
        const std::size_t first = ++at;
        // The loop also stops at the end of the text, where read_digits gives -1.
        while (read_digits(text, at, 1) >= 0)
            ++at;
        if (at == first)
            return std::nullopt;
    }
    const std::size_t offset_at = at;
    int32_t offset_minutes = 0;
    if (is_at(text, at, 'Z') || is_at(text, at, 'z')) {
        ++at;
    } else if (is_at(text, at, '+') || is_at(text, at, '-')) {
        const int32_t offset_hour = read_digits(text, at + 1, 2);
        const int32_t offset_minute = read_digits(text, at + 4, 2);
        if (offset_hour < 0 || offset_hour > 23 || offset_minute < 0 || offset_minute > 59 ||
            !is_at(text, at + 3, ':'))
            return std::nullopt;
        // The offset is later subtracted: 16:39-08:00 is minute 999 with offset -480, giving 1479,
        // or 00:39 on the next day.
        offset_minutes = (text[at] == '-' ? -1 : 1) * (offset_hour * 60 + offset_minute);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    const int64_t utc_minutes = days_from_civil(year, static_cast<uint32_t>(month), static_cast<uint32_t>(day)) *
                                    minutes_per_day +
                                hour * 60 + minute - offset_minutes;
    const bool leap_second = second == 60;
    // The second modulo keeps the result within 0 to 1439 before 1970 too. 15:59:60-08:00 gives
    // 959 + 480 = 1439 and passes as a leap second.
    const int64_t utc_minute_of_day = (utc_minutes % minutes_per_day + minutes_per_day) % minutes_per_day;
    if (leap_second && utc_minute_of_day != minutes_per_day - 1)
        return std::nullopt;

    // The seconds and their fraction stay as written; only the minute moves.
    Rfc3339Text result{utc_minute_text(utc_minutes) + text.substr(16, offset_at - 16) + "Z", leap_second};
    // The seconds stand at 17 here as in the input, and a fraction after them survives:
    // "23:59:60.5Z" becomes "23:59:59.5Z".
    if (leap_second)
        result.host_text.replace(17, 2, "59");
    return result;
}

int64_t rfc3339_ns(const Rfc3339Text& text)
{
    constexpr int64_t second = 1000000000;
    const int64_t ns = iso_to_ns(text.host_text);
    // The host clamps times past its range to the last one.
    return text.leap_second && ns <= std::numeric_limits<int64_t>::max() - second ? ns + second : ns;
}

std::optional<int64_t> read_date_time_ns(const std::string& text)
{
    if (const std::optional<Rfc3339Text> read = read_rfc3339(text))
        return rfc3339_ns(*read);
    int64_t ns = 0;
    // Success here does not mean that the text is valid RFC 3339.
    if (try_iso_to_ns(text.c_str(), ns))
        return ns;
    return std::nullopt;
}

int64_t date_time_ns(const std::string& text)
{
    const std::optional<int64_t> ns = read_date_time_ns(text);
    if (!ns)
        throw std::runtime_error("invalid argument");
    return *ns;
}

}  // namespace VexoSrv::detail
