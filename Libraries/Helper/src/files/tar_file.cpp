#include "helper/tar_file.h"

#include "helper/algorithm/string.h"
#include "helper/gzip.h"
#include "helper/path_helper.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <numeric>

namespace VexoSrv {
namespace File {

namespace {

// Field offsets of the header block.
constexpr size_t name_offset = 0;
constexpr size_t mode_offset = 100;
constexpr size_t owner_offset = 108;
constexpr size_t group_offset = 116;
constexpr size_t size_offset = 124;
constexpr size_t time_offset = 136;
constexpr size_t checksum_offset = 148;
constexpr size_t type_offset = 156;

constexpr size_t octal_width = 11;
constexpr size_t checksum_width = 8;
constexpr size_t end_blocks_size = 2 * TarHeader::block_size;

// Not world-writable: an archive extracted by root would otherwise create
// files that anyone may change.
const char regular_file_mode[] = "00100644";
const char zero_id[] = "00000000";
const char* const extended_header_suffix = "@PaxHeader";
// GNU tar's entry whose data is the name of the entry after it.
constexpr char long_name_type = 'L';

uint64_t padded_length(uint64_t length) {
    return (length + TarHeader::block_size - 1) / TarHeader::block_size * TarHeader::block_size;
}

void append_zeros(std::vector<uint8_t>& data, size_t count) { data.insert(data.end(), count, 0); }

// The path relative to `base` when the base ends at one of its components.
std::string entry_name(const std::string& path, const std::string& base) {
    if (base.empty()) return path;
    std::string name = path;
    if (Algorithm::remove_start(name, base + file_separator)) return name;
    if (Algorithm::ends_with(base, file_separator) && Algorithm::remove_start(name, base)) return name;
    return path;
}

// The checksum field holds octal digits, possibly after spaces, ended by a
// zero byte or a space. It must equal the sum of the block's bytes with the
// field taken as 8 spaces, unsigned as written here or signed as some old
// writers summed, which GNU tar and Python's tarfile also accept.
bool checksum_matches(const uint8_t* block) {
    const char* field = reinterpret_cast<const char*>(block) + checksum_offset;
    const char* const field_end = field + checksum_width;
    while (field != field_end && *field == ' ') ++field;
    const char* const digits = field;
    uint64_t stored = 0;
    for (; field != field_end && *field >= '0' && *field <= '7'; ++field)
        stored = stored * 8 + uint64_t(*field - '0');
    if (field == digits) return false;
    if (!std::all_of(field, field_end, [](char c) { return c == ' ' || c == '\0'; })) return false;

    int64_t unsigned_sum = 0;
    int64_t signed_sum = 0;
    for (size_t i = 0; i < TarHeader::block_size; ++i) {
        const bool in_field = i >= checksum_offset && i < checksum_offset + checksum_width;
        const uint8_t byte = in_field ? uint8_t(' ') : block[i];
        unsigned_sum += byte;
        signed_sum += static_cast<int8_t>(byte);
    }
    return int64_t(stored) == unsigned_sum || int64_t(stored) == signed_sum;
}

enum class EntryRead { Read, End, Damaged };

// Reads the entry at `first` into `file`; `used` receives the bytes it takes
// and `type` its type flag. End covers the end blocks and an entry cut short,
// Damaged a header whose checksum does not match.
EntryRead read_entry(const uint8_t* first, const uint8_t* end, File& file, uint64_t& used, char& type) {
    file.reset();
    used = 0;
    type = '0';
    if (first == nullptr || end <= first) return EntryRead::End;
    const uint64_t remaining = static_cast<uint64_t>(end - first);
    if (remaining <= TarHeader::block_size || TarFile::end_of_archive(first)) return EntryRead::End;
    if (!checksum_matches(first)) return EntryRead::Damaged;

    const char* text = reinterpret_cast<const char*>(first);
    const uint64_t length = TarHeader::decode_octal(text + size_offset, octal_width);
    if (length > remaining - TarHeader::block_size) return EntryRead::End;

    const char* name_end = std::find(text + name_offset, text + name_offset + TarHeader::name_limit, '\0');
    file.name.assign(text + name_offset, name_end);
    const uint8_t* content = first + TarHeader::block_size;
    file.data.assign(content, content + length);
    file.info.size = static_cast<int64_t>(length);
    type = text[type_offset];
    used = std::min<uint64_t>(TarHeader::block_size + padded_length(length), remaining);
    return EntryRead::Read;
}

void mark_directory(File& file) {
    file.info.flags |= 1;
    if (!Algorithm::ends_with(file.name, '/')) file.name += '/';
}

}  // namespace

bool TarHeader::set_regular_file(const std::string& name, uint64_t length,
                                 int64_t modification_time) {
    if (name.size() >= name_limit || length >= value_limit) return false;
    std::fill(std::begin(block), std::end(block), 0);
    char* text = reinterpret_cast<char*>(block);
    std::memcpy(text + name_offset, name.data(), name.size());
    std::memcpy(text + mode_offset, regular_file_mode, checksum_width);
    std::memcpy(text + owner_offset, zero_id, checksum_width);
    std::memcpy(text + group_offset, zero_id, checksum_width);
    encode_octal(text + size_offset, length, octal_width);
    encode_octal(text + time_offset, static_cast<uint64_t>(std::max<int64_t>(modification_time, 0)),
                 octal_width);
    // The checksum is summed while its own field holds spaces.
    std::fill(text + checksum_offset, text + checksum_offset + checksum_width, ' ');
    text[type_offset] = '0';
    encode_octal(text + checksum_offset, std::accumulate(std::begin(block), std::end(block), uint64_t(0)),
                 checksum_width);
    return true;
}

void TarHeader::encode_octal(char* destination, uint64_t value, size_t width) {
    for (size_t i = width; i > 0; --i) {
        destination[i - 1] = "01234567"[value & 7];
        value >>= 3;
    }
}

uint64_t TarHeader::decode_octal(const char* source, int64_t length) {
    uint64_t value = 0;
    for (int64_t i = 0; i < length; ++i) {
        if (source[i] == ' ') continue;
        value = value * 8 + (static_cast<uint8_t>(source[i]) & 7);
    }
    return value;
}

uint64_t TarHeader::get_file_size() const {
    return decode_octal(reinterpret_cast<const char*>(block) + size_offset, octal_width);
}

bool TarFile::add_file(const std::vector<uint8_t>& bytes, const std::string& name) {
    TarHeader header;
    if (!header.set_regular_file(name, bytes.size(), std::time(nullptr))) return false;
    data.insert(data.end(), std::begin(header.block), std::end(header.block));
    data.insert(data.end(), bytes.begin(), bytes.end());
    append_zeros(data, padded_length(bytes.size()) - bytes.size());
    ++entries;
    return true;
}

bool TarFile::add_file(const std::string& path, const std::string& base) {
    std::vector<uint8_t> bytes;
    return readfile(bytes, path, BinaryMode::Binary) && add_file(bytes, entry_name(path, base));
}

void TarFile::end() { append_zeros(data, end_blocks_size); }

bool TarFile::store(const std::string& path, TarMode mode) {
    end();
    if (mode == Plain) return writefile(data, path, Write);
    std::vector<uint8_t> compressed;
    if (!VexoWebSrv::compress_data(Binary(data.data(), data.size()), &compressed, 9, 31,
                                   VexoWebSrv::GzipNone))
        return false;
    return writefile(compressed, path, Write);
}

std::vector<File> TarFile::load(const std::string& path, TarMode mode) {
    std::vector<uint8_t> bytes;
    if (!readfile(bytes, path, BinaryMode::Text)) return {};
    if (mode == Plain) return load(bytes);
    // A damaged archive is refused whole: a failed check means no byte of it
    // can be trusted.
    std::vector<uint8_t> archive;
    if (!VexoWebSrv::decompress_data(bytes, archive, 31, VexoWebSrv::GzipNone)) return {};
    return load(archive);
}

std::vector<File> TarFile::load(const std::vector<uint8_t>& bytes) {
    std::vector<File> files;
    const uint8_t* position = bytes.data();
    const uint8_t* const end = position + bytes.size();
    std::string long_name;
    bool has_long_name = false;
    for (;;) {
        File file;
        uint64_t used;
        char type;
        const EntryRead read = read_entry(position, end, file, used, type);
        // As for a damaged gzip archive, no entry of it can be trusted.
        if (read == EntryRead::Damaged) return {};
        if (read == EntryRead::End) break;
        position += used;
        if (type == long_name_type) {
            long_name.assign(file.data.begin(), std::find(file.data.begin(), file.data.end(), '\0'));
            has_long_name = true;
            continue;
        }
        // An extended header describes the next entry; its data is not applied.
        if (Algorithm::ends_with(file.name, extended_header_suffix)) continue;
        if (has_long_name) {
            file.name = long_name;
            has_long_name = false;
        }
        if (type == '5') mark_directory(file);
        files.push_back(std::move(file));
    }
    return files;
}

uint64_t TarFile::consume_file(const uint8_t* first, const uint8_t* end, File& file) {
    uint64_t used;
    char type;
    if (read_entry(first, end, file, used, type) != EntryRead::Read) return 0;
    if (type == '5') mark_directory(file);
    return used;
}

uint64_t TarFile::consume_file(const std::vector<uint8_t>& bytes, File& file) {
    return consume_file(bytes.data(), bytes.data() + bytes.size(), file);
}

bool TarFile::end_of_archive(const uint8_t* block) {
    return std::all_of(block, block + TarHeader::block_size, [](uint8_t byte) { return byte == 0; });
}

}  // namespace File
}  // namespace VexoSrv
