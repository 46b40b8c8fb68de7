/*
 * Reads and writes files, whole or in part, on top of the platform's file handles. Binary reads
 * end in the readfile overload that takes a handle: it settles the range, works out this call's
 * share, has the container make room and moves the caller's offset on. Reads into a string take a
 * separate route with a size cap. Calls that take a path open a handle for their own length, while
 * AppendFile either keeps one between appends or opens one for each. Failed file operations are
 * reported as false.
 */
#include "helper/file_contents.h"

#include "file_handle.h"
#include "helper/algorithm/number.h"
#include "helper/path_helper.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace VexoSrv {
namespace File {

namespace {

// Opens for the length of one call; others may read and write meanwhile.
struct HandleCloser {
    void operator()(void* handle) const { close_file_handle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle open_handle(const std::string& path, FileMode mode) {
    return Handle(get_file_handle(path, mode, static_cast<FileShare>(ShareRead | ShareWrite)));
}

// Closes the handle; false when that fails, which is where a full disk can
// still show.
bool close_handle(Handle handle) { return close_file_handle(handle.release()) == 0; }

bool write_all(void* handle, const void* bytes, size_t length) {
    // Writing nothing succeeds even with a null pointer, which an empty vector may give.
    if (length == 0) return true;
    return bytes != nullptr && detail::write_bytes(handle, bytes, length);
}

bool write_to_path(const void* bytes, size_t length, const std::string& path, FileMode mode) {
    Handle handle = open_handle(path, mode);
    if (!handle) return false;
    const bool written = write_all(handle.get(), bytes, length);
    // Closed explicitly, even after a failed write, because the deleter of Handle would discard
    // the result.
    const bool closed = close_handle(std::move(handle));
    return written && closed;
}

// The part of the file that a call of the range reader is asked for.
struct Request {
    int64_t start = 0;
    int64_t total = 0;
};

// False for a range that does not lie within the file. An end of 0 or beyond
// the file runs to the last byte and is written back.
bool resolve_range(Range* range, int64_t file_size, Request& request) {
    if (range == nullptr) {
        request = {0, file_size};
        return true;
    }
    // Negated so that NaN is refused as well.
    if (!(range->start >= 0) || !(range->end >= 0)) return false;
    // Fractions are cut off: 2.9 counts as 2.
    const double start = std::trunc(range->start);
    const double end = std::trunc(range->end);
    const double size = static_cast<double>(file_size);
    // In a file of 100 bytes, start 90 and end 0 give the 10 bytes from 90 on, and the end is
    // written back as 99. An empty file has no valid start, so a range on it is refused.
    if (end == 0 || end >= size) {
        if (start >= size) return false;
        range->end = size - 1;
        request = {static_cast<int64_t>(start), file_size - static_cast<int64_t>(start)};
        return true;
    }
    if (end > start) {
        // Both ends are included: 10 to 19 is 10 bytes.
        request = {static_cast<int64_t>(start), static_cast<int64_t>(end - start) + 1};
        return true;
    }
    // Start and end on the same byte ask for that one byte. An end of 0 never gets here, as it was
    // taken above as the end of the file.
    if (end > 0 && Algorithm::compare_double(end, start)) {
        request = {static_cast<int64_t>(start), 1};
        return true;
    }
    return false;
}

}  // namespace

void File::reset() {
    info = FileInfo{0, 0, 0, 0};
    name.clear();
    data.clear();
}

bool readfile(IBinaryContainer* container, void* handle, int64_t& offset, int64_t limit,
              Range* range) {
    if (container == nullptr || handle == nullptr) return false;
    const int64_t file_size = get_file_size(handle);
    if (file_size < 0) return false;
    Request request;
    if (!resolve_range(range, file_size, request)) return false;
    // The offset counts from the start of the request, not of the file. It may equal the total;
    // nothing is left to read then.
    if (offset < 0 || offset > request.total || limit < 0) return false;

    const int64_t remaining = request.total - offset;
    // A limit of 0 means no limit. A request of 250 bytes with a limit of 100 is delivered as 100,
    // 100 and 50 bytes, and offset becomes 100, 200 and finally 0, which tells the caller that the
    // data is complete.
    const bool chunked = limit != 0 && remaining > limit;
    const int64_t length = chunked ? limit : remaining;
    // The one condition for both the room of the zero byte and writing it:
    // this call delivers all of the requested data.
    const bool terminate = container->mode() == BinaryMode::Text && offset == 0 && !chunked;
    const uint64_t needed = static_cast<uint64_t>(length) + (terminate ? 1 : 0);

    if (!detail::seek(handle, request.start + offset)) return false;
    try {
        container->allocate(needed);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A BinaryUnmanaged keeps the caller's buffer whatever was asked for.
    if (container->size() < needed || (needed > 0 && container->data() == nullptr)) return false;
    const size_t count = static_cast<size_t>(length);
    // A short read is a failure, as when the file has shrunk since it was measured. The offset is
    // still unchanged, so the same part can be asked for again.
    if (count > 0 && detail::read_bytes(handle, container->data(), count) != count) return false;

    // Reports the size of the whole request, not of this chunk, so that the caller knows how much
    // there is in all.
    container->set_content_length(request.total);
    if (terminate) container->data()[count] = 0;
    offset = chunked ? offset + limit : 0;
    return true;
}

bool readfile(IBinaryContainer* container, const std::string& path, int64_t& offset, int64_t limit,
              Range* range) {
    Handle handle = open_handle(path, Read);
    return handle && readfile(container, handle.get(), offset, limit, range);
}

bool readfile(IBinaryContainer* container, const std::string& path) {
    int64_t offset = 0;
    return readfile(container, path, offset, 0, nullptr);
}

bool readfile(std::vector<uint8_t>& data, const std::string& path, BinaryMode mode) {
    // Cleared first, so that a failed read leaves no old contents behind.
    data.clear();
    BinaryManaged container;
    container.set_mode(mode);
    if (!readfile(container, path)) return false;
    // In text mode the size includes the terminating zero, which becomes the last element of data.
    data.assign(container.data(), container.data() + container.size());
    return true;
}

bool readfile(File& file, const std::string& path, BinaryMode mode) {
    // Set before reading, so the name is there even when the read fails.
    file.name = path;
    if (!readfile(file.data, path, mode)) return false;
    file.info.size = static_cast<int64_t>(file.data.size());
    return true;
}

bool readfile(std::string& text, const std::string& path) {
    Handle handle = open_handle(path, Read);
    if (!handle) return false;
    // Refused rather than cut short: a caller cannot tell a truncated text.
    const int64_t size = get_file_size(handle.get());
    if (size < 0 || static_cast<uint64_t>(size) > max_text_file_size) return false;
    if (!detail::read(handle.get(), text, max_text_file_size)) return false;
    // The file may have grown past the cap after it was measured.
    char more;
    if (detail::read_bytes(handle.get(), &more, 1) != 0) return false;
    // Removes the UTF-8 byte order mark. It has counted towards the size cap, being cut only after
    // reading.
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return true;
}

bool readfile_from_handle(void* handle, std::string& text, uint64_t maximum) {
    return detail::read(handle, text, maximum);
}

namespace detail {

bool read(void* handle, std::string& text, uint64_t maximum) {
    if (handle == nullptr) return false;
    // Reading starts at the handle's current position, so a second call goes on where the first
    // stopped. With 30 bytes left and a maximum of 20 it reads 20 and succeeds.
    const int64_t position = tell(handle);
    const int64_t end = get_file_size(handle);
    if (position < 0 || end < 0 || position > end) return false;
    const size_t length =
        static_cast<size_t>(std::min<uint64_t>(maximum, static_cast<uint64_t>(end - position)));
    text.resize(length);
    if (length == 0) return true;
    const size_t count = read_bytes(handle, &text[0], length);
    // Keeps the bytes that did arrive, although the result is then false.
    text.resize(count);
    return count == length;
}

}  // namespace detail

std::string remove_BOM(const std::string& text) {
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) return text.substr(3);
    return text;
}

// Tests by opening for reading, so a file that exists but may not be read gives false.
bool checkfile(const std::string& path) { return static_cast<bool>(open_handle(path, Read)); }

bool writefile(const std::string& text, const std::string& path, FileMode mode) {
    return write_to_path(text.data(), text.size(), path, mode);
}

bool writefile(const std::vector<uint8_t>& data, const std::string& path, FileMode mode) {
    return write_to_path(data.data(), data.size(), path, mode);
}

bool writefile(Binary data, const std::string& path, FileMode mode) {
    return write_to_path(data.data(), data.size(), path, mode);
}

// The mode is ignored, since the handle was opened with one. The handle stays open and remains the
// caller's.
bool writefile(void* handle, Binary data, FileMode) {
    return handle != nullptr && write_all(handle, data.data(), data.size());
}

// Directories are left out of the comparison. Files of the same name in different directories come
// in no particular order, because std::sort is not stable.
void sort_by_filename(std::vector<File>& files) {
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
        return get_filename(a.name) < get_filename(b.name);
    });
}

AppendFile::AppendFile(const std::string& path, bool reopen) : path(path), reopen(reopen) {
    // With reopen set, append_bytes opens the file when it is needed. Otherwise a failure here
    // shows only through is_open or the first append that has bytes to write.
    if (!reopen) open();
}

AppendFile::~AppendFile() { close(); }

bool AppendFile::open() {
    close();
    file = get_file_handle(path, Append, ShareRead);
    return file != nullptr;
}

void AppendFile::close() {
    if (file == nullptr) return;
    close_file_handle(file);
    file = nullptr;
}

bool AppendFile::is_open() const { return file != nullptr; }

// Gives 0 while no handle is open, which with reopen is the usual state between appends.
int64_t AppendFile::size() { return file != nullptr ? get_file_size(file) : 0; }

const std::string& AppendFile::filename() const { return path; }

bool AppendFile::append(const std::string& text) {
    return text.empty() || append_bytes(text.data(), text.size());
}

bool AppendFile::append(const std::vector<uint8_t>& data) {
    return data.empty() || append_bytes(data.data(), data.size());
}

// Has no shortcut for empty data, unlike the overloads above: it fails when the file is closed and
// reopen is off.
bool AppendFile::append(Binary data) { return append_bytes(data.data(), data.size()); }

bool AppendFile::append_bytes(const void* bytes, size_t length) {
    if (file == nullptr) {
        // Without reopen a closed file stays closed until open() is called.
        if (!reopen) return false;
        file = get_file_handle(path, Append, ShareRead);
        if (file == nullptr) return false;
    }
    const bool written = write_all(file, bytes, length);
    if (!reopen) return written;
    // Closed after a failed write too, so that the next append starts with a new handle.
    const bool closed = close_file_handle(file) == 0;
    file = nullptr;
    return written && closed;
}

}  // namespace File
}  // namespace VexoSrv
