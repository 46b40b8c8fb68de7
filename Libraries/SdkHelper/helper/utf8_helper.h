#pragma once
// Text encodings: UTF-8 validation and code-point counts, and conversions
// between UTF-8, UTF-16 (16-bit code units) and windows-1252.
// Conversions skip what the source encoding does not allow or the target
// cannot represent; they never stop at it. Nothing throws: a failure gives the
// empty string. Thread safety: stateless and reentrant.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VexoSrv {
namespace UTF8 {

// Bytes that are not continuation bytes (0x80..0xBF); does not validate.
uint64_t count_utf8_codepoints(const char* text);

std::u16string utf8_to_utf16(const char* text);
std::string utf16_to_utf8(const char16_t* text);
std::string utf8_to_windows1252(const char* text);
std::string windows1252_to_utf8(const char* text);
std::string windows1252_to_utf8(const char* bytes, std::size_t count);

// Well-formed UTF-8 by the Unicode table. The vector form checks every byte,
// U+0000 included; the C-text form ends at the first zero byte.
bool is_valid_utf8(const std::vector<uint8_t>& bytes);
bool is_valid_utf8(const char* text);
// Only bytes 0x20..0x7E; the empty text is printable.
bool is_printable_ascii(const char* text);

#ifdef _WIN32
// Splits a command line by the Windows rules (CommandLineToArgvW) into
// `count` separately allocated UTF-8 texts. Null for an empty line (count
// untouched) and when the split fails (count 0). Release with free_utf8_argv.
char** command_line_to_utf8_argv(const wchar_t* command_line, int& count);
// Releases what command_line_to_utf8_argv made; null does nothing.
void free_utf8_argv(char** argv, int count);
#endif

}  // namespace UTF8
}  // namespace VexoSrv
