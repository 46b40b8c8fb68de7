// The Windows build of the file functions: the wide-character Win32 calls on
// UTF-16 paths, converted from and back to UTF-8 at each call.
#include "file_system.h"

#include "VexoSrvExtData.h"
#include "helper/environment.h"
#include "helper/file_workers.h"
#include "helper/wide_text.h"

#include <windows.h>

#include <sys/stat.h>

#include <direct.h>

#include <memory>

namespace VexoSrv {
namespace File {

namespace {

using UTF8::detail::from_wide;
using UTF8::detail::to_wide;

DWORD attributes_of(const std::string& path) { return ::GetFileAttributesW(to_wide(path).c_str()); }

// Closes a FindFirstFileW search when it goes out of scope.
struct SearchCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};
using Search = std::unique_ptr<void, SearchCloser>;

// A record from what the directory search already found, without a second
// look at the file.
FileInfo info_of(const WIN32_FIND_DATAW& found) {
    const uint64_t file_time = (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                               found.ftLastWriteTime.dwLowDateTime;
    const int64_t size = static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) |
                                              found.nFileSizeLow);
    FileInfo info;
    info.from_os(static_cast<int>(found.dwFileAttributes),
                 Timestamp::from_file_time(file_time).nanoseconds() / 1000000000, size);
    return info;
}

// The system's temporary directory with its trailing "\", empty on failure.
std::string system_temp_path() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return std::string();
    return from_wide(std::wstring(buffer, length));
}

}  // namespace

namespace platform {

std::vector<DirectoryEntry> list_directory(const std::string& directory, const std::string& pattern,
                                           bool with_info) {
    std::vector<DirectoryEntry> entries;
    // Built to any length: a long directory is searched as it is, never cut
    // short to the name of another one.
    const std::wstring wildcard = to_wide(directory + "*." + pattern);
    WIN32_FIND_DATAW found;
    Search search(::FindFirstFileW(wildcard.c_str(), &found));
    if (search.get() == INVALID_HANDLE_VALUE) {
        search.release();
        return entries;
    }
    do {
        DirectoryEntry entry;
        entry.name = from_wide(found.cFileName);
        if (entry.name == "." || entry.name == "..") continue;
        entry.is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.matches = true;
        if (with_info) entry.info = info_of(found);
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(search.get(), &found));
    return entries;
}

int make_directory(const std::string& path) {
    if (::CreateDirectoryW(to_wide(path).c_str(), nullptr)) return 1;
    return ::GetLastError() == ERROR_ALREADY_EXISTS ? 2 : 0;
}

int rename_path(const std::string& source, const std::string& destination) {
    if (::MoveFileW(to_wide(source).c_str(), to_wide(destination).c_str())) return 0;
    return static_cast<int>(::GetLastError());
}

int copy_regular_file(const std::string& source, const std::string& destination) {
    // CopyFileW refuses to overwrite a read-only destination.
    if (exists_file(destination)) detail::set_readonly_attribute(destination, false);
    if (::CopyFileW(to_wide(source).c_str(), to_wide(destination).c_str(), FALSE)) return 0;
    return static_cast<int>(::GetLastError());
}

// Asked in UTF-16 so that a directory outside the ANSI code page keeps its name.
std::string read_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) return from_wide(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2);
    }
}

// Shared for reading, writing and deleting, so that holding the file open
// keeps no one from removing it; the lock is what excludes. LockFileEx needs
// no write access: a read-only lock file is opened for reading and locks all
// the same.
intptr_t open_lock_file(const std::string& path, int& error) {
    const std::wstring name = to_wide(path);
    const auto open_for = [&name](DWORD access) {
        return ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE file = open_for(GENERIC_READ | GENERIC_WRITE);
    error = file == INVALID_HANDLE_VALUE ? static_cast<int>(::GetLastError()) : 0;
    if (error == ERROR_ACCESS_DENIED) {
        file = open_for(GENERIC_READ);
        if (file != INVALID_HANDLE_VALUE) error = 0;
    }
    return reinterpret_cast<intptr_t>(file);
}

// The first byte, also in an empty file: a lock may lie beyond the end.
LockAttempt try_lock_file(intptr_t handle, int& error) {
    OVERLAPPED at_start = {};
    if (::LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &at_start)) {
        return LockAttempt::Taken;
    }
    error = static_cast<int>(::GetLastError());
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockAttempt::Busy : LockAttempt::Failed;
}

