/*
 * Translates between nanoseconds since 1970 and ISO 8601 timestamps or durations, and reads HTTP
 * dates as seconds. A timestamp runs through a Cursor into TimeFields, is range-checked and
 * becomes an instant in 100 ns units; a duration adds up directly in a 128-bit nanosecond total.
 * Timestamps beyond the 64-bit range are clamped to its ends, while such durations are refused.
 * The calendar work rests on days_from_civil and its inverse civil_from_days. The try_ functions
 * return false on bad text, their plain counterparts throw, and the HTTP date readers return -1.
 */
#include "helper/iso8601.h"

#include "helper/algorithm/number.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace VexoSrv {

namespace {

constexpr int64_t units_per_second = 10000000;  // 100 ns units
constexpr int64_t units_per_day = 86400 * units_per_second;
// The largest multiple of 100 ns on either side of the 64-bit range.
constexpr int64_t last_unit = 92233720368547758;
const char* const latest_text = "2262-04-11T23:47:16.8547758Z";
const char* const earliest_text = "1677-09-21T00:12:43.1452242Z";

const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reading position over a NUL-terminated text; every read stops at the NUL,
// so no look-ahead runs past the end.
struct Cursor {
    const char* p;

    char peek() const { return *p; }
    bool at_end() const { return *p == '\0'; }
    bool is_digit() const { return *p >= '0' && *p <= '9'; }

    bool eat(char c) {
        if (*p != c) return false;
        ++p;
        return true;
    }

    bool eat_decimal_sign() { return eat('.') || eat(','); }

