/*
 * Checks the Base64 and hex helpers in both directions, first against fixed cases and then against
 * reference tables. The table rows hold raw input as hex, which is turned back into bytes before
 * use. Decoding and validation are tested apart, because the decoder accepts text that is_base64
 * refuses, such as "====".
 */
#include <gtest/gtest.h>


#include "helper/algorithm/hex.h"
#include "helper/base64.h"
#include "reference_table.h"

using namespace VexoSrv;
using Bytes = std::vector<uint8_t>;

namespace {
Bytes bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
}  // namespace

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64::encode(bytes(plain)), encoded) << plain;
        EXPECT_EQ(Base64::decode(encoded), bytes(plain)) << encoded;
        EXPECT_TRUE(is_base64(encoded)) << encoded;
    }
}

TEST(Base64, DecodeIsLenient) {
    // Malformed characters still yield bytes, but a length that is no multiple of four yields none
    // ("TWFuX"). In "TW!u" the six-bit values are 19, 22, 0 and 46, which join to 4D 60 2E. The
    // two pads of "====" leave one zero byte of three.
    const std::pair<const char*, Bytes> cases[] = {
        {"TWFu", bytes("Man")},
        {"====", {0}},
        {"TWE=", bytes("Ma")},
        {"TQ==", bytes("M")},
        {"TWFuX", {}},
        {"", {}},
        {"TW!u", {0x4D, 0x60, 0x2E}},        // '!' counts as zero bits
        {"TW\x80u", {0x4D, 0x60, 0x2E}},     // so does a byte from 0x80 up
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(Base64::decode(text), decoded) << text;
}

TEST(Base64, MatchesPythonReference) {
    const auto rows = sdk_test::read_table("base64.txt");
    // A missing or empty table shows up as a skip; the loop alone would pass without checking
    // anything.
    if (rows.empty()) GTEST_SKIP() << "reference table base64.txt missing";
    for (const auto& row : rows) {
        const std::string raw = sdk_test::bytes_from_hex(row[0]);
        EXPECT_EQ(Base64::encode(bytes(raw)), row[1]) << row[0];
        EXPECT_EQ(Base64::decode(row[1]), bytes(raw)) << row[1];
    }
}

TEST(Base64, ValidityMatchesPythonStrictDecoding) {
    // Python's b64decode(validate=True) refuses a final group of one
    // character ("Q===") just as it refuses any other malformed text.
    const auto rows = sdk_test::read_table("base64_valid.txt");
    if (rows.empty()) GTEST_SKIP() << "reference table base64_valid.txt missing";
    for (const auto& row : rows) {
        const std::string text = sdk_test::bytes_from_hex(row[0]);
        EXPECT_EQ(is_base64(text.c_str()), row[1] == "1") << "'" << text << "'";
    }
    // Padding beyond what the final group needs, which Python tolerates.
    for (const char* text : {"Q===", "Q", "QUJDR===", "Q===Q", "QQ= ", "QUJD=", "QQ===", "QUI==", "===="})
        EXPECT_FALSE(is_base64(text)) << text;
}

TEST(Base64, Int64Form) {
    // Eight bytes take eleven characters and one pad. The accepted texts are all twelve characters
    // long, even those that would decode to nine or seven bytes; lengths 0, 11, 13 and 16 are
    // refused.
    const std::pair<const char*, bool> cases[] = {
        {"AAAAAAAAAAA=", true},  {"AAAAAAAAAAAA", true}, {"AAAAAAAAAA==", true},
        {"AAAAAAAAAA=", false},  {"AAAAAAAAAAAAA", false}, {"AAAAAAAAAAAAAAAA", false}, {"", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(is_base64_int64(text), valid) << text;
}

TEST(Hex, BytesAndDigits) {
    struct Case {
        char high, low;
        bool ok;
        uint8_t byte;
    };
    const Case cases[] = {{'a', 'F', true, 0xAF}, {'g', '0', false, 0}, {'A', 'x', false, 0xA0}, {'0', '9', true, 0x09}};
    for (const auto& c : cases) {
        // The start value 0x55 proves that the byte is written on failure too: 'A' with 'x' leaves
        // the good high half, 0xA0, and 'g' with '0' leaves 0.
        uint8_t byte = 0x55;
        EXPECT_EQ(Algorithm::byte_from_hex(c.high, c.low, byte), c.ok) << c.high << c.low;
        EXPECT_EQ(byte, c.byte) << c.high << c.low;
    }

    // With an odd count the last digit becomes a high half: "c" gives 0xC0.
    EXPECT_EQ(Algorithm::from_hex("abc"), (Bytes{0xAB, 0xC0}));
    EXPECT_TRUE(Algorithm::from_hex("").empty());
    EXPECT_EQ(Algorithm::to_hex(Bytes{0x00, 0xFF}), "00ff");
    EXPECT_EQ(Algorithm::to_hex(uint8_t{0x0A}), "0a");
    for (const char* bad : {"zz", "0g", "a g0"})
        EXPECT_EQ(sdk_test::runtime_error_text([bad] { Algorithm::from_hex(bad); }),
                  "invalid characters in hex string")
            << bad;

    // Read last, so that a missing table does not keep the fixed cases above from running.
    const auto rows = sdk_test::read_table("hex.txt");
    if (rows.empty()) GTEST_SKIP() << "reference table hex.txt missing";
    for (const auto& row : rows) {
        const Bytes raw = bytes(sdk_test::bytes_from_hex(row[0]));
        EXPECT_EQ(Algorithm::to_hex(raw), row[1]);
        EXPECT_EQ(Algorithm::from_hex(row[1]), raw);
    }
}
