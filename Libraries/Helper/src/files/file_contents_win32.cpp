// The Windows build of the file handles: Win32 file handles opened on UTF-16
// paths, with 64-bit positions and sizes throughout.
#include "file_handle.h"

#include "helper/file_contents.h"
#include "helper/wide_text.h"

#include <windows.h>

#include <algorithm>

namespace VexoSrv {
namespace File {

namespace {

HANDLE as_handle(void* handle) { return static_cast<HANDLE>(handle); }

// One ReadFile or WriteFile moves at most this much.
constexpr size_t max_transfer = 1u << 30;

// "\\?\" + the absolute path, so that a read is not bound by MAX_PATH.
std::wstring long_path(const std::wstring& path) {
    if (path.compare(0, 2, L"\\\\") == 0) return path;
    const DWORD capacity = 4096;
    std::wstring full(capacity, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), capacity, &full[0], nullptr);
    if (length == 0 || length >= capacity) return std::wstring();
    full.resize(length);
    return L"\\\\?\\" + full;
}

HANDLE open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
    return ::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void* get_file_handle(const std::string& path, FileMode mode, FileShare share) {
    const DWORD sharing = static_cast<DWORD>(share) & 7;
    std::wstring wide = UTF8::detail::to_wide(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    switch (mode) {
        case Write: handle = open(wide, GENERIC_WRITE, sharing, TRUNCATE_EXISTING); break;
        case Append: handle = open(wide, FILE_APPEND_DATA, sharing, OPEN_ALWAYS); break;
        default:
            wide = long_path(wide);
            if (wide.empty()) return nullptr;
            return (handle = open(wide, GENERIC_READ, sharing, OPEN_EXISTING)) == INVALID_HANDLE_VALUE
                       ? nullptr
                       : handle;
    }
    // Only a missing file is created. A file that is held open, refused or
    // otherwise unreachable stays as it is: deleting it would destroy what
    // another process still works on.
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        handle = open(wide, GENERIC_WRITE, 0, CREATE_ALWAYS);
    }
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

int close_file_handle(void* handle) {
    if (handle == nullptr) return -1;
    return ::CloseHandle(as_handle(handle)) ? 0 : -1;
}

int64_t tell(void* handle) {
    LARGE_INTEGER position;
    if (handle == nullptr || !::SetFilePointerEx(as_handle(handle), LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        return -1;
    }
    return position.QuadPart;
}

int64_t get_file_size(void* handle) {
    LARGE_INTEGER size;
    if (handle == nullptr || !::GetFileSizeEx(as_handle(handle), &size)) return -1;
    return size.QuadPart;
}

namespace detail {

bool seek(void* handle, int64_t position) {
    LARGE_INTEGER target;
    target.QuadPart = position;
    return ::SetFilePointerEx(as_handle(handle), target, nullptr, FILE_BEGIN) != 0;
}

size_t read_bytes(void* handle, void* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        DWORD got = 0;
        const DWORD step = static_cast<DWORD>(std::min(length - done, max_transfer));
        if (!::ReadFile(as_handle(handle), static_cast<char*>(bytes) + done, step, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

bool write_bytes(void* handle, const void* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        DWORD put = 0;
        const DWORD step = static_cast<DWORD>(std::min(length - done, max_transfer));
        if (!::WriteFile(as_handle(handle), static_cast<const char*>(bytes) + done, step, &put, nullptr) || put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

}  // namespace detail

}  // namespace File
}  // namespace VexoSrv
