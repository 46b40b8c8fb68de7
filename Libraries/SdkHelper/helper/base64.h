#pragma once
// Standard base64 (RFC 4648 alphabet, '=' padding).
// Failures: decode never fails (a length that is not a positive multiple of 4
// gives no bytes; characters outside the alphabet decode as zero bits).

#include <cstdint>
#include <string>
#include <vector>

namespace VexoSrv {

class Base64 {
public:
    static std::vector<uint8_t> decode(const std::string& text);
    static std::string encode(const std::vector<uint8_t>& bytes);
    static std::string encode(const uint8_t* first, const uint8_t* last);
};

// Well-formed padded base64; the empty text is valid. `text` must not be null.
bool is_base64(const char* text);
// Exactly 12 characters (the padded form of 8 bytes) and is_base64.
bool is_base64_int64(const char* text);

}  // namespace VexoSrv
