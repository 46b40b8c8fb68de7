/*
 * Converts UUIDs between raw bytes, their 36-character text and a struct of three integers and
 * eight single bytes. Parsing checks braces and length first, so that the later reads by position
 * stay within the text, then gathers the hyphen-separated groups as numbers and spreads them over
 * the fields. Failure shows differently by direction: bad text gives an empty optional, too few
 * bytes throw.
 */
#include "helper/guid.h"

#include "helper/algorithm/hex.h"
#include "helper/algorithm/memory.h"
#include "helper/algorithm/string.h"

#include <cstdio>
#include <stdexcept>

namespace VexoSrv {
namespace Algorithm {

namespace {

constexpr size_t uuid_size = sizeof(TavikUUID);
constexpr size_t uuid_text_size = 36;

// Reads `count` hexadecimal pairs from text[pos], most significant first.
bool read_pairs(const std::string& text, size_t pos, size_t count, uint64_t& out) {
    out = 0;
    for (size_t i = 0; i < count; ++i, pos += 2) {
        uint8_t byte = 0;
        if (!byte_from_hex(text[pos], text[pos + 1], byte)) return false;
        out = (out << 8) | byte;
    }
    return true;
}

}  // namespace

TavikUUID uuid_from_bytes(const std::vector<uint8_t>& bytes, bool swap) {
    if (bytes.size() < uuid_size) throw std::runtime_error("not enough bytes to construct a UUID");
    uint8_t memory[uuid_size];
    for (size_t i = 0; i < uuid_size; ++i) memory[i] = bytes[i];
    if (swap) {
        // Reverses the first three fields, of 4, 2 and 2 bytes, each within itself: 00 11 22 33
        // becomes 33 22 11 00. The last eight bytes keep their order.
        static const size_t order[8] = {3, 2, 1, 0, 5, 4, 7, 6};
        for (size_t i = 0; i < 8; ++i) memory[i] = bytes[order[i]];
    }
    TavikUUID uuid;
    if (!tavik_memcpy_s(&uuid, sizeof uuid, memory, uuid_size)) return TavikUUID();
    return uuid;
}

std::string uuid_to_string(const TavikUUID& uuid, bool braces) {
    // Two braces, 36 characters and the terminating zero need 39 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "%s%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X%s",
                  braces ? "{" : "", static_cast<unsigned>(uuid.data1), static_cast<unsigned>(uuid.data2),
                  static_cast<unsigned>(uuid.data3), uuid.data4[0], uuid.data4[1], uuid.data4[2],
                  uuid.data4[3], uuid.data4[4], uuid.data4[5], uuid.data4[6], uuid.data4[7],
                  braces ? "}" : "");
    return text;
}

std::optional<TavikUUID> guid_from_string(const std::string& text, bool braces_allowed) {
    const bool open = starts_with(text, '{');
    const bool close = ends_with(text, '}');
    if (!braces_allowed && (open || close)) return std::nullopt;
    // Each brace adds one to the required length: 36 without braces, 38 with both.
    if (text.size() != uuid_text_size + open + close) return std::nullopt;

    // Groups of hexadecimal pairs between the hyphens: 4-2-2-2-6.
    static const size_t group_pairs[5] = {4, 2, 2, 2, 6};
    uint64_t groups[5] = {};
    size_t pos = open ? 1 : 0;
    for (size_t g = 0; g < 5; ++g) {
        if (g > 0 && text[pos++] != '-') return std::nullopt;
        if (!read_pairs(text, pos, group_pairs[g], groups[g])) return std::nullopt;
        pos += 2 * group_pairs[g];
    }

    TavikUUID uuid;
    uuid.data1 = static_cast<uint32_t>(groups[0]);
    uuid.data2 = static_cast<uint16_t>(groups[1]);
    uuid.data3 = static_cast<uint16_t>(groups[2]);
    // The fourth group holds 16 bits: 0x8A3F gives the bytes 8A and 3F.
    uuid.data4[0] = static_cast<uint8_t>(groups[3] >> 8);
    uuid.data4[1] = static_cast<uint8_t>(groups[3]);
    // Most significant byte first: i = 0 shifts by 40 bits, i = 5 by none.
    for (size_t i = 0; i < 6; ++i) uuid.data4[2 + i] = static_cast<uint8_t>(groups[4] >> (8 * (5 - i)));
    return uuid;
}

}  // namespace Algorithm
}  // namespace VexoSrv
