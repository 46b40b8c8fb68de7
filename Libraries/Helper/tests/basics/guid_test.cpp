/*
 * Checks the conversions between sixteen bytes, a TavikUUID and its text. Reference rows made with
 * Python cover both byte orders, and a table of hand-written cases covers which texts
 * guid_from_string() accepts. Accepted texts are written back and compared as text, so one
 * comparison covers reading and writing.
 */
#include "helper/guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "reference_table.h"

using namespace VexoSrv::Algorithm;

namespace {

std::vector<uint8_t> byte_vector(const std::string& hex) {
    const std::string bytes = sdk_test::bytes_from_hex(hex);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The parsed UUID written back without braces; nullopt when the text is refused.
std::optional<std::string> parsed(const std::string& text, bool braces_allowed) {
    const std::optional<TavikUUID> uuid = guid_from_string(text, braces_allowed);
    if (!uuid) return std::nullopt;
    return uuid_to_string(*uuid, false);
}

}  // namespace

// Rows: bytes, Python's uuid.UUID(bytes_le=...) and uuid.UUID(bytes=...).
TEST(Uuid, BytesAndTextMatchPython) {
    const auto rows = sdk_test::read_table("uuid.txt");
    // Without a minimum row count, a truncated table would let the loop pass after checking little
    // or nothing.
    ASSERT_GE(rows.size(), 60u);
    for (const auto& row : rows) {
        const std::vector<uint8_t> bytes = byte_vector(row[0]);
        // The flag picks the byte order of the first three fields. Bytes starting 00 01 02 03 give
        // text starting 03020100 with false and 00010203 with true; the last eight bytes read the
        // same either way.
        const TavikUUID as_memory = uuid_from_bytes(bytes, false);
        const TavikUUID in_order = uuid_from_bytes(bytes, true);
        EXPECT_EQ(uuid_to_string(as_memory, false), row[1]) << row[0];
        EXPECT_EQ(uuid_to_string(in_order, false), row[2]) << row[0];
        EXPECT_EQ(uuid_to_string(in_order, true), "{" + row[2] + "}") << row[0];
        // Reading the text gives back the same record, in either case.
        EXPECT_EQ(parsed(row[1], false), row[1]) << row[0];
        // Lower case is accepted on input, but the text written back is in upper case.
        EXPECT_EQ(parsed(lower(row[2]), false), row[2]) << row[0];
        EXPECT_EQ(parsed("{" + row[2] + "}", true), row[2]) << row[0];
    }
}

TEST(Uuid, FewerThanSixteenBytesThrow) {
    // Fifteen bytes is the largest size that must still be refused; the empty vector below is the
    // smallest.
    const std::vector<uint8_t> fifteen(15, 0xAB);
    EXPECT_EQ(sdk_test::runtime_error_text([&] { uuid_from_bytes(fifteen, false); }),
              "not enough bytes to construct a UUID");
    EXPECT_EQ(sdk_test::runtime_error_text([&] { uuid_from_bytes({}, true); }),
              "not enough bytes to construct a UUID");
}

TEST(Uuid, GuidFromStringBracesAndHyphens) {
    const std::string plain = "00010203-0405-0607-0809-0A0B0C0D0E0F";
    struct Case {
        std::string text;
        bool braces_allowed;
        std::optional<std::string> expected;
    };
    // With braces allowed, a brace at just one end is accepted too; without, a single brace is
    // enough to refuse the text. The expected value is the canonical text, so the lower case row
    // expects plain in upper case.
    const Case cases[] = {
        {plain, true, plain},
        {plain, false, plain},
        {"{" + plain + "}", true, plain},
        {"{" + plain, true, plain},
        {plain + "}", true, plain},
        {"{" + plain + "}", false, std::nullopt},
        {"{" + plain, false, std::nullopt},
        {plain + "}", false, std::nullopt},
        {"00010203-0405-0607-0809-0a0b0c0d0e0f", false, plain},
        // A letter outside the hexadecimal digits.
        {"00010203-0405-0607-0809-0A0B0C0D0E0G", false, std::nullopt},
        {"0001020g-0405-0607-0809-0A0B0C0D0E0F", false, std::nullopt},
        // A hyphen moved by one place, or replaced.
        {"0001020-30405-0607-0809-0A0B0C0D0E0F", false, std::nullopt},
        {"00010203-0405-0607-08090-A0B0C0D0E0F", false, std::nullopt},
        {"00010203-0405-0607:0809-0A0B0C0D0E0F", false, std::nullopt},
        // Wrong lengths, also once the braces are counted.
        {plain.substr(1), true, std::nullopt},
        {plain + "0", false, std::nullopt},
        {"{" + plain + "0}", true, std::nullopt},
        {"{}", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text, c.braces_allowed), c.expected) << c.text;
}
