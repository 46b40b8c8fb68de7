// The POSIX build of the file handles: C library streams.
#include "file_handle.h"

#include "helper/file_contents.h"

#include <cstdio>

namespace VexoSrv {
namespace File {

namespace {

FILE* as_stream(void* handle) { return static_cast<FILE*>(handle); }

// Binary modes keep line ends as they are. Write empties an existing file, append creates a
// missing one, and other values fall back to reading.
const char* mode_string(FileMode mode) {
    switch (mode) {
        case Write: return "wb";
        case Append: return "ab";
        default: return "rb";
    }
}

}  // namespace

// The share mode has no effect here, as fopen takes none.
void* get_file_handle(const std::string& path, FileMode mode, FileShare) {
    return std::fopen(path.c_str(), mode_string(mode));
}

int close_file_handle(void* handle) { return handle != nullptr ? std::fclose(as_stream(handle)) : -1; }

int64_t tell(void* handle) { return handle != nullptr ? ::ftello(as_stream(handle)) : -1; }

int64_t get_file_size(void* handle) {
    if (handle == nullptr) return -1;
    FILE* stream = as_stream(handle);
    const off_t position = ::ftello(stream);
    // Measures by moving to the end and back, so that the caller's position survives. A stream
    // that cannot seek, such as a pipe, gives -1.
    if (position < 0 || ::fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t size = ::ftello(stream);
    if (::fseeko(stream, position, SEEK_SET) != 0) return -1;
    return size;
}

namespace detail {

bool seek(void* handle, int64_t position) {
    return ::fseeko(as_stream(handle), static_cast<off_t>(position), SEEK_SET) == 0;
}

size_t read_bytes(void* handle, void* bytes, size_t length) {
    // Returns fewer bytes at the end of the file or on an error.
    return std::fread(bytes, 1, length, as_stream(handle));
}

bool write_bytes(void* handle, const void* bytes, size_t length) {
    FILE* stream = as_stream(handle);
    // The flush hands buffered bytes to the system at once, so a failure can show here instead of
    // at the close.
    return std::fwrite(bytes, 1, length, stream) == length && std::fflush(stream) == 0;
}

}  // namespace detail

}  // namespace File
}  // namespace VexoSrv
