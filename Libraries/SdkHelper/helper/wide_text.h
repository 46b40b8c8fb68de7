#pragma once
// The Windows build's bridge between the UTF-8 texts at every interface and
// the UTF-16 texts of the wide-character Win32 and C runtime calls, through
// utf8_to_utf16 and utf16_to_utf8 (wchar_t holds one UTF-16 unit there).
// Stateless; invalid input is skipped as those conversions skip it.

#ifdef _WIN32

#include "helper/utf8_helper.h"

#include <string>

namespace VexoSrv {
namespace UTF8 {
namespace detail {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t holds one UTF-16 unit");

inline std::wstring to_wide(const std::string& text) {
    const std::u16string units = utf8_to_utf16(text.c_str());
    return std::wstring(units.begin(), units.end());
}

inline std::string from_wide(const wchar_t* text) {
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
}

inline std::string from_wide(const std::wstring& text) { return from_wide(text.c_str()); }

}  // namespace detail
}  // namespace UTF8
}  // namespace VexoSrv

#endif
