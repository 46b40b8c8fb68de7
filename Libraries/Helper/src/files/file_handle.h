#pragma once
// The platform half of the file contents: the primitives on the opaque handle
// that get_file_handle returns (a C library stream in the POSIX build, a
// Win32 file handle in the Windows build). file_contents_posix.cpp and
// file_contents_win32.cpp each implement them; the build compiles one.
// Thread safety: a handle must not be used from two threads at once.

#include <cstddef>
#include <cstdint>

namespace VexoSrv {
namespace File {
namespace detail {

// Moves to `position` bytes from the start.
bool seek(void* handle, int64_t position);
// Reads up to `length` bytes; the number read (fewer at the end of the file
// or on an error).
size_t read_bytes(void* handle, void* bytes, size_t length);
// Writes all `length` bytes and hands them to the system; false when any
// step fails.
bool write_bytes(void* handle, const void* bytes, size_t length);

}  // namespace detail
}  // namespace File
}  // namespace VexoSrv
