#pragma once
// The Win32 work behind the Windows build's file functions that has no
// counterpart in the POSIX build: deleting a file with retries, deleting a
// directory tree, the read-only attribute and the current directory as
// UTF-16 text. Paths given as UTF-16 go to the wide-character calls as they
// are; UTF-8 paths are converted first.
//
// Thread safety: stateless, but one retry budget must not be shared by calls
// on different threads. Each retry sleeps 10 ms on the calling thread.
// Failures: the bool result and the thread's last Win32 error; nothing throws
// except memory exhaustion. A tree deletion stops at the first entry that
// cannot be deleted and leaves the rest in place.

#ifdef _WIN32

#include <string>

namespace VexoSrv {
namespace File {
namespace detail {

// Retries while the file is refused (access denied) or held open without
// delete sharing, 10 ms apart, each retry taking one from *retries. On false
// the last Win32 error is that of the failed deletion.
bool delete_file_with_retry(std::wstring path, unsigned* retries);
// Deletes the directory and everything in it; all files share *retries. A
// junction or symbolic link inside the tree is removed as a link: the tree
// it points to is left alone.
bool remove_directory_tree(std::wstring path, unsigned* retries);
// Whether remove_directory_tree descends into an entry with these Win32
// attributes: a directory, but not a junction or a symbolic link to one
// (FILE_ATTRIBUTE_REPARSE_POINT), which is removed as the link it is.
bool is_tree_directory(unsigned long attributes);
// Sets or clears the read-only attribute; other attributes stay as they are.
bool set_readonly_attribute(const std::string& path, bool readonly);
// The current directory, empty on failure.
std::wstring current_directory_wide();

}  // namespace detail
}  // namespace File
}  // namespace VexoSrv

#endif
