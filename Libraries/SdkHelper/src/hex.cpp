/*
 * Converts between bytes and hexadecimal text. Decoding takes either letter case and goes pair by
 * pair through byte_from_hex, which reports a bad digit by its return value; from_hex turns that
 * into an exception. Encoding writes lowercase, high digit first.
 */
#include "helper/algorithm/hex.h"

#include <stdexcept>

namespace VexoSrv {
namespace Algorithm {

namespace {

const char* const hex_digits = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The output is written even on failure: 0 after a bad high digit, the high half after a bad low
// one ("4g" leaves 0x40). Use it only when the result is true.
bool byte_from_hex(char high, char low, uint8_t& out) {
    out = 0;
    const int high_value = hex_value(high);
    if (high_value < 0) return false;
    out = static_cast<uint8_t>(high_value << 4);
    const int low_value = hex_value(low);
    if (low_value < 0) return false;
    out = static_cast<uint8_t>(out | low_value);
    return true;
}

std::vector<uint8_t> from_hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    bytes.reserve((text.size() + 1) / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // An odd length is completed by a trailing 0, so "abc" gives AB C0, not 0A BC.
        const char low = (i + 1 < text.size()) ? text[i + 1] : '0';
        uint8_t byte = 0;
        if (!byte_from_hex(text[i], low, byte)) throw std::runtime_error("invalid characters in hex string");
        bytes.push_back(byte);
    }
    return bytes;
}

std::string to_hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text.push_back(hex_digits[byte >> 4]);
        text.push_back(hex_digits[byte & 0x0F]);
    }
    return text;
}

std::string to_hex(uint8_t byte) {
    return {hex_digits[byte >> 4], hex_digits[byte & 0x0F]};
}

}  // namespace Algorithm
}  // namespace VexoSrv
