/*
 * Percent-encodes and decodes text, writes and compares HTTP dates, and names the SameSite modes.
 * Decoding relies on byte_from_hex, and comparing leaves the reading of dates to the RFC 1123 and
 * RFC 850 readers, whose -1 means no date. Malformed input is not reported by exception: it stays
 * as literal text, gives an empty string or compares as false.
 */
#include "helper/http_helper.h"

#include <cstdio>
#include <ctime>

#include "helper/algorithm/hex.h"
#include "helper/iso8601.h"

namespace VexoSrv {
namespace Http {

namespace {

// Bytes from 0x80 up are never letters here, whatever the locale.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

constexpr int64_t last_http_date = 2147471999;  // 2038-01-18T23:59:59Z
constexpr std::size_t longest_http_date = 34;

}  // namespace

std::string url_encode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        // The unsigned value keeps the shift below from a negative char, whose table index would
        // be negative too.
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string url_decode(const std::string& text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint8_t byte = 0;
        // An escape needs two hex digits behind the "%"; otherwise the "%" is copied and reading
        // goes on with the next character, so "%4g" stays "%4g". A "+" also stays as it is.
        if (text[i] == '%' && i + 2 < text.size() &&
            Algorithm::byte_from_hex(text[i + 1], text[i + 2], byte)) {
            decoded.push_back(static_cast<char>(byte));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

std::string format_http_date(int64_t seconds) {
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Checked before the conversion, so the year has four digits and the 29-character result fits
    // the buffer.
    if (seconds < 0 || seconds > last_http_date) return std::string();
    const auto t = static_cast<std::time_t>(seconds);
    std::tm parts{};
#ifdef _WIN32
    if (gmtime_s(&parts, &t) != 0) return std::string();
#else
    if (!gmtime_r(&t, &parts)) return std::string();
#endif
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", weekdays[parts.tm_wday],
                  parts.tm_mday, months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                  parts.tm_sec);
    return text;
}

// Equal texts count as not earlier without being parsed, even when neither is a date. Otherwise
// both must parse, and the second is read in the RFC 1123 form only.
bool is_http_date_not_earlier(const std::string& first, const std::string& second) {
    if (first.size() > longest_http_date) return false;
    if (first == second) return true;
    const int64_t second_time = rfc1123_to_seconds(second);
    if (second_time == -1) return false;
    // A comma right behind a three-letter weekday marks the IMF-fixdate form.
    const int64_t first_time = first.find(',') == 3 ? rfc1123_to_seconds(first) : rfc850_to_seconds(first);
    if (first_time == -1) return false;
    // Signed seconds: dates before 1970 compare like any others.
    return first_time >= second_time;
}

std::string to_string(SameSite mode) {
    switch (mode) {
        case SameSite::None: return "None";
        case SameSite::Lax: return "Lax";
        default: return "Strict";
    }
}

}  // namespace Http
}  // namespace VexoSrv
