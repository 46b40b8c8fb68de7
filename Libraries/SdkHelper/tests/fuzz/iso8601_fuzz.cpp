// Fuzz target: ISO 8601 timestamps and durations, read and written.
//
// The whole input is a text; its first eight bytes are also a nanosecond
// count. Invariants, checked on every input:
//   * the readers never crash; a failed read leaves the out value alone and
//     the throwing forms throw exactly when the try_ forms fail;
//   * a timestamp read lies within the text range, on a 100 ns step, and its
//     written text reads back to it;
//   * a timestamp with a numeric zone is the same text in UTC moved by the
//     zone, and one in the extended form without fraction or numeric zone
//     reads as its basic form does (both away from the clamped ends);
//   * the calendar's day count and date are each other's inverse;
//   * a duration read is written as a text that reads back to it, and the
//     same text behind a "-" reads as its negation;
//   * any count is written as timestamp text that reads back to the count
//     cut toward zero to 100 ns (or the nearer end of the range), and as
//     duration text that reads back to the count;
//   * the HTTP-date readers never crash, and a date they read that has an
//     HTTP-date text reads back from that text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "helper/http_helper.h"
#include "helper/iso8601.h"

namespace {

constexpr int64_t last_ns = 9223372036854775800;
constexpr int64_t untouched = 0x5A5A5A5A5A5A5A5A;

void check(bool invariant)
{
    if (!invariant)
        std::abort();
}

// Whether the throwing form of a reader throws its runtime error.
template <typename Reader>
bool throws(Reader reader)
{
    try {
        reader();
        return false;
    } catch (const std::runtime_error&) {
        return true;
    }
}

// The timestamp text of ns reads back to ns cut to 100 ns within the range.
void check_written_timestamp(int64_t ns)
{
    int64_t expected = ns / 100 * 100;
    if (expected > last_ns)
        expected = last_ns;
    if (expected < -last_ns)
        expected = -last_ns;
    int64_t read = untouched;
    check(VexoSrv::try_iso_to_ns(VexoSrv::ns_to_iso(ns).c_str(), read));
    check(read == expected);
}

void check_written_duration(int64_t ns)
{
    int64_t read = untouched;
    check(VexoSrv::try_duration_iso_to_ns(VexoSrv::ns_to_duration_iso(ns), read));
    check(read == ns);
}

bool far_from_ends(int64_t ns)
{
    constexpr int64_t two_days = 2 * 86400 * int64_t{1000000000};
    return ns > -last_ns + two_days && ns < last_ns - two_days;
}

int64_t read_or_untouched(const std::string& text)
{
    int64_t ns = untouched;
    VexoSrv::try_iso_to_ns(text.c_str(), ns);
    return ns;
}

// `text` was read as `ns`: compares it with the text of the same fields in
// another zone or form.
void check_other_forms(const std::string& text, int64_t ns)
{
    const std::size_t time = text.find('T');
    if (time == std::string::npos || text.find('-') != 4 || !far_from_ends(ns))
        return;
    const std::size_t zone = text.find_first_of("+-", time);
    if (zone != std::string::npos) {
        const std::string offset = text.substr(zone + 1);
        const int64_t hours = std::stoll(offset.substr(0, 2));
        const std::size_t minutes_at = offset.size() > 2 && offset[2] == ':' ? 3 : 2;
        const int64_t minutes = offset.size() > minutes_at ? std::stoll(offset.substr(minutes_at)) : 0;
        const int64_t shift = (hours * 3600 + minutes * 60) * 1000000000 * (text[zone] == '+' ? 1 : -1);
        const int64_t utc = read_or_untouched(text.substr(0, zone) + "Z");
        check(utc != untouched && utc - shift == ns);
    } else if (text.find_first_of(".,") == std::string::npos) {
        std::string basic;
        for (char c : text)
            if (c != '-' && c != ':')
                basic += c;
        check(read_or_untouched(basic) == ns);
    }
}

void check_calendar(int32_t year, uint32_t month, uint32_t day)
{
    month = month % 12 + 1;
    day = day % VexoSrv::days_in_month(year, month) + 1;
    const int64_t days = VexoSrv::days_from_civil(year, month, day);
    const VexoSrv::CivilDate date = VexoSrv::civil_from_days(days);
    check(date.year == year && date.month == month && date.day == day);
    const VexoSrv::CivilDate next = VexoSrv::civil_from_days(days + 1);
    check(next.day == (day == VexoSrv::days_in_month(year, month) ? 1 : day + 1));
}

void check_timestamp_text(const std::string& text)
{
    int64_t ns = untouched;
    const bool read = VexoSrv::try_iso_to_ns(text.c_str(), ns);
    check(read || ns == untouched);
    check(throws([&] { VexoSrv::iso_to_ns(text); }) == !read);
    if (!read || text.empty() || text[0] == 'P')
        return;
    check(ns % 100 == 0 && ns >= -last_ns && ns <= last_ns);
    check_written_timestamp(ns);
    check_other_forms(text, ns);
}

void check_duration_text(const std::string& text)
{
    int64_t ns = untouched;
    const bool read = VexoSrv::try_duration_iso_to_ns(text, ns);
    check(read || ns == untouched);
    check(throws([&] { VexoSrv::duration_iso_to_ns(text); }) == !read);
    if (!read)
        return;
    check_written_duration(ns);
    if (text[0] != '-' && ns != INT64_MIN) {
        int64_t negated = untouched;
        check(VexoSrv::try_duration_iso_to_ns("-" + text, negated));
        check(negated == -ns);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The readers take C text: the text ends at the first NUL.
    const char* chars = reinterpret_cast<const char*>(data);
    const std::string text(chars, size == 0 ? 0 : strnlen(chars, size));
    check_timestamp_text(text);
    check_duration_text(text);
    for (const int64_t seconds : {VexoSrv::rfc1123_to_seconds(text), VexoSrv::rfc850_to_seconds(text)}) {
        const std::string written = VexoSrv::Http::format_http_date(seconds);
        if (!written.empty())
            check(VexoSrv::rfc1123_to_seconds(written) == seconds);
    }

    if (size >= sizeof(int64_t)) {
        int64_t ns = 0;
        std::memcpy(&ns, data, sizeof ns);
        check_written_timestamp(ns);
        check_written_duration(ns);
    }
    if (size >= sizeof(int32_t) + 2) {
        int32_t year = 0;
        std::memcpy(&year, data, sizeof year);
        // Years whose days since 1970 fit the calendar's arithmetic.
        check_calendar(year % 5000000, data[4], data[5]);
    }
    return 0;
}
