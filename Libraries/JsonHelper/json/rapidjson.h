#pragma once
// The two stream types this library hands to RapidJSON, and the document type
// every JSON function here builds.
//
// GenericBomEncodedInsituStringStream reads a mutable buffer in place: RapidJSON
// decodes strings back into the same buffer. Beyond RapidJSON's own in-situ
// stream it
//   * skips a UTF-8 byte-order mark, only as the whole sequence EF BB BF;
//   * knows the buffer's length, so a NUL byte inside the text is not taken for
//     the end of the input: the parser sees a control character there, which
//     JSON never allows, and fails at that offset;
//   * bounds the nesting of arrays and objects to max_json_depth: the parser
//     sees the end of the input right after the first bracket beyond it, so
//     deeper text fails with a parse error instead of growing any stack;
//   * stops the same way right after a \u escape of a low surrogate that no
//     high surrogate escape precedes (RapidJSON itself refuses only a lone
//     high one and would decode a lone low one into bytes that are not
//     UTF-8); lone_low_surrogate() then tells where that escape starts.
// Offsets (Tell) count bytes from the start of the buffer, a skipped
// byte-order mark included.
//
// Wrapper appends what a writer gives it to a byte vector it does not own.
//
// Thread safety: a stream belongs to one thread. Failures: nothing throws.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/encodings.h>

namespace VexoSrv {

// Deepest nesting of arrays and objects that is parsed, converted or written.
// The public parsing suite holds a 500-level array that must pass; RapidJSON's
// recursive parts (the writer, the converters) stay far from the stack's end.
constexpr std::size_t max_json_depth = 512;

// UTF-8 documents over a memory pool (64 KiB chunks) with a 1 KiB parse stack.
using JsonDocument = rapidjson::Document;
constexpr std::size_t json_parse_stack_capacity = 1024;

template <typename Encoding>
class GenericBomEncodedInsituStringStream {
public:
    typedef typename Encoding::Ch Ch;

    // `length` is the number of characters of the text; buffer[length] must be
    // a NUL that the stream may read.
    GenericBomEncodedInsituStringStream(Ch* buffer, std::size_t length)
        : src(buffer), dst(nullptr), head(buffer), end(buffer + length)
    {
        static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
        if (length >= 3 && static_cast<unsigned char>(buffer[0]) == bom[0] &&
            static_cast<unsigned char>(buffer[1]) == bom[1] && static_cast<unsigned char>(buffer[2]) == bom[2])
            src += 3;
    }

    Ch Peek() const { return current(); }
    Ch Take()
    {
        const Ch c = current();
        if (src != end && !stopped) {
            track_nesting(c);
            ++src;
        }
        return c;
    }
    std::size_t Tell() const { return static_cast<std::size_t>(src - head); }

    // The last `count` characters taken, e.g. the text of the number the
    // parser has just read (it takes a number without skipping anything).
    const Ch* taken_last(std::size_t count) const { return src - count; }

    // Offset of the backslash of a lone low surrogate escape; npos when none
    // was met.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t lone_low_surrogate() const { return lone_low_at; }

    // In-situ writing of decoded strings.
    Ch* PutBegin() { return dst = src; }
    // Decoded output never overtakes the input, except at the end of the text
    // or where the stream stopped, where Take stops moving while the encoding
    // check of an unterminated string still copies: that output is dropped
    // (the parse fails there anyway) rather than written past the buffer.
    void Put(Ch c)
    {
        RAPIDJSON_ASSERT(dst != 0);
        if (dst < src)
            *dst++ = c;
    }
    std::size_t PutEnd(Ch* begin) { return static_cast<std::size_t>(dst - begin); }

    // Not used by the reader.
    Ch* Push(std::size_t count)
    {
        Ch* begin = dst;
        dst += count;
        return begin;
    }
    void Pop(std::size_t count) { dst -= count; }
    void Flush() {}

private:
    Ch current() const
    {
        if (src == end || stopped)
            return '\0';
        // Any control character other than white space ends a JSON text in an
        // error, as the NUL would only if it were the real end.
        return *src == '\0' ? Ch('\x01') : *src;
    }

    // A lexical view of what the parser takes: brackets count only outside
    // strings; inside a string a backslash hides the next character.
    void track_nesting(Ch c)
    {
        if (in_string) {
            track_string(c);
            return;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{')
            stopped = ++depth > max_json_depth;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }

    // The parser takes the four digits of a \u escape only when they are
    // hexadecimal, and the second escape of a surrogate pair right after the
    // first one.
    void track_string(Ch c)
    {
        if (hex_digits_left > 0) {
            code_unit = code_unit * 16 + hex_value(c);
            if (--hex_digits_left == 0)
                end_unicode_escape();
        } else if (escaped) {
            escaped = false;
            if (c == 'u') {
                hex_digits_left = 4;
                code_unit = 0;
            } else {
                after_high_surrogate = false;
            }
        } else if (c == '\\') {
            escaped = true;
            escape_at = Tell();
        } else {
            after_high_surrogate = false;
            if (c == '"')
                in_string = false;
        }
    }

    void end_unicode_escape()
    {
        if (code_unit >= 0xDC00 && code_unit <= 0xDFFF && !after_high_surrogate) {
            lone_low_at = escape_at;
            stopped = true;
        }
        after_high_surrogate = code_unit >= 0xD800 && code_unit <= 0xDBFF;
    }

    static unsigned hex_value(Ch c)
    {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        return static_cast<unsigned>((c | 0x20) - 'a' + 10);
    }

    Ch* src;
    Ch* dst;
    Ch* head;
    Ch* end;
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    unsigned hex_digits_left = 0;
    unsigned code_unit = 0;
    std::size_t escape_at = 0;
    bool after_high_surrogate = false;
    std::size_t lone_low_at = npos;
    // Past the allowed nesting or a lone low surrogate: the parser sees the end.
    bool stopped = false;
};

using BomEncodedInsituStringStream = GenericBomEncodedInsituStringStream<rapidjson::UTF8<>>;

// Output stream of RapidJSON's writers into a byte vector owned by the caller.
class Wrapper {
public:
    typedef char Ch;

    explicit Wrapper(std::vector<uint8_t>& bytes) : bytes(bytes) {}

    void Put(Ch c) { bytes.push_back(static_cast<uint8_t>(c)); }
    void Flush() {}

private:
    std::vector<uint8_t>& bytes;
};

}  // namespace VexoSrv
