/*
 * Checks URL coding, HTTP-date text and SameSite names, partly against reference tables of Python
 * results and partly against cases written out here. Each table test first asserts that rows were
 * read, so a lost table cannot pass as zero checks. The URL tables hold raw bytes as hex, which is
 * decoded before the call and doubles as a printable failure message. The tests share no state and
 * may run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "helper/http_helper.h"
#include "reference_table.h"

using namespace VexoSrv;

TEST(UrlCoding, EncodeMatchesPythonQuote) {
    // urllib.parse.quote(bytes, safe='-._~'), over every byte value.
    const auto rows = sdk_test::read_table("url_encode.txt");
    ASSERT_FALSE(rows.empty()) << "reference table url_encode.txt missing";
    for (const auto& row : rows) {
        const std::string raw = sdk_test::bytes_from_hex(row[0]);
        EXPECT_EQ(Http::url_encode(raw), sdk_test::bytes_from_hex(row[1])) << row[0];
        // The round trip holds only because a literal percent sign is itself encoded; left alone,
        // a raw "%41" would come back as "A".
        EXPECT_EQ(Http::url_decode(Http::url_encode(raw)), raw) << row[0];
    }
}

TEST(UrlCoding, DecodeMatchesPythonUnquoteToBytes) {
    const auto rows = sdk_test::read_table("url_decode.txt");
    ASSERT_FALSE(rows.empty()) << "reference table url_decode.txt missing";
    for (const auto& row : rows)
        EXPECT_EQ(Http::url_decode(sdk_test::bytes_from_hex(row[0])), sdk_test::bytes_from_hex(row[1])) << row[0];

    // A percent sign is decoded only with two hex digits behind it, in either letter case;
    // otherwise it is copied and reading goes on. "%00" must give a real NUL byte, so the expected
    // string is built with an explicit length.
    const std::pair<std::string, std::string> cases[] = {
        {"%41%62", "Ab"},
        {"%4", "%4"},                      // too short: copied
        {"%zz1", "%zz1"},
        {"%", "%"},
        {"a+b", "a+b"},                    // '+' is no space here
        {"%2f", "/"},
        {"%00", std::string(1, '\0')},
        {"%e2%82%AC", "\xe2\x82\xac"},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(Http::url_decode(text), decoded) << text;
}

TEST(HttpDateText, FormatMatchesPythonFormatdate) {
    // email.utils.formatdate(t, usegmt=True); the date's words are the fields after t.
    const auto rows = sdk_test::read_table("http_date.txt");
    ASSERT_FALSE(rows.empty()) << "reference table http_date.txt missing";
    for (const auto& row : rows) {
        std::string expected;
        for (std::size_t i = 1; i < row.size(); ++i) expected += (i > 1 ? " " : "") + row[i];
        EXPECT_EQ(Http::format_http_date(std::stoll(row[0])), expected) << row[0];
    }
    // 2147472000 is 2038-01-19 00:00:00 UTC, 11647 seconds below the signed 32-bit limit, and is
    // already refused. Refusal shows as an empty string.
    for (int64_t outside : {int64_t{-1}, int64_t{2147472000}, std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max()})
        EXPECT_EQ(Http::format_http_date(outside), "") << outside;
}

TEST(HttpDateText, NotEarlier) {
    struct Case {
        const char* first;
        const char* second;
        bool not_earlier;
    };
    // Equal times count as not earlier. An unreadable text on either side also gives false, so
    // false alone does not prove that the first date is the earlier one.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", true},
        {"Sun, 06 Nov 1994 08:49:38 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", true},
        {"Sun, 06 Nov 1994 08:49:36 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", false},
        // The first text may be in the older forms.
        {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", true},
        {"Sun Nov  6 08:49:36 1994", "Sun, 06 Nov 1994 08:49:37 GMT", false},
        // The second text is always read as an IMF-fixdate.
        {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", false},
        {"Sun, 06 Nov 1994 08:49:37 GMT", "yesterday", false},
        {"not a date", "Sun, 06 Nov 1994 08:49:37 GMT", false},
        // 35 characters: refused even when equal to the second text.
        {"Sun, 06 Nov 1994 08:49:37 GMT      ", "Sun, 06 Nov 1994 08:49:37 GMT      ", false},
        // Dates before 1970 compare by their signed seconds.
        {"Sun, 06 Nov 1960 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", false},
        {"Sun, 06 Nov 1960 08:49:37 GMT", "Mon, 01 Jan 1900 00:00:00 GMT", true},
        {"Mon, 01 Jan 1900 00:00:00 GMT", "Sun, 06 Nov 1960 08:49:37 GMT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Http::is_http_date_not_earlier(c.first, c.second), c.not_earlier) << c.first << " / " << c.second;
}

TEST(HttpSameSite, Names) {
    // Mode 7 lies outside the three named values and is expected to read as "Strict".
    const std::pair<uint16_t, const char*> cases[] = {{0, "None"}, {1, "Lax"}, {2, "Strict"}, {7, "Strict"}};
    for (const auto& [mode, name] : cases) EXPECT_EQ(Http::to_string(static_cast<Http::SameSite>(mode)), name) << mode;
}
