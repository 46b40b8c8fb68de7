#include "helper/utf8_helper.h"

#include <cstring>

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stream.h>

namespace VexoSrv {
namespace UTF8 {

namespace {

// Code points of windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the
// code page leaves undefined, which are skipped like any unmappable input.
const char16_t cp1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Continuation bounds of the second byte of a sequence by its lead byte, as in
// the Unicode table of well-formed sequences (this excludes overlong forms,
// surrogates and code points above U+10FFFF).
bool sequence_shape(unsigned char lead, int& length, unsigned char& low, unsigned char& high) {
    low = 0x80;
    high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return false;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    return true;
}

// Decodes UTF-8 and hands every well-formed code point to `emit`. An
// ill-formed sequence is dropped as its maximal subpart, and decoding resumes
// at the first byte that broke it.
template <typename Emit>
void decode_utf8(const unsigned char* p, const unsigned char* end, Emit emit) {
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            emit(static_cast<char32_t>(lead));
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0, high = 0;
        if (!sequence_shape(lead, length, low, high)) {
            ++p;
            continue;
        }
        char32_t code_point = lead & (0xFF >> (length + 1));
        int taken = 1;
        for (; taken < length && p + taken < end; ++taken) {
            const unsigned char c = p[taken];
            if (c < low || c > high) break;
            code_point = (code_point << 6) | (c & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (taken == length) emit(code_point);
        p += taken;
    }
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

char32_t windows1252_code_point(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return cp1252_high[byte - 0x80];
    return byte;
}

// 0 when the code point has no windows-1252 byte (0 itself is never asked).
unsigned char windows1252_byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (int i = 0; i < 32; ++i)
        if (cp1252_high[i] != 0 && cp1252_high[i] == c) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

struct DiscardStream {
    void Put(char) {}
};

const unsigned char* bytes_of(const char* text) {
    return reinterpret_cast<const unsigned char*>(text);
}

}  // namespace

uint64_t count_utf8_codepoints(const char* text) {
    uint64_t count = 0;
    for (const unsigned char* p = bytes_of(text); *p != 0; ++p) count += (*p & 0xC0) != 0x80;
    return count;
}

std::u16string utf8_to_utf16(const char* text) {
    std::u16string out;
    decode_utf8(bytes_of(text), bytes_of(text) + std::strlen(text), [&out](char32_t c) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        }
    });
    return out;
}

std::string utf16_to_utf8(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; *p != 0; ++p) {
        const char16_t unit = *p;
        if (unit < 0xD800 || unit > 0xDFFF) {
            append_utf8(out, unit);
        } else if (unit <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (p[1] - 0xDC00));
            ++p;
        }
        // An unpaired surrogate is skipped.
    }
    return out;
}

std::string utf8_to_windows1252(const char* text) {
    std::string out;
    decode_utf8(bytes_of(text), bytes_of(text) + std::strlen(text), [&out](char32_t c) {
        const unsigned char byte = windows1252_byte(c);
        if (byte != 0) out.push_back(static_cast<char>(byte));
    });
    return out;
}

std::string windows1252_to_utf8(const char* text) {
    return windows1252_to_utf8(text, std::strlen(text));
}

std::string windows1252_to_utf8(const char* bytes, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t c = windows1252_code_point(static_cast<unsigned char>(bytes[i]));
        if (c != 0 || bytes[i] == '\0') append_utf8(out, c);
    }
    return out;
}

bool is_valid_utf8(const std::vector<uint8_t>& bytes) {
    // Every byte counts, a zero byte included: a zero inside the vector is the
    // code point U+0000 and does not end the check.
    rapidjson::MemoryStream stream(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    DiscardStream sink;
    while (stream.Tell() < bytes.size())
        if (!rapidjson::UTF8<>::Validate(stream, sink)) return false;
    return true;
}

bool is_valid_utf8(const char* text) {
    rapidjson::StringStream stream(text);
    DiscardStream sink;
    while (stream.Peek() != '\0')
        if (!rapidjson::UTF8<>::Validate(stream, sink)) return false;
    return true;
}

bool is_printable_ascii(const char* text) {
    for (const unsigned char* p = bytes_of(text); *p != 0; ++p)
        if (*p < 0x20 || *p > 0x7E) return false;
    return true;
}

}  // namespace UTF8
}  // namespace VexoSrv
