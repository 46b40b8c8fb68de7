/*
 * Formats times, spans, sizes and numbers as short texts for people, without using the locale's or
 * the system's time zone. The time functions share split, which breaks milliseconds since 1970
 * into date and clock fields, and so agree on the day for any instant. number_text does the
 * rounding and trimming for the shorter spans and sizes.
 */
#include "readable_text.h"

#include <cmath>
#include <cstdio>

#include "helper/iso8601.h"

namespace VexoHost {
namespace {

// A time split into its civil date, clock and millisecond, by calendar
// arithmetic rather than the C library, whose Windows version refuses
// times before 1970.
struct SplitTime {
    VexoSrv::CivilDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

SplitTime split(int64_t ms) {
    constexpr int64_t ms_per_day = 86'400'000;
    // Rounded toward the past, so that times before 1970 read as clocks do.
    int64_t days = ms / ms_per_day;
    int64_t of_day = ms % ms_per_day;
    // For -1 ms the division gives day 0 and remainder -1; the correction makes it day -1 and
    // 86399999, which is 1969-12-31 23:59:59.999.
    if (of_day < 0) {
        of_day += ms_per_day;
        --days;
    }
    SplitTime split;
    split.date = VexoSrv::civil_from_days(days);
    split.hour = static_cast<int>(of_day / 3'600'000);
    split.minute = static_cast<int>(of_day / 60'000 % 60);
    split.second = static_cast<int>(of_day / 1000 % 60);
    split.millisecond = static_cast<int>(of_day % 1000);
    return split;
}

}  // namespace

std::string clock_text(int64_t ms, int decimals) {
    const SplitTime t = split(ms);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    std::string result = text;
    if (decimals > 0) {
        std::snprintf(text, sizeof text, "%03d", t.millisecond);
        // Decimals are cut off, not rounded: 987 ms at one decimal gives ".9", so the seconds
        // never need a carry.
        result += "." + std::string(text, static_cast<size_t>(decimals > 3 ? 3 : decimals));
    }
    return result;
}

std::string date_text(int64_t ms) {
    const SplitTime t = split(ms);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(t.date.year), t.date.month, t.date.day);
    return text;
}

std::string date_time_text(int64_t ms) { return date_text(ms) + " " + clock_text(ms, 3); }

std::string number_text(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    // Zeros are dropped only after a decimal point; otherwise 100 at zero decimals would shrink to
    // "1".
    if (result.find('.') != std::string::npos) {
        while (result.back() == '0') result.pop_back();
        if (result.back() == '.') result.pop_back();
    }
    // A small negative number can round to zero: -0.04 at one decimal goes from "-0.0" to "-0" and
    // ends as "0".
    if (result == "-0") result = "0";
    return result;
}

std::string duration_text(int64_t ms) {
    if (ms < 0) return "-" + duration_text(-ms);
    if (ms < 1000) return std::to_string(ms) + " ms";
    if (ms < 60'000) return number_text(ms / 1000.0, 1) + " s";
    // Whole units from here on, the two largest that are not zero.
    const int64_t units[] = {86'400'000, 3'600'000, 60'000, 1000};
    const char* const names[] = {"d", "h", "min", "s"};
    std::string result;
    int shown = 0;
    int64_t rest = ms;
    for (int i = 0; i < 4 && shown < 3; ++i) {
        const int64_t count = rest / units[i];
        rest %= units[i];
        // Leading zero units are skipped without counting, but a zero after the first shown unit
        // uses up one of the three places: 86707 s is 1 d, 0 h, 5 min and 7 s, and reads "1 d 5
        // min".
        if (count == 0 && shown == 0) continue;
        if (count != 0) result += (result.empty() ? "" : " ") + std::to_string(count) + " " + names[i];
        ++shown;
    }
    return result;
}

std::string bytes_text(double bytes) {
    if (std::fabs(bytes) < 1024) return number_text(bytes, 0) + " bytes";
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double scaled = bytes / 1024;
    int unit = 0;
    // Stops at TiB, the last name in the table, so larger sizes just get a larger number. 237568
    // bytes is divided once and reads "232.0 KiB".
    while (std::fabs(scaled) >= 1024 && unit < 3) {
        scaled /= 1024;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", scaled, units[unit]);
    return text;
}

}  // namespace VexoHost
