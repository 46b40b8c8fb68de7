#pragma once
// Files and directories: listing, creation, deletion with retries, moving and
// copying, attributes, the server's well-known directories and the names of
// database backups. Paths are UTF-8 at this interface in both builds: the
// POSIX build hands them to POSIX calls and Boost.Filesystem, the Windows
// build converts them to UTF-16 for the wide-character Win32 calls (and
// results back). Where the Windows build differs in what a caller sees, the
// declaration says so.
//
// Thread safety: any thread; the only shared state is the cached directory of
// the executable, guarded by its own mutex. Listing the empty directory path
// depends on the process's current directory, which chdir changes for all.
// Failures: reported through results and the optional error number (errno
// values or the fixed values named below; Win32 error codes in the Windows
// build), never by an exception. The one
// exception that can leave delete_file or delete_directory is the thread
// library's interruption during a retry sleep.

#include "helper/path_helper.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VexoSrv {
namespace File {

struct FileInfo {
    int64_t modification_time = 0;  // whole seconds since 1970-01-01 UTC
    int64_t size = 0;               // bytes
    uint32_t mode = 0;              // type and permission bits as stat reports them; Win32 attributes on Windows
    // 0 regular file its owner may write, 8 regular file without the owner
    // write bit, 1 anything else that exists, 2 missing or unreadable. On
    // Windows: 1 for a directory, plus 8 when read-only.
    uint32_t flags = 2;

    void from_os(int mode, int64_t time, int64_t size);
};

enum ListFileFlags : int {
    ListFiles = 0,        // plain files only
    ListDirectories = 1,  // report directories too
    ListRecursive = 2,    // descend into subdirectories
    ListNoFiles = 4,      // report nothing that is not a directory
};

enum MoveOptions : int {
    MoveNone = 0,
    MoveAllowCopy = 1,  // when renaming fails, copy and then delete the source
};

// "backup_" + the current time in ISO 8601 with every ':' replaced by '_'.
std::string get_backup_path_prefix();
// prefix + "." + sanitize_filename(name); name must not be null.
std::string get_backup_path(const char* name);
// Collapses doubled separators and drops ":/", ":\", "../" and "..\". A name
// that did not start with a separator never comes out starting with one, and
// a last ".." goes as well.
std::string sanitize_filename(const std::string& name);

// Entries whose path ends with `pattern` ("*" matches all; "*.x" means ".x").
// The Windows build searches the wildcard "*." + pattern instead ("historize"
// finds "*.historize"), and descends only into directories that it finds.
// With path_is_directory false the directory is the parent of `path`; an
// empty directory means the current one, whose entries come back as bare
// names. `records`, when given, is cleared and receives one entry per path.
std::vector<std::string> listfiles(std::string path, const std::string& pattern, int flags,
                                   bool path_is_directory,
                                   std::vector<FileInfo>* records = nullptr);
// The worker: appends to `out` and `records` instead.
void listfiles(std::string path, const std::string& pattern, int flags, bool path_is_directory,
               std::vector<std::string>& out, std::vector<FileInfo>* records);

// A file whose owner-write bit is clear is refused with error 5, a directory
// with error 2. Permission and busy errors are retried after 10 ms. The
// Windows build retries access denied and sharing violations, leaves `error`
// untouched on success, and removes links inside a tree as links.
bool delete_file(const std::string& path, int& error, unsigned retries);
bool delete_file(const std::string& path, unsigned retries);
// Removes the whole tree; error 2 when the path is no directory.
bool delete_directory(const std::string& path, int& error, unsigned retries);
bool delete_directory(const std::string& path, unsigned retries);

// 1 created, 2 already existed, 0 failed.
int create_directory(const std::string& path);
bool create_directory_recursive(const std::string& path);

bool move_file(const std::string& source, const std::string& destination, int options,
               int& error);
bool move_file(const std::string& source, const std::string& destination, int options);
// Copies a file or a whole tree; sources listed in `excluded` are skipped.
bool copy_file_or_directory(const std::string& source, const std::string& destination,
                            const std::vector<std::string>& excluded, int& error);
bool copy_file_or_directory(const std::string& source, const std::string& destination,
                            const std::vector<std::string>& excluded);

bool exists_file(const std::string& path);
bool exists_directory(const std::string& path);
bool is_directory(const std::string& path);
// 0 missing, 1 exists and is not a directory, 2 directory.
int exists_file_or_directory(const std::string& path);
bool is_readonly(const std::string& path);
bool make_file_readonly(const std::string& path);
bool make_file_readwrite(const std::string& path);
bool set_exec_flag(const std::string& path);
FileInfo get_file_info(const std::string& path);
bool set_file_info(const std::string& path, const FileInfo& info);

std::string get_temp_path();
std::string get_lockfile_path();
std::string get_default_service_path();
// The running executable's directory with a trailing "/", "" when unknown.
std::string get_binary_path();
std::string current_directory();
int chdir(const std::string& path);

int get_last_error();
int api_error_to_tavik(int value);

// Removes what extensions leave in a server directory; 0, or 4101 when any
// deletion failed (it carries on regardless).
int delete_extension_files(const std::string& directory, const std::vector<std::string>& keep);

}  // namespace File
}  // namespace VexoSrv