// Unlocked before closing: Windows frees a closed handle's locks only later.
void close_lock_file(intptr_t handle) {
    const HANDLE file = reinterpret_cast<HANDLE>(handle);
    OVERLAPPED at_start = {};
    ::UnlockFileEx(file, 0, 1, 0, &at_start);
    ::CloseHandle(file);
}

}  // namespace platform

// ---------------------------------------------------------------------------
// Deleting

bool delete_file(const std::string& path, int& error, unsigned retries) {
    if (detail::delete_file_with_retry(to_wide(path), &retries)) return true;
    error = static_cast<int>(::GetLastError());
    return false;
}

bool delete_directory(const std::string& path, int& error, unsigned retries) {
    if (detail::remove_directory_tree(to_wide(path), &retries)) return true;
    error = static_cast<int>(::GetLastError());
    return false;
}

// ---------------------------------------------------------------------------
// Attributes

int exists_file_or_directory(const std::string& path) {
    const DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

bool is_readonly(const std::string& path) {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool make_file_readonly(const std::string& path) { return detail::set_readonly_attribute(path, true); }

bool make_file_readwrite(const std::string& path) { return detail::set_readonly_attribute(path, false); }

bool set_exec_flag(const std::string&) { return true; }

void FileInfo::from_os(int os_mode, int64_t time, int64_t file_size) {
    mode = static_cast<uint32_t>(os_mode);
    modification_time = time;
    size = file_size;
    if (mode == INVALID_FILE_ATTRIBUTES) {
        flags = 2;
        return;
    }
    flags = (mode & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    if (mode & FILE_ATTRIBUTE_READONLY) flags |= 8;
}

FileInfo get_file_info(const std::string& path) {
    FileInfo info;
    struct _stat64 status;
    if (::_wstat64(to_wide(path).c_str(), &status) == 0) {
        info.from_os(static_cast<int>(attributes_of(path)), static_cast<int64_t>(status.st_mtime),
                     static_cast<int64_t>(status.st_size));
    }
    return info;
}

bool set_file_info(const std::string& path, const FileInfo& info) {
    return ::SetFileAttributesW(to_wide(path).c_str(), info.mode) != 0;
}

// ---------------------------------------------------------------------------
// Well-known directories

std::string get_temp_path() { return system_temp_path(); }

std::string get_lockfile_path() {
    const std::string local = get_environment_variable("LOCALAPPDATA");
    std::string path;
    if (!local.empty()) {
        path = join_path(local, "Quorvane", "RX7310-TAVIK-Server");
        create_directory_recursive(path);
    }
    return is_directory(path) ? path : system_temp_path();
}

std::string get_default_service_path() {
    char buffer[MAX_PATH];
    const DWORD length = ::ExpandEnvironmentStringsA(
        "%ALLUSERSPROFILE%\\Quorvane\\RX7310 Lumetra 3 TAVIK Server", buffer, MAX_PATH);
    if (length == 0 || length > MAX_PATH) return std::string();
    return std::string(buffer);
}

std::string current_directory() { return from_wide(detail::current_directory_wide()); }

int chdir(const std::string& path) { return ::_wchdir(to_wide(path).c_str()); }

// ---------------------------------------------------------------------------
// Errors

int get_last_error() { return static_cast<int>(::GetLastError()); }

int api_error_to_tavik(int value) {
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND: return static_cast<int>(ErrorValue::FILE_NOT_FOUND);
        case ERROR_ACCESS_DENIED: return static_cast<int>(ErrorValue::INSUFFICIENT_ACCESS);
        case ERROR_SHARING_VIOLATION: return static_cast<int>(ErrorValue::FILE_IN_USE);
        default: return value;
    }
}

}  // namespace File
}  // namespace VexoSrv
