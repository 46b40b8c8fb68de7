#pragma once
// The platform primitives beneath file_helper.cpp: one implementation in
// file_system_posix.cpp (POSIX calls and Boost.Filesystem) and one in
// file_system_win32.cpp (the wide-character Win32 calls on UTF-16 paths).
// The build compiles exactly one. Paths are UTF-8 on both sides.
// Thread safety and failures as in helper/file_helper.h.

#include "helper/file_helper.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VexoSrv {
namespace File {
namespace platform {

// One entry of a directory as the listing sees it.
struct DirectoryEntry {
    std::string name;
    bool is_directory = false;
    // Whether the listing's pattern selects it (the Windows search has
    // already selected by its wildcard).
    bool matches = false;
    // Filled only when asked for.
    FileInfo info;
};

// The entries of `directory` (a text ending in a separator, or empty for the
// current directory) except "." and ".."; nothing when it cannot be read.
std::vector<DirectoryEntry> list_directory(const std::string& directory, const std::string& pattern,
                                           bool with_info);
// 1 created, 2 already existed, 0 failed.
int make_directory(const std::string& path);
// 0 or the system's error number.
int rename_path(const std::string& source, const std::string& destination);
// Copies one file over an existing destination; 0 or the system's error number.
int copy_regular_file(const std::string& source, const std::string& destination);
// The running executable's path, empty when unknown.
std::string read_executable_path();

// The primitives of FileLock (helper/file_lock.h). A lock file is opened
// read-write, created when missing, or for reading alone when it may not be
// written; -1 and the system's error number when it cannot be opened.
intptr_t open_lock_file(const std::string& path, int& error);
enum class LockAttempt { Taken, Busy, Failed };
// One attempt that does not wait for another holder.
LockAttempt try_lock_file(intptr_t handle, int& error);
// Gives the lock up and closes the file.
void close_lock_file(intptr_t handle);

}  // namespace platform
}  // namespace File
}  // namespace VexoSrv
