#pragma once
// Windows test helper: holds a file open the way another process would, with
// the sharing it grants to others. Test code only.

#ifdef _WIN32

#include <windows.h>

#include <string>

namespace helper_test {

class HeldOpen {
public:
    HeldOpen(const std::wstring& path, DWORD sharing)
        : handle(::CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        if (is_open()) ::CloseHandle(handle);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool is_open() const { return handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle;
};

}  // namespace helper_test

#endif