    // Exactly `count` digits.
    bool digits(int count, int32_t& out) {
        int32_t value = 0;
        for (int i = 0; i < count; ++i) {
            // On failure the cursor stays at the offending character and the output is not
            // written.
            if (!is_digit()) return false;
            value = value * 10 + (*p++ - '0');
        }
        out = value;
        return true;
    }
};

// Parts that a text leaves out stay 0, so a bare date means midnight UTC.
struct TimeFields {
    int32_t year = 0, month = 0, day = 0;
    int32_t hour = 0, minute = 0, second = 0;
    int64_t fraction = 0;  // 100 ns units, possibly 10^7 after rounding
    int32_t zone_sign = 0, zone_hour = 0, zone_minute = 0;
};

// First seven digits as 100 ns units, the eighth rounds, the rest is ignored.
bool read_fraction(Cursor& in, int64_t& units) {
    if (!in.is_digit()) return false;
    units = 0;
    int count = 0;
    // "12345678" becomes 1234567 and then 1234568 through its eighth digit. "99999999" becomes
    // 10^7, a whole second, which timestamp_ns carries over by plain addition.
    for (; in.is_digit(); ++in.p, ++count) {
        if (count < 7)
            units = units * 10 + (in.peek() - '0');
        else if (count == 7 && in.peek() >= '5')
            units += 1;
    }
    // Short fractions are padded to seven digits: ".5" is 5000000 units.
    for (; count < 7; ++count) units *= 10;
    return true;
}

bool read_zone(Cursor& in, TimeFields& f) {
    if (in.eat('Z')) return true;
    // A missing zone counts as UTC. Any other character is left unread, and the caller's check for
    // the end of the text refuses it.
    if (in.peek() != '+' && in.peek() != '-') return true;
    f.zone_sign = (*in.p++ == '+') ? 1 : -1;
    if (!in.digits(2, f.zone_hour)) return false;
    const bool colon = in.eat(':');
    // "+05", "+0530" and "+05:30" all pass, but "+05:" fails because a colon demands the minutes.
    if (in.is_digit() || colon) return in.digits(2, f.zone_minute);
    return true;
}

// A fraction may follow the hour, the minute or the second; it is always a
// fraction of a second.
bool read_extended_time(Cursor& in, TimeFields& f) {
    if (in.eat(':')) {
        if (!in.digits(2, f.minute)) return false;
        // Once a colon is consumed its two digits are required, so "12:30:" is refused.
        if (in.eat(':') && !in.digits(2, f.second)) return false;
    }
    if (in.eat_decimal_sign() && !read_fraction(in, f.fraction)) return false;
    return read_zone(in, f) && in.at_end();
}

// The basic form takes neither a fraction nor a numeric offset; whatever follows the optional "Z"
// fails the end check.
bool read_basic_time(Cursor& in, TimeFields& f) {
    if (in.is_digit()) {
        if (!in.digits(2, f.minute)) return false;
        if (in.is_digit() && !in.digits(2, f.second)) return false;
    }
    in.eat('Z');
    return in.at_end();
}

bool read_timestamp(const char* text, TimeFields& f) {
    Cursor in{text};
    if (!in.digits(4, f.year)) return false;
    // The character behind the year settles the form for the whole text. Mixtures such as
    // "2024-0102" or "2024-01-02T1530" are refused.
    const bool extended = in.eat('-');
    if (!in.digits(2, f.month)) return false;
    if (extended && !in.eat('-')) return false;
    if (!in.digits(2, f.day)) return false;
    if (in.at_end()) return true;
    if (!in.eat('T') || !in.digits(2, f.hour)) return false;
    return extended ? read_extended_time(in, f) : read_basic_time(in, f);
}

bool fields_in_range(const TimeFields& f) {
    // The month has to be checked before the day, since days_in_month answers 31 for a number that
    // is no month.
    if (f.month < 1 || f.month > 12) return false;
    if (f.day < 1 || static_cast<uint32_t>(f.day) > days_in_month(f.year, static_cast<uint32_t>(f.month)))
        return false;
    // Hour 24 passes only as 24:00:00, the end of the day. Second 60 passes in any minute and
    // counts as the first second of the next one, so 23:59:60 equals 00:00:00 of the following
    // day.
    if (f.hour > 24 || f.minute > 59 || f.second > 60) return false;
    if (f.hour == 24 && (f.minute != 0 || f.second != 0)) return false;
    if (f.zone_hour > 14 || f.zone_minute > 59) return false;
    if (f.zone_hour == 14 && f.zone_minute != 0) return false;
    // A fraction that rounded up to a whole second is also refused here.
    return fraction_allowed(f.fraction, f.hour, f.second);
}

int64_t timestamp_ns(const TimeFields& f) {
    // Local time minus offset gives UTC: 01:00+02:00 becomes hour -1. Negative or too large values
    // need no correction, because everything is summed as seconds and so moves into the
    // neighbouring day by itself.
    const int32_t hour = f.hour - f.zone_sign * f.zone_hour;
    const int32_t minute = f.minute - f.zone_sign * f.zone_minute;
    const __int128 seconds = static_cast<__int128>(days_from_civil(f.year, f.month, f.day)) * 86400 +
                             hour * 3600 + minute * 60 + f.second;
    __int128 units = seconds * units_per_second + f.fraction;
    // Clamping compares the instant itself, so a zone that moves a text near
    // either end across midnight is placed exactly and never overflows.
    if (units > last_unit) units = last_unit;
    if (units < -last_unit) units = -last_unit;
    return static_cast<int64_t>(units) * 100;
}

// Writes exactly count digits, padded with zeros on the left: 7 with count 2 gives "07". The value
// must not be negative, and higher digits that do not fit are dropped.
void put_digits(char* out, int64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Duration components in their required order; weeks stand alone.
enum DurationOrder { years, months, days, hours, minutes, seconds };

// "M" means months before the "T" and minutes behind it. The NUL at the end of a text matches no
// designator, so a number without one is refused.
bool duration_order(char designator, bool time_part, int& order) {
    if (!time_part) {
        switch (designator) {
            case 'Y': order = years; return true;
            case 'M': order = months; return true;
            case 'D': order = days; return true;
            default: return false;
        }
    }
    switch (designator) {
        case 'H': order = hours; return true;
        case 'M': order = minutes; return true;
        case 'S': order = seconds; return true;
        default: return false;
    }
}

// Digits as a number; anything beyond 10^20 can never fit and is refused
// before the 128-bit total could overflow.
bool read_number(Cursor& in, __int128& value) {
    constexpr __int128 limit = static_cast<__int128>(10000000000LL) * 10000000000LL;
    if (!in.is_digit()) return false;
    value = 0;
    for (; in.is_digit(); ++in.p) {
        value = value * 10 + (in.peek() - '0');
        if (value > limit) return false;
    }
    return true;
}

// Digits beyond the ninth are cut off, not rounded as in read_fraction. ".5" gives 500000000.
int64_t fraction_nanoseconds(Cursor& in) {
    int64_t ns = 0;
    int count = 0;
    for (; in.is_digit(); ++in.p, ++count)
        if (count < 9) ns = ns * 10 + (in.peek() - '0');
    for (; count < 9; ++count) ns *= 10;
    return ns;
}

bool read_duration(const std::string& text, __int128& total_ns) {
    // A year counts as 365.25 days and a month as a twelfth of that, so "P1Y" equals "P12M".
    static const int64_t unit_seconds[] = {31557600, 2629800, 86400, 3600, 60, 1};
    Cursor in{text.c_str()};
    const bool negative = in.eat('-');
    if (!in.eat('P') || in.at_end()) return false;

    __int128 total = 0;
    if (in.is_digit()) {
        // Weeks are tried on a copy of the cursor. If no "W" follows the number, the main loop
        // starts again from the first digit. "P2W" is 14 days, while "P2W1D" is refused.
        Cursor weeks = in;
        __int128 count = 0;
        if (read_number(weeks, count) && weeks.eat('W')) {
            if (!weeks.at_end()) return false;
            total = count * 7 * 86400 * 1000000000;
            total_ns = negative ? -total : total;
            return true;
        }
    }

    bool time_part = false;
    int time_components = 0;
    int last_order = -1;
    while (!in.at_end()) {
        if (in.eat('T')) {
            if (time_part) return false;
            time_part = true;
            continue;
        }
        __int128 number = 0;
        if (!read_number(in, number)) return false;
        int64_t fraction = 0;
        const bool has_fraction = in.eat_decimal_sign();
        if (has_fraction) {
            if (!in.is_digit()) return false;
            fraction = fraction_nanoseconds(in);
        }
        int order = 0;
        // The order must rise strictly, which refuses both repeated and swapped components, such
        // as "PT1M1H".
        if (!duration_order(in.peek(), time_part, order) || order <= last_order) return false;
        if (has_fraction && order != seconds) return false;
        ++in.p;
        last_order = order;
        time_components += time_part;
        // With numbers up to 10^20 and at most six components, the sum stays below 10^37 and fits
        // 128 bits. "PT1.5S" adds 1000000000 + 500000000.
        total += number * unit_seconds[order] * 1000000000 + fraction;
    }
    // A "T" needs at least one component behind it, so "PT" and "P1DT" are refused.
    if (last_order < 0 || (time_part && time_components == 0)) return false;
    total_ns = negative ? -total : total;
    return true;
}

bool month_from_name(const char* name, uint32_t& month) {
    for (uint32_t i = 0; i < 12; ++i) {
        // The comparison is case-sensitive: "Nov" matches, "nov" does not.
        if (std::strcmp(name, month_names[i]) == 0) {
            month = i + 1;
            return true;
        }
    }
    return false;
}

// Seconds since the epoch for checked HTTP-date fields, -1 when a field is
// out of range.
int64_t http_date_seconds(uint64_t year, const char* month_name, unsigned day, unsigned hour,
                          unsigned minute, unsigned second) {
    uint32_t month = 0;
    if (!month_from_name(month_name, month)) return -1;
    // Unlike in ISO timestamps, second 60 and hour 24 are refused here.
    if (second >= 60 || minute >= 60 || hour >= 24) return -1;
    // Keeps the cast below within range, since the year comes straight from the text.
    if (year > INT32_MAX) return -1;
    const auto civil_year = static_cast<int32_t>(year);
    if (day < 1 || day > days_in_month(civil_year, month)) return -1;
    return days_from_civil(civil_year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace

bool is_leap_year(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t days_in_month(int32_t year, uint32_t month) {
    switch (month) {
        case 2: return is_leap_year(year) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11: return 30;
        default: return 31;
    }
}

// Days from 1970-01-01 to a Gregorian date, negative before it. Years are counted from March,
// which puts the leap day last, and grouped into eras of 400 years with 146097 days. For
// 1970-01-01, y is 1969, era 4, year_of_era 369 and day_of_year 306; day_of_era is 135080, and
// 584388 + 135080 - 719468 is 0. Month and day are not checked here.
int64_t days_from_civil(int32_t year, uint32_t month, uint32_t day) {
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    // Integer division truncates towards zero; the shift by 399 makes it round down for negative
    // years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t year_of_era = y - era * 400;
    const int64_t m = month;
    const int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + int64_t{day} - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// Inverse of days_from_civil, with the same March-based years. Day 0 becomes 719468: era 4,
// day_of_era 135080, year_of_era 369, day_of_year 306, mp 10, which is 1 January 1970.
CivilDate civil_from_days(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    // Taking out the leap days first lets a plain division by 365 find the year. The last term
    // keeps the final day of an era in year 399.
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t mp = (5 * day_of_year + 2) / 153;
    CivilDate date;
    date.day = static_cast<uint32_t>(day_of_year - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<int32_t>(year_of_era + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

// Moves whole units from the value into the counter and leaves counter * unit + value unchanged;
// the unit must be positive. A negative value stays negative and ends between -unit and -1: with
// unit 10, -25 leaves -5 and takes 2 from the counter, while -20 leaves -10 and takes 1.
int64_t normalize_carry(int64_t counter, int64_t unit, int64_t& value) {
    if (value >= 0) {
        counter += value / unit;
        value %= unit;
    } else if (value < -unit) {
        const int64_t carried = (-value - 1) / unit;
        value += carried * unit;
        counter -= carried;
    }
    return counter;
}

bool fraction_allowed(int64_t fraction, int32_t hour, int32_t second) {
    return fraction == 0 || (hour != 24 && second != 60);
}

bool try_iso_to_ns(const char* text, int64_t& ns) {
    if (text == nullptr || *text == '\0') return false;
    // Only a leading "P" leads to the duration reader. A negative duration such as "-P1D" is
    // refused here, but try_duration_iso_to_ns reads it.
    if (*text == 'P') return try_duration_iso_to_ns(text, ns);
    TimeFields fields;
    if (!read_timestamp(text, fields) || !fields_in_range(fields)) return false;
    ns = timestamp_ns(fields);
    return true;
}

int64_t iso_to_ns(const std::string& text) {
    return iso_to_ns(text.c_str());
}

int64_t iso_to_ns(const char* text) {
    int64_t ns = 0;
    if (!try_iso_to_ns(text, ns)) throw std::runtime_error("invalid argument");
    return ns;
}

std::string ns_to_iso(int64_t ns) {
    // The few values beyond the last whole 100 ns unit get the text of that unit.
    if (ns >= 9223372036854775801LL) return latest_text;
    if (ns < -9223372036854775800LL) return earliest_text;
    const int64_t units = ns / 100;
    int64_t days = units / units_per_day;
    int64_t of_day = units % units_per_day;
    // Division truncates towards zero, so instants before 1970 need a borrowed day: -100 ns is
    // unit -1, which becomes the last unit of day -1, 1969-12-31T23:59:59.9999999Z.
    if (of_day < 0) {
        of_day += units_per_day;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    const int64_t seconds_of_day = of_day / units_per_second;
    const int64_t fraction = of_day % units_per_second;

    char text[] = "0000-00-00T00:00:00.0000000Z";
    put_digits(text, date.year, 4);
    put_digits(text + 5, date.month, 2);
    put_digits(text + 8, date.day, 2);
    put_digits(text + 11, seconds_of_day / 3600, 2);
    put_digits(text + 14, seconds_of_day / 60 % 60, 2);
    put_digits(text + 17, seconds_of_day % 60, 2);
    std::size_t length = 19;
    if (fraction != 0) {
        put_digits(text + 20, fraction, 7);
        // Length 27 covers the seven fraction digits. The loop that strips trailing zeros stops in
        // time because the fraction is not 0; half a second ends as ".5Z".
        length = 27;
        while (text[length - 1] == '0') --length;
    }
    return std::string(text, length) + "Z";
}

bool try_duration_iso_to_ns(const std::string& text, int64_t& ns) {
    __int128 total = 0;
    if (!read_duration(text, total)) return false;
    if (total > INT64_MAX || total < INT64_MIN) return false;
    ns = static_cast<int64_t>(total);
    return true;
}

int64_t duration_iso_to_ns(const std::string& text) {
    int64_t ns = 0;
    if (!try_duration_iso_to_ns(text, ns)) throw std::runtime_error("invalid iso duration format");
    return ns;
}

std::string ns_to_duration_iso(int64_t ns) {
    constexpr uint64_t ns_per_second = 1000000000ULL;
    // The magnitude is taken unsigned, so the most negative value prints too.
    const uint64_t magnitude = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
    // Days are the largest unit written, since years and months have no exact length. 26 hours
    // become "P1DT2H".
    const uint64_t days = magnitude / (86400 * ns_per_second);
    const uint64_t rest = magnitude % (86400 * ns_per_second);
    const uint64_t hours = rest / (3600 * ns_per_second);
    const uint64_t minutes = rest % (3600 * ns_per_second) / (60 * ns_per_second);
    const double seconds = static_cast<double>(rest % (60 * ns_per_second)) / 1e9;

    std::string text = ns < 0 ? "-P" : "P";
    if (days > 0) text += Algorithm::to_string(days) + "D";
    // Zero still gets a seconds component, because a bare "P" is no valid duration. The "T" is
    // written only when a time component follows, as read_duration demands.
    if (hours > 0 || minutes > 0 || seconds > 0 || magnitude == 0) {
        text += 'T';
        if (hours > 0) text += Algorithm::to_string(hours) + "H";
        if (minutes > 0) text += Algorithm::to_string(minutes) + "M";
        if (seconds > 0 || magnitude == 0) text += Algorithm::to_string(seconds, 10, true) + "S";
    }
    return text;
}

int64_t rfc1123_to_seconds(std::string text) {
    if (text.find("GMT") == std::string::npos) return -1;
    // The weekday is cut off unchecked, and before the search for "G", so that no letter in it can
    // be taken for the start of "GMT".
    const auto comma = text.find(',');
    if (comma != std::string::npos) text.erase(0, comma + 1);
    const auto g = text.find('G');
    if (g != std::string::npos) text.erase(g > 0 ? g - 1 : 0);
    unsigned day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {};
    // The width in "%3s" keeps the month within its four-byte buffer, NUL included.
    if (std::sscanf(text.c_str(), "%u %3s %u %u:%u:%u", &day, month, &year, &hour, &minute, &second) != 6)
        return -1;
    if (year == 0) return -1;
    return http_date_seconds(year, month, day, hour, minute, second);
}

// Reads two forms. With a comma and a "G" it expects "Sunday, 06-Nov-94 08:49:37 GMT", otherwise
// the asctime form "Sun Nov  6 08:49:37 1994".
int64_t rfc850_to_seconds(std::string text) {
    unsigned day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {};
    const auto comma = text.find(',');
    const auto g = text.find('G');
    if (comma != std::string::npos && g != std::string::npos) {
        // The date runs from behind ", " to before " GMT".
        const std::size_t first = comma + 2;
        // Keeps g - 1 from wrapping below zero and the start from lying behind the end, so substr
        // gets a valid range.
        if (g < 1 || first > g - 1) return -1;
        const std::string date = text.substr(first, g - 1 - first);
        if (std::sscanf(date.c_str(), "%u-%3s-%u %u:%u:%u", &day, month, &year, &hour, &minute, &second) != 6)
            return -1;
        // Two-digit years: 70..99 are 19xx, 00..69 are 20xx.
        return http_date_seconds(uint64_t{year} + (year < 70 ? 2000 : 1900), month, day, hour, minute, second);
    }
    // Guarantees that the offset of 4, which skips the weekday and its space, stays inside the
    // text.
    if (text.size() < 5) return -1;
    if (std::sscanf(text.c_str() + 4, "%3s %u %u:%u:%u %u", month, &day, &hour, &minute, &second, &year) != 6)
        return -1;
    if (year == 0) return -1;
    return http_date_seconds(year, month, day, hour, minute, second);
}

}  // namespace VexoSrv
