#pragma once
// Hexadecimal text of bytes: lower-case output, either case accepted on input.
// Failures: byte_from_hex reports false; from_hex throws std::runtime_error
// "invalid characters in hex string" at the first invalid pair.

#include <cstdint>
#include <string>
#include <vector>

namespace VexoSrv {
namespace Algorithm {

// `out` holds 0, or the high nibble alone when only the low digit is bad.
bool byte_from_hex(char high, char low, uint8_t& out);
// An odd trailing digit becomes the high nibble of a last byte.
std::vector<uint8_t> from_hex(const std::string& text);
std::string to_hex(const std::vector<uint8_t>& bytes);
std::string to_hex(uint8_t byte);

}  // namespace Algorithm
}  // namespace VexoSrv
