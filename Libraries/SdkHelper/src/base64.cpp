/*
 * Converts bytes to Base64 text and back, using the standard alphabet with '=' padding, and tests
 * whether a text is well formed. Both directions work on groups of 24 bits, four characters
 * against three bytes. Decoding checks the length alone and reads foreign characters as zero bits,
 * so a caller that must refuse them calls is_base64 first.
 */
#include "helper/base64.h"

#include <array>

namespace VexoSrv {

namespace {

const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, decodes as zero bits.
const std::array<uint8_t, 256>& decoding_table() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
        return t;
    }();
    return table;
}

bool is_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::vector<uint8_t> Base64::decode(const std::string& text) {
    const std::size_t length = text.size();
    if (length == 0 || length % 4 != 0) return {};
    // The padding shortens the output, not the loop: "QQ==" gives 4 / 4 * 3 - 2 = 1, so of its
    // group 0x410000 one byte, 0x41, is kept. Reading at length - 2 stays inside the text because
    // the length is at least 4 here.
    std::size_t padding = (text[length - 1] == '=') + (text[length - 2] == '=');
    const std::size_t output_length = length / 4 * 3 - padding;
    const auto& table = decoding_table();
    std::vector<uint8_t> bytes;
    bytes.reserve(output_length);
    for (std::size_t i = 0; i < length; i += 4) {
        uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) group = (group << 6) | table[static_cast<unsigned char>(text[i + j])];
        for (int shift = 16; shift >= 0 && bytes.size() < output_length; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(group >> shift));
    }
    return bytes;
}

std::string Base64::encode(const std::vector<uint8_t>& bytes) {
    return encode(bytes.data(), bytes.data() + bytes.size());
}

std::string Base64::encode(const uint8_t* first, const uint8_t* last) {
    static const std::size_t padding_count[3] = {0, 2, 1};
    const std::size_t n = static_cast<std::size_t>(last - first);
    std::string text;
    text.reserve((n + 2) / 3 * 4);
    for (std::size_t i = 0; i < n; i += 3) {
        uint32_t group = static_cast<uint32_t>(first[i]) << 16;
        if (i + 1 < n) group |= static_cast<uint32_t>(first[i + 1]) << 8;
        if (i + 2 < n) group |= first[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text.push_back(alphabet[(group >> shift) & 0x3F]);
    }
    // Missing input bytes went in as zero bits and came out as 'A'; those characters are
    // overwritten here. The single byte 0x41 first becomes "QQAA", then "QQ==".
    text.replace(text.size() - padding_count[n % 3], padding_count[n % 3], padding_count[n % 3], '=');
    return text;
}

bool is_base64(const char* text) {
    std::size_t run = 0;
    while (is_alphabet(text[run])) ++run;
    const char* rest = text + run;
    // A final group of one character carries only 6 bits, less than a byte,
    // so no padding can make it well formed.
    switch (run % 4) {
        case 0: return *rest == '\0';
        case 2: return rest[0] == '=' && rest[1] == '=' && rest[2] == '\0';
        case 3: return rest[0] == '=' && rest[1] == '\0';
        default: return false;
    }
}

// Eight bytes encode to (8 + 2) / 3 * 4 = 12 characters. The count stops at 13, so a long text is
// refused without being read to its end.
bool is_base64_int64(const char* text) {
    std::size_t length = 0;
    while (length <= 12 && text[length] != '\0') ++length;
    return length == 12 && is_base64(text);
}

}  // namespace VexoSrv
