#include "helper/file_workers.h"

#include "helper/wide_text.h"

#include <windows.h>

#include <cstdlib>
#include <memory>

namespace VexoSrv {
namespace File {
namespace detail {

namespace {

// Closes a FindFirstFileW search when it goes out of scope.
struct SearchCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};
using Search = std::unique_ptr<void, SearchCloser>;

// Removes one entry of a tree: a real directory with its contents, a link to
// a directory as the link alone, anything else as a file.
bool remove_entry(const std::wstring& path, DWORD attributes, unsigned* retries) {
    if (is_tree_directory(attributes)) return remove_directory_tree(path, retries);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(path.c_str()) != 0;
    return delete_file_with_retry(path, retries);
}

}  // namespace

// A junction or a symbolic link to a directory carries the directory
// attribute too, but what it points to is not part of the tree.
bool is_tree_directory(unsigned long attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool delete_file_with_retry(std::wstring path, unsigned* retries) {
    for (;;) {
        if (::DeleteFileW(path.c_str())) return true;
        const DWORD error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
        if (*retries == 0) return false;
        --*retries;
        ::Sleep(10);
        // Sleep may touch the last error; the caller reads the deletion's.
        ::SetLastError(error);
    }
}

bool remove_directory_tree(std::wstring path, unsigned* retries) {
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    WIN32_FIND_DATAW entry;
    Search search(::FindFirstFileW((path + L"\\*").c_str(), &entry));
    if (search.get() == INVALID_HANDLE_VALUE) {
        search.release();
    } else {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            if (!remove_entry(path + L"\\" + name, entry.dwFileAttributes, retries)) return false;
        } while (::FindNextFileW(search.get(), &entry));
        if (::GetLastError() != ERROR_NO_MORE_FILES) return false;
    }
    return ::RemoveDirectoryW(path.c_str()) != 0;
}

bool set_readonly_attribute(const std::string& path, bool readonly) {
    const std::wstring wide = UTF8::detail::to_wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const bool is_set = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (is_set == readonly) return true;
    const DWORD changed = readonly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
    return ::SetFileAttributesW(wide.c_str(), changed) != 0;
}

std::wstring current_directory_wide() {
    // With a null buffer the C runtime allocates one as large as it needs.
    std::unique_ptr<wchar_t, void (*)(void*)> buffer(::_wgetcwd(nullptr, MAX_PATH), &std::free);
    return buffer ? std::wstring(buffer.get()) : std::wstring();
}

}  // namespace detail
}  // namespace File
}  // namespace VexoSrv
