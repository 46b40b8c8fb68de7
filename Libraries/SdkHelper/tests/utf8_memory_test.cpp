/*
 * Feeds the text helpers and the checked memory routines fixed input and compares the results with
 * literals. The conversions also run against reference tables whose rows hold input and expected
 * output as hex text, so one loop over byte strings serves all four directions. The memory tests
 * look at the buffers as well as at the return values, and later calls work on what earlier ones
 * left there, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "helper/algorithm/memory.h"
#include "helper/utf8_helper.h"
#include "reference_table.h"

using namespace VexoSrv;
using namespace VexoSrv::UTF8;
using Bytes = std::vector<uint8_t>;

TEST(Utf8, CodepointsAndValidity) {
    EXPECT_EQ(count_utf8_codepoints(""), 0u);
    // The expected counts are those of bytes outside the continuation range 0x80 to 0xBF, without
    // a validity check: 0xFF counts as one, a lone 0x80 as none, and the four-byte character
    // between a and z brings the last count to 3.
    EXPECT_EQ(count_utf8_codepoints("\xC3\xA9"), 1u);
    EXPECT_EQ(count_utf8_codepoints("\xFF"), 1u);
    EXPECT_EQ(count_utf8_codepoints("\x80"), 0u);
    EXPECT_EQ(count_utf8_codepoints("a\xF0\x9F\x98\x80z"), 3u);

    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xEF\xBF\xBF", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xC3", false},              // cut short by the end
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
        const std::string s = c.text;
        EXPECT_EQ(is_valid_utf8(Bytes(s.begin(), s.end())), c.valid) << c.text;
    }

    // The byte form looks at every byte: U+0000 is valid, and what follows it
    // is checked too.
    EXPECT_FALSE(is_valid_utf8(Bytes{0x61, 0x00, 0xFF}));
    EXPECT_TRUE(is_valid_utf8(Bytes{0x61, 0x00, 0x62}));
    EXPECT_TRUE(is_valid_utf8(Bytes{0x00}));
    // The zero stands where 0xC3 needs a continuation byte, so the sequence is broken although a
    // zero byte is valid by itself.
    EXPECT_FALSE(is_valid_utf8(Bytes{0xC3, 0x00, 0xA9}));
    EXPECT_TRUE(is_valid_utf8(Bytes{}));
    EXPECT_TRUE(is_valid_utf8("a\0\xFF"));  // the C text ends at its zero

    EXPECT_TRUE(is_printable_ascii(""));
    // Space (0x20) and tilde (0x7E) are the two ends of the accepted range.
    EXPECT_TRUE(is_printable_ascii(" ~"));
    EXPECT_FALSE(is_printable_ascii("a\tb"));
    EXPECT_FALSE(is_printable_ascii("\x7F"));
    EXPECT_FALSE(is_printable_ascii("\xC3\xA9"));
}

TEST(Utf8, ConversionsSkipWhatTheyCannotCarry) {
    // The literal is split because a hex escape takes in all hex digits that follow it, and b is
    // one.
    EXPECT_EQ(utf8_to_utf16("a\xFF" "b"), u"ab");
    EXPECT_EQ(utf8_to_utf16(""), u"");
    EXPECT_EQ(utf8_to_windows1252("a\xE2\x98\x83z"), "az");  // U+2603 has no windows-1252 byte
    EXPECT_EQ(utf8_to_windows1252("\xE2\x82\xAC"), "\x80");
    // 0x80 is the euro sign; 0x81 has no character in windows-1252 and is dropped.
    EXPECT_EQ(windows1252_to_utf8("\x80\x81"), "\xE2\x82\xAC");
    EXPECT_EQ(windows1252_to_utf8("a\0b", 3), std::string("a\0b", 3));
    // 0xD800 opens a surrogate pair but b cannot close it, so that unit is dropped and b is still
    // converted. The final 0 ends the text.
    const char16_t lone_high[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(utf16_to_utf8(lone_high), "ab");
}

TEST(Utf8, ConversionsMatchPythonCodecs) {
    struct Table {
        const char* name;
        std::string (*convert)(const std::string&);
    };
    const Table tables[] = {
        {"utf8_to_utf16.txt",
         [](const std::string& in) {
             const std::u16string units = utf8_to_utf16(in.c_str());
             std::string bytes;
             for (char16_t u : units) {
                 // Low byte first, whatever the byte order of the host: U+20AC gives AC 20.
                 bytes.push_back(static_cast<char>(u & 0xFF));
                 bytes.push_back(static_cast<char>(u >> 8));
             }
             return bytes;
         }},
        {"utf16_to_utf8.txt",
         [](const std::string& in) {
             std::u16string units;
             // Testing i + 1 avoids an unsigned wrap on empty input and leaves out an odd last
             // byte.
             for (std::size_t i = 0; i + 1 < in.size(); i += 2)
                 units.push_back(static_cast<char16_t>(static_cast<uint8_t>(in[i]) | static_cast<uint8_t>(in[i + 1]) << 8));
             return utf16_to_utf8(units.c_str());
         }},
        {"utf8_to_cp1252.txt", [](const std::string& in) { return utf8_to_windows1252(in.c_str()); }},
        {"cp1252_to_utf8.txt", [](const std::string& in) { return windows1252_to_utf8(in.c_str()); }},
    };
    for (const auto& table : tables) {
        const auto rows = sdk_test::read_table(table.name);
        // The skip returns from the test, so tables later in the list are not tried either.
        if (rows.empty()) GTEST_SKIP() << "reference table " << table.name << " missing";
        for (const auto& row : rows) {
            const std::string out = table.convert(sdk_test::bytes_from_hex(row[0]));
            EXPECT_EQ(out, sdk_test::bytes_from_hex(row[1])) << table.name << " " << row[0];
        }
    }
}

TEST(CheckedMemory, Copy) {
    char buffer[16] = "abcdefghijklmno";
    char target[8] = {};
    struct Case {
        const char* name;
        void* dest;
        uint64_t dest_size;
        const void* src;
        uint64_t count;
        bool ok;
    };
    // The rows share both buffers and run in this order. The first puts abcd into target, the last
    // copies efgh over the front of buffer, and the full copy of buffer onto itself changes
    // nothing.
    const Case cases[] = {
        {"plain", target, sizeof target, buffer, 4, true},
        {"count 0", target, sizeof target, buffer, 0, true},
        {"too long", target, 4, buffer, 5, false},
        {"null dest", nullptr, 4, buffer, 1, false},
        {"null src", target, 4, nullptr, 1, false},
        {"huge size", target, 1ULL << 63, buffer, 1, false},
        {"src overlaps dest end", buffer + 2, 8, buffer, 4, false},
        // The whole destination counts, not only its first count bytes.
        {"src inside dest", buffer, 8, buffer + 6, 2, false},
        {"src equal dest", buffer, 8, buffer, 8, true},
        {"adjacent", buffer, 4, buffer + 4, 4, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Algorithm::tavik_memcpy_s(c.dest, c.dest_size, c.src, c.count), c.ok) << c.name;
    EXPECT_EQ(std::string(buffer, 8), "efghefgh");
    // Refused copies must not clear the destination, or abcd from the first row would be gone.
    EXPECT_EQ(std::string(target, 4), "abcd");
}

TEST(CheckedMemory, FillCompareZero) {
    char buffer[8] = "xxxxxxx";
    // The fill value is cut to its low byte: 0x141 becomes 0x41, the letter A.
    EXPECT_TRUE(Algorithm::tavik_memset_s(buffer, 4, 0x141, 2));
    EXPECT_EQ(std::string(buffer, 7), "AAxxxxx");
    EXPECT_FALSE(Algorithm::tavik_memset_s(buffer, 4, 'B', 6));  // fills what fits and reports the overrun
    EXPECT_EQ(std::string(buffer, 7), "BBBBxxx");
    EXPECT_FALSE(Algorithm::tavik_memset_s(nullptr, 4, 'C', 1));
    EXPECT_FALSE(Algorithm::tavik_memset_s(buffer, 1ULL << 63, 'C', 1));
    EXPECT_EQ(std::string(buffer, 7), "BBBBxxx");

    const uint8_t a[] = {1, 2, 3}, b[] = {3, 2, 3}, c[] = {1, 2, 0};
    const auto equal = Algorithm::compare_memory(a, a, 3);
    EXPECT_EQ(equal.index, 0u);
    EXPECT_EQ(equal.difference, 0);
    const auto first = Algorithm::compare_memory(a, b, 3);
    // Index 0 is also the answer for equal memory, so it takes the difference, here 1 - 3 = -2, to
    // tell the two apart.
    EXPECT_EQ(first.index, 0u);
    EXPECT_EQ(first.difference, -2);
    const auto last = Algorithm::compare_memory(a, c, 3);
    EXPECT_EQ(last.index, 2u);
    EXPECT_EQ(last.difference, 3);
    const uint8_t high[] = {0xFF}, low[] = {0x00};
    // Bytes are compared as unsigned; as signed ones 0xFF would give -1.
    EXPECT_EQ(Algorithm::compare_memory(high, low, 1).difference, 255);

    char secret[5] = "pass";
    EXPECT_EQ(Algorithm::secure_zero_memory(secret, sizeof secret), 0);
    EXPECT_EQ(std::memcmp(secret, "\0\0\0\0\0", 5), 0);
}
