#pragma once
// File contents: open-file handles, whole files and ranges of files read into
// byte containers, vectors and strings, whole files written, files kept open
// for appending, and the record of one file read whole or one tar entry.
// A handle is opaque: the C library's FILE* in the POSIX build, a Win32 file
// handle in the Windows build. Positions, sizes and offsets are 64-bit.
//
// Thread safety: no shared state; a handle, an AppendFile or a container must
// not be used from two threads at once.
// Failures: every function reports through its result (false, -1, null or a
// non-zero int); none throws for an input or file-system error. A read that
// delivers fewer bytes than it measured, a container too small for the bytes
// and a write whose flush or close fails are all failures. The path-taking
// functions close the file on every path out.

#include "helper/binary_container.h"
#include "helper/file_helper.h"

#include "VexoSrvExtTypes.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace VexoSrv {

// The first and the last byte position of a range, both included and counted
// from 0. An end of 0 means to the end of the data; reading writes the end
// back when it ran to the end of the file.
struct Range {
    double start = 0;
    double end = 0;
};

namespace File {

enum FileMode : int { Read = 0, Write = 1, Append = 2 };  // "rb", "wb", "ab"
// Sharing bits of the Windows build; the POSIX build ignores them.
enum FileShare : int { ShareNone = 0, ShareRead = 1, ShareWrite = 2, ShareDelete = 4 };

// One file read whole, or one tar entry. Only `info.size` and, for a
// directory entry, bit 0 of `info.flags` are filled by the readers.
struct File {
    FileInfo info{0, 0, 0, 0};
    std::string name;
    std::vector<uint8_t> data;

    void reset();
};

// Texts read by readfile into a string are capped at this size.
constexpr uint64_t max_text_file_size = 104857600;

void* get_file_handle(const std::string& path, FileMode mode, FileShare share);
// -1 for a null handle.
int close_file_handle(void* handle);
int64_t tell(void* handle);
// The position is unchanged; -1 on failure.
int64_t get_file_size(void* handle);

// Reads the whole file, or the range, or the next chunk of either into the
// container. `offset` is the cursor into the requested data: start at 0 and
// call again while it comes back non-zero. `limit` (0 for none) bounds one
// call. The container's content length becomes the length of the requested
// data; in Text mode a call that delivers all of it at once also writes one
// zero byte after it. False when the container cannot hold the bytes (a
// BinaryUnmanaged's buffer is never written past), when fewer bytes than
// measured could be read, and for a range outside the file.
bool readfile(IBinaryContainer* container, void* handle, int64_t& offset, int64_t limit,
              Range* range);
bool readfile(IBinaryContainer* container, const std::string& path, int64_t& offset, int64_t limit,
              Range* range);
bool readfile(IBinaryContainer* container, const std::string& path);
// The vector is replaced by the file's bytes, plus a zero byte in Text mode.
bool readfile(std::vector<uint8_t>& data, const std::string& path, BinaryMode mode);
// name = path; data and info.size as read (the zero byte of Text mode counted).
bool readfile(File& file, const std::string& path, BinaryMode mode);
// The file as text without a leading UTF-8 BOM; false for a file larger than
// max_text_file_size.
bool readfile(std::string& text, const std::string& path);
// From the handle's position to its end, at most `maximum` bytes.
bool readfile_from_handle(void* handle, std::string& text, uint64_t maximum);

namespace detail {
// The worker of readfile into a string and of readfile_from_handle.
bool read(void* handle, std::string& text, uint64_t maximum);
}  // namespace detail

// The text without its first three bytes when it holds more than two and
// begins with EF BB BF.
std::string remove_BOM(const std::string& text);
// The file can be opened for reading.
bool checkfile(const std::string& path);

// All bytes written and the file closed without error; empty data gives true
// once the file was opened. Opening with Read makes every non-empty write fail.
bool writefile(const std::string& text, const std::string& path, FileMode mode);
bool writefile(const std::vector<uint8_t>& data, const std::string& path, FileMode mode);
bool writefile(Binary data, const std::string& path, FileMode mode);
// Writes at the handle's position and flushes; `mode` is not used.
bool writefile(void* handle, Binary data, FileMode mode);

// Sorts by the file name of each record's name (the text after the last
// separator), byte-wise ascending; equal file names keep no particular order.
void sort_by_filename(std::vector<File>& files);

// A file appended to, kept open between appends or, with `reopen`, opened for
// each append and closed after it. Each append is flushed (or closed), so a
// full disk shows as a failed append.
class AppendFile {
public:
    AppendFile() = default;
    // Opens the file at once unless `reopen` is set.
    AppendFile(const std::string& path, bool reopen);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Closes an open file and opens `filename` again; true when it is open.
    bool open();
    void close();
    bool is_open() const;
    // 0 when no file is open, -1 when it cannot be measured.
    int64_t size();
    const std::string& filename() const;

    // Empty text or bytes give true and touch nothing.
    bool append(const std::string& text);
    bool append(const std::vector<uint8_t>& data);
    bool append(Binary data);

private:
    bool append_bytes(const void* bytes, size_t length);

    std::string path;
    void* file = nullptr;  // a handle of get_file_handle
    bool reopen = false;
};

}  // namespace File
}  // namespace VexoSrv
