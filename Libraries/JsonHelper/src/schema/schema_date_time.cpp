#include "schema_date_time.h"

#include <cstddef>
#include <cstdint>

#include "helper/iso8601.h"

namespace VexoSrv::detail {

namespace {

// Reads `count` ASCII digits at `at` as a number; -1 when any is no digit.
int32_t read_digits(const std::string& text, std::size_t at, std::size_t count)
{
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
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60 || !is_at(text, 4, '-') || !is_at(text, 7, '-') ||
        !(is_at(text, 10, 'T') || is_at(text, 10, 't')) || !is_at(text, 13, ':') || !is_at(text, 16, ':'))
        return std::nullopt;
    if (static_cast<uint32_t>(day) > days_in_month(year, static_cast<uint32_t>(month)))
        return std::nullopt;

    std::size_t at = 19;
    if (is_at(text, at, '.')) {
        const std::size_t first = ++at;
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
        offset_minutes = (text[at] == '-' ? -1 : 1) * (offset_hour * 60 + offset_minute);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    constexpr int32_t minutes_per_day = 24 * 60;
    const int32_t utc_minute = ((hour * 60 + minute - offset_minutes) % minutes_per_day + minutes_per_day) %
                               minutes_per_day;
    const bool leap_second = second == 60;
    if (leap_second && utc_minute != minutes_per_day - 1)
        return std::nullopt;

    Rfc3339Text result{text, leap_second};
    result.host_text[10] = 'T';
    if (result.host_text[offset_at] == 'z')
        result.host_text[offset_at] = 'Z';
    if (leap_second)
        result.host_text.replace(17, 2, "59");
    return result;
}

}  // namespace VexoSrv::detail
