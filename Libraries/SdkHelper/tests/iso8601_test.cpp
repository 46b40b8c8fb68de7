/*
 * Checks the conversions between nanosecond counts since 1970 and ISO 8601 text, together with the
 * calendar arithmetic below them, the HTTP-date readers and the debug text of values. Tables of
 * text and expected result drive most tests; two small helpers turn the try_ readers into
 * optionals, so success and failure share one comparison. Timestamps work in 100 ns steps and
 * clamp at the ends of their range, while durations keep single nanoseconds and refuse what does
 * not fit. Writing tests are paired with reading back, so a change to a written form must keep its
 * reader in step.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "VexoSrvExtData.h"
#include "helper/iso8601.h"
#include "reference_table.h"

using namespace VexoSrv;

namespace {

// Nanoseconds in one second; the expected values below are built as seconds times this.
constexpr int64_t s = 1000000000;
// The largest int64_t, ending in 807, cut to a 100 ns step. The lower end is cut toward zero in
// the same way, from 808 to 800, which makes the range symmetric.
constexpr int64_t latest = 9223372036854775800;
constexpr int64_t earliest = -9223372036854775800;

// 12345 is not a multiple of 100, so no timestamp result can equal it, and a write to the out
// value on a failed read is noticed.
std::optional<int64_t> read_iso(const char* text) {
    int64_t ns = 12345;
    if (!try_iso_to_ns(text, ns)) {
        EXPECT_EQ(ns, 12345) << "out value changed on failure: " << text;
        return std::nullopt;
    }
    return ns;
}

std::optional<int64_t> read_duration(const char* text) {
    int64_t ns = 12345;
    if (!try_duration_iso_to_ns(text, ns)) return std::nullopt;
    return ns;
}

}  // namespace

// Each row is checked in both directions, date to day count and back. ASSERT ends the test at the
// first mismatch, since one arithmetic error would likely repeat over many rows.
TEST(Calendar, MatchesPythonDatetime) {
    const auto rows = sdk_test::read_table("calendar.txt");
    if (rows.empty()) GTEST_SKIP() << "reference table calendar.txt missing";
    for (const auto& row : rows) {
        const int32_t year = std::stoi(row[0]);
        const uint32_t month = static_cast<uint32_t>(std::stoul(row[1]));
        const uint32_t day = static_cast<uint32_t>(std::stoul(row[2]));
        const int64_t days = std::stoll(row[3]);
        ASSERT_EQ(days_from_civil(year, month, day), days) << row[0] << "-" << row[1] << "-" << row[2];
        const CivilDate date = civil_from_days(days);
        ASSERT_EQ(date.year, year) << days;
        ASSERT_EQ(date.month, month) << days;
        ASSERT_EQ(date.day, day) << days;
    }
}

TEST(Calendar, Helpers) {
    EXPECT_TRUE(is_leap_year(2004));
    EXPECT_TRUE(is_leap_year(1600));
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_FALSE(is_leap_year(2001));
    // 1900 is divisible by 100 but not by 400, so February has 28 days; 2000 is divisible by 400
    // and has 29.
    EXPECT_EQ(days_in_month(1900, 2), 28u);
    EXPECT_EQ(days_in_month(2000, 2), 29u);
    EXPECT_EQ(days_in_month(2001, 4), 30u);
    // Month 13 gives 31 rather than an error, so this helper cannot serve as a check of the month.
    EXPECT_EQ(days_in_month(2001, 13), 31u);

    struct Carry {
        int64_t counter, unit, value, counter_after, value_after;
    };
    // Whole units move from value into the counter and the rest keeps its sign: 125 by 60 carries
    // 2 and leaves 5, and -61 carries -1 and leaves -1. Exactly -60 is not carried.
    const Carry carries[] = {
        {0, 60, 125, 2, 5}, {0, 60, 59, 0, 59}, {5, 60, -60, 5, -60}, {5, 60, -61, 4, -1}, {5, 60, -150, 3, -30},
    };
    for (const auto& c : carries) {
        int64_t value = c.value;
        // The new counter is the return value and the remainder comes back through the reference,
        // so value needs a fresh copy for each case and is compared after the call.
        EXPECT_EQ(normalize_carry(c.counter, c.unit, value), c.counter_after) << c.value;
        EXPECT_EQ(value, c.value_after) << c.value;
    }
    // A fraction of zero passes even at hour 24, while a nonzero one is refused at 24 or when the
    // last argument is 60. This is what turns down "24:00:00.5Z" in the reading cases.
    EXPECT_TRUE(fraction_allowed(0, 24, 0));
    EXPECT_FALSE(fraction_allowed(5, 24, 0));
    EXPECT_FALSE(fraction_allowed(5, 10, 60));
    EXPECT_TRUE(fraction_allowed(5, 10, 59));
}

TEST(IsoTimestamp, Reading) {
    using R = std::optional<int64_t>;
    // An empty optional means the text must be refused; a number is the exact expected count, with
    // clamping and rounding already applied.
    struct Case {
        const char* text;
        R ns;
    };
    // Fractions and numeric zones are accepted only in the extended form with dashes and colons. A
    // zone is subtracted to get UTC, so +01:00 gives -3600 s, and it may reach 14:00 at most. Hour
    // 24 is allowed only as 24:00:00 and means the next midnight. The eighth fraction digit
    // rounds: .12345675 becomes 123456800 ns, .12345674 becomes 123456700, and .99999995 carries
    // into a full second.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01", 0},
        {"19700101", 0},
        {"19700101T000000Z", 0},
        {"19700101T0000", 0},
        {"1970-01-01T00Z", 0},
        {"1970-01-01T", std::nullopt},
        {"1970-01", std::nullopt},
        {"1970", std::nullopt},
        {"19700101T000000.5Z", std::nullopt},
        {"19700101T000000+0100", std::nullopt},
        {"1970-01-01T000000Z", std::nullopt},
        {"1970-01-01T00:00:00Zx", std::nullopt},
        {"1970-01-01 00:00:00Z", std::nullopt},
        {"", std::nullopt},
        {"1970-01-01T00:00:00+01:00", -3600 * s},
        {"1970-01-01T00:00:00+0100", -3600 * s},
        {"1970-01-01T00:00:00+01", -3600 * s},
        {"1970-01-01T00:00:00+14:00", -14 * 3600 * s},
        {"1970-01-01T00:00:00+14:01", std::nullopt},
        {"1970-01-01T00:00:00+15:00", std::nullopt},
        {"1970-01-01T00:00:00+01:", std::nullopt},
        {"1970-01-01T00:00:00-01:30", 5400 * s},
        {"1970-01-01T24:00:00Z", 86400 * s},
        {"1970-01-01T24:00:01Z", std::nullopt},
        {"1970-01-01T24:01:00Z", std::nullopt},
        {"1970-01-01T24:00:00.5Z", std::nullopt},
        {"1970-01-01T00:00:60Z", 60 * s},
        {"1970-01-01T00:00:61Z", std::nullopt},
        {"1970-01-01T00:60:00Z", std::nullopt},
        {"1970-01-01T00:00:00.12345675Z", 123456800},
        {"1970-01-01T00:00:00.12345674Z", 123456700},
        {"1970-01-01T00:00:00.99999995Z", s},
        {"1970-01-01T00:00:00,5Z", s / 2},
        {"1970-01-01T00:00.5Z", s / 2},
        {"1970-01-01T00.5", s / 2},
        {"1970-01-01T00:00:00.Z", std::nullopt},
        {"1970-01-01T00:00:00.123456789123Z", 123456800},
        {"2004-02-29", days_from_civil(2004, 2, 29) * 86400 * s},
        {"1600-02-29", earliest},
        {"1900-02-29", std::nullopt},
        {"2001-02-29", std::nullopt},
        {"2001-04-31", std::nullopt},
        {"2001-13-01", std::nullopt},
        {"2001-00-01", std::nullopt},
        {"2001-01-00", std::nullopt},
        {"0000-01-01", earliest},
        {"9999-12-31T23:59:59Z", latest},
        {"2262-04-11T23:47:16.8547758Z", latest},
        {"2262-04-11T23:47:16.8547759Z", latest},
        {"1677-09-21T00:12:43.1452242Z", earliest},
        {"1677-09-21T00:12:43.1452241Z", earliest},
        // A zone that moves a text beyond the last instant clamps; it never
        // wraps around to the far end of the range.
        {"2262-04-11T22:59:59-00:59", latest},
        {"2262-04-11T23:47:16-14:00", latest},
        {"1677-09-21T00:12:44+14:00", earliest},
        {"2262-04-12T00:30:00+01:00", days_from_civil(2262, 4, 11) * 86400 * s + (23 * 3600 + 30 * 60) * s},
        {"P1D", 86400 * s},
        {"P300Y", std::nullopt},
    };
    // Clamping must come after the zone is applied. 2262-04-12T00:30 at +01:00 looks too late as
    // written, but is 23:30 UTC on 04-11, about 17 minutes inside the range, and must be read
    // exactly.
    for (const auto& c : cases) EXPECT_EQ(read_iso(c.text), c.ns) << c.text;

    int64_t ns = 0;
    // A null pointer counts as a failed read, not as a precondition the caller has to keep.
    EXPECT_FALSE(try_iso_to_ns(nullptr, ns));
    EXPECT_EQ(iso_to_ns(std::string("1970-01-01T00:00:01Z")), s);
    EXPECT_EQ(sdk_test::runtime_error_text([] { iso_to_ns("nonsense"); }), "invalid argument");
}

TEST(IsoTimestamp, Writing) {
    // The count is cut toward zero, never rounded: 99 and -1 both give the 1970 midnight, and -101
    // gives the text of -100. Trailing zeros of the fraction are dropped, and with them the point.
    // The lowest int64_t is spelled as a subtraction because its magnitude does not fit a signed
    // 64-bit literal.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {s + s / 2, "1970-01-01T00:00:01.5Z"},
        {99, "1970-01-01T00:00:00Z"},
        {-1, "1970-01-01T00:00:00Z"},
        {-100, "1969-12-31T23:59:59.9999999Z"},
        {-101, "1969-12-31T23:59:59.9999999Z"},
        {123456700, "1970-01-01T00:00:00.1234567Z"},
        {1592216430 * s + 100, "2020-06-15T10:20:30.0000001Z"},
        {9223372036854775807, "2262-04-11T23:47:16.8547758Z"},
        {latest, "2262-04-11T23:47:16.8547758Z"},
        {-9223372036854775807 - 1, "1677-09-21T00:12:43.1452242Z"},
        {earliest, "1677-09-21T00:12:43.1452242Z"},
    };
    for (const auto& [ns, text] : cases) EXPECT_EQ(ns_to_iso(ns), text) << ns;
}

TEST(IsoTimestamp, WriteThenReadTruncatesTo100ns) {
    // The fixed seed makes every run test the same 2000 values, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::vector<int64_t> values = {0, -1, 1, -99, 99, -100, 100, -101, latest, earliest, 9223372036854775807,
                                   -9223372036854775807 - 1};
    for (int i = 0; i < 2000; ++i) values.push_back(static_cast<int64_t>(random()));
    for (int64_t ns : values) {
        // Integer division drops the part below 100 ns toward zero: -101 becomes -100, and the
        // largest int64_t becomes latest.
        int64_t expected = ns / 100 * 100;
        if (expected > latest) expected = latest;
        if (expected < earliest) expected = earliest;
        EXPECT_EQ(read_iso(ns_to_iso(ns).c_str()), expected) << ns;
    }
}

TEST(IsoDuration, Reading) {
    using R = std::optional<int64_t>;
    // A year counts as 365.25 days (31557600 s) and a month as a twelfth of that (2629800 s). "M"
    // means months before the "T" and minutes after it. Units must come in falling order, each at
    // most once, weeks stand alone, and only seconds may have a fraction. At the limits, 15251
    // weeks are 9223804800 s, more than the 9223372036 s that fit. A total ending in 808 ns fits
    // only with the minus sign, so the sign has to count in the range check.
    const std::pair<const char*, R> cases[] = {
        {"PT1H", 3600 * s},
        {"P1Y", 31557600 * s},
        {"P1M", 2629800 * s},
        {"PT1M", 60 * s},
        {"P2W", 14 * 86400 * s},
        {"-P1D", -86400 * s},
        {"PT1,5S", s + s / 2},
        {"PT1.123456789123S", 1123456789},
        {"P1Y2M3DT4H5M6.5S", (31557600 + 2 * 2629800 + 3 * 86400 + 4 * 3600 + 5 * 60 + 6) * s + s / 2},
        {"PT0S", 0},
        {"P0D", 0},
        {"P2W1D", std::nullopt},
        {"P1D2W", std::nullopt},
        {"P1D1D", std::nullopt},
        {"P1M1Y", std::nullopt},
        {"PT1.5H", std::nullopt},
        {"P1.5D", std::nullopt},
        {"PT", std::nullopt},
        {"P1DT", std::nullopt},
        {"p1d", std::nullopt},
        {"+P1D", std::nullopt},
        {"P1H", std::nullopt},
        {"P5T1H", std::nullopt},
        {"PT1.", std::nullopt},
        {"P", std::nullopt},
        {"-P", std::nullopt},
        {"PT1S1M", std::nullopt},
        {"P1DTT1H", std::nullopt},
        {"P 1D", std::nullopt},
        {"", std::nullopt},
        // Totals beyond signed 64-bit nanoseconds are refused, never wrapped.
        {"P300Y", std::nullopt},
        {"-P300Y", std::nullopt},
        {"P15251W", std::nullopt},
        {"PT9223372036.854775807S", 9223372036854775807},
        {"PT9223372036.854775808S", std::nullopt},
        {"-PT9223372036.854775808S", -9223372036854775807 - 1},
        {"PT99999999999999999999999999H", std::nullopt},
        {"P99999999999999999999999999W", std::nullopt},
    };
    for (const auto& [text, ns] : cases) {
        EXPECT_EQ(read_duration(text), ns) << text;
        // Only a text that begins with 'P' is read as a duration by try_iso_to_ns.
        if (ns && text[0] == 'P') {
            // Durations read through the timestamp reader keep full nanoseconds:
            // "PT1.123456789123S" gives 1123456789 here too, with no 100 ns step.
            EXPECT_EQ(read_iso(text), ns) << text;
        }
    }
    EXPECT_EQ(duration_iso_to_ns("PT2S"), 2 * s);
    // The message differs from the "invalid argument" of iso_to_ns, so the two are not
    // interchangeable for callers that compare texts.
    EXPECT_EQ(sdk_test::runtime_error_text([] { duration_iso_to_ns("P300Y"); }), "invalid iso duration format");
}

TEST(IsoDuration, Writing) {
    // Days are the largest unit written, since months and years have no fixed length. 90061 s is
    // 86400 + 3600 + 60 + 1, hence P1DT1H1M1S; parts that are zero are left out, and the "T" with
    // them. The lowest int64_t has no positive counterpart, so its digits cannot come from simply
    // negating it.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "PT0S"},
        {86400 * s, "P1D"},
        {90061 * s, "P1DT1H1M1S"},
        {1, "PT0.000000001S"},
        {-(s + s / 2), "-PT1.5S"},
        {3600 * s, "PT1H"},
        {-9223372036854775807 - 1, "-P106751DT23H47M16.854775808S"},
    };
    for (const auto& [ns, text] : cases) {
        EXPECT_EQ(ns_to_duration_iso(ns), text) << ns;
        EXPECT_EQ(read_duration(text), ns) << text;
    }
}

// One instant in the three HTTP date forms. The second reader takes both older ones, the dashed
// form with a two-digit year and the asctime form with a padded day.
TEST(HttpDate, Rfc7231Examples) {
    EXPECT_EQ(rfc1123_to_seconds("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(rfc850_to_seconds("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
    EXPECT_EQ(rfc850_to_seconds("Sun Nov  6 08:49:37 1994"), 784111777);
}

TEST(HttpDate, RejectsAndGuards) {
    struct Case {
        const char* text;
        int64_t rfc1123;
        int64_t rfc850;
    };
    // Both readers see each text, so a text in the other reader's form must also end in -1. Month
    // names are matched with their case, which is why "nov" fails.
    const Case cases[] = {
        {"Sun, 06 nov 1994 08:49:37 GMT", -1, -1},
        // Days must exist in their month.
        {"Sun, 00 Nov 1994 08:49:37 GMT", -1, -1},
        {"Sun, 31 Nov 1994 08:49:37 GMT", -1, -1},
        {"Sun, 32 Dec 1994 08:49:37 GMT", -1, -1},
        {"Sun, 06 Nov 1994 24:00:00 GMT", -1, -1},
        {"Sun, 06 Nov 0 08:49:37 GMT", -1, -1},
        {"Sun, 06 Nov 1994 08:49 GMT", -1, -1},
        // Short or odd texts give -1 and never read out of bounds.
        {"GMT", -1, -1},
        {"x,G", -1, -1},
        {"G,", -1, -1},
        {",G", -1, -1},
        {"x, G", -1, -1},
        {"", -1, -1},
        {"Sun", -1, -1},
        {"Sun,GMT", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rfc1123_to_seconds(c.text), c.rfc1123) << c.text;
        EXPECT_EQ(rfc850_to_seconds(c.text), c.rfc850) << c.text;
    }
    EXPECT_EQ(rfc1123_to_seconds("Wed, 31 Dec 1969 23:59:59 GMT"), -1);  // -1 s is the error value too
    // Dates before 1970 give negative seconds, so only -1 means failure; a test for "less than
    // zero" would turn away valid dates.
    EXPECT_EQ(rfc1123_to_seconds("Wed, 31 Dec 1969 23:59:58 GMT"), -2);
    EXPECT_EQ(rfc850_to_seconds("Saturday, 01-Jan-00 00:00:00 GMT"), 946684800);  // "00" is 2000
    EXPECT_EQ(rfc850_to_seconds("Monday, 01-Jan-01 00:00:00 GMT"), 978307200);
    EXPECT_EQ(rfc850_to_seconds("Thursday, 01-Jan-70 00:00:00 GMT"), 0);
    // The two-digit year 99 is 1999, which has no 29 February. The next line accepts that day
    // because 2000 is a leap year.
    EXPECT_EQ(rfc850_to_seconds("Sunday, 29-Feb-99 00:00:00 GMT"), -1);
    EXPECT_EQ(rfc850_to_seconds("Sat Feb 29 00:00:00 2000"), 951782400);
    EXPECT_EQ(rfc850_to_seconds("Sat Feb 30 00:00:00 2000"), -1);
}

TEST(DebugText, ValuesByType) {
    Context context;
    struct Case {
        Value value;
        int32_t flags;
        const char* text;
    };
    // The flags choose the number format: 1 gives hex, 2 two decimals, 4 four decimals, 0 the
    // six-decimal default, and 8 added to 2 the exponent form. Types without digits to format,
    // such as text, times and binary, show their usual text; binary shows only its length.
    const Case cases[] = {
        {Value(), 2, "[NULL]"},
        {Value(true), 2, "true"},
        {Value(42), 2, "42"},
        {Value(42), 1, "0x2a"},
        {Value(int64_t{-7}), 2, "-7"},
        {Value(1.23456), 2, "1.23"},
        {Value(1.23456), 4, "1.2346"},
        {Value(1.5), 0, "1.500000"},
        {Value(1500.0), 8 | 2, "1.50e+03"},
        {Value("text"), 2, "text"},
        {Value(std::vector<uint8_t>{1, 2, 3}), 2, "[BINARY: 3 BYTES]"},
        {Value(Timestamp(s + s / 2)), 2, "1970-01-01T00:00:01.5Z"},
        {Value(Timespan(90061 * s)), 2, "P1DT1H1M1S"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_to_debug_string(context, c.value, c.flags), c.text) << c.text;
    // Without a flags argument a double is written as with flag 2.
    EXPECT_EQ(value_to_debug_string(context, Value(1.23456)), "1.23");

    Value vector(ValueType::Vector);
    const std::string text = value_to_debug_string(context, vector);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The 16 characters behind the prefix are checked by length alone in the next line, because
    // their value is not fixed by the test.
    EXPECT_EQ(text.rfind("[ARRAY: 0x", 0), 0u) << text;
    EXPECT_EQ(text.size(), std::string("[ARRAY: 0x").size() + 16 + std::string(" ELEMENTS]").size()) << text;
    EXPECT_EQ(value_to_debug_string(context, Value(ValueType::Struct)).rfind("[STRUCT: 0x", 0), 0u);
    EXPECT_EQ(value_to_debug_string(context, Value(ValueType::Map)).rfind("[NAMEDARRAY: 0x", 0), 0u);

    // An unknown locale name falls back without failing.
    context.session().set_locale("no-such-locale");
    // The locale is changed last because it stays set in the shared context; the cases above run
    // before it. The decimal point must still be a point.
    EXPECT_EQ(value_to_debug_string(context, Value(2.5), 2), "2.50");
}
