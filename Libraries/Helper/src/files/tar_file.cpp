#include "helper/tar_file.h"

#include "helper/algorithm/string.h"
#include "helper/gzip.h"
#include "helper/path_helper.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <numeric>
#include <optional>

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
constexpr size_t magic_offset = 257;
constexpr size_t prefix_offset = 345;

constexpr size_t octal_width = 11;
constexpr size_t checksum_width = 8;
// The whole length field: we write 11 digits and a zero byte into it, other
// writers 12 digits or a base-256 number.
constexpr size_t size_width = 12;
constexpr size_t prefix_width = 155;
constexpr size_t end_blocks_size = 2 * TarHeader::block_size;

// Not world-writable: an archive extracted by root would otherwise create
// files that anyone may change.
const char regular_file_mode[] = "00100644";
const char zero_id[] = "00000000";
// POSIX headers, whose prefix field goes before the name; GNU tar's own
// format has "ustar  " there and other fields in that place.
const char ustar_magic[] = "ustar";
constexpr char directory_type = '5';
// GNU tar's entries whose data is the name, or the link target, of the entry
// after them.
constexpr char long_name_type = 'L';
constexpr char long_link_type = 'K';
// Extended headers ("keyword=value" records) for the entry after them, in
// the POSIX and the older Solaris type, and for all later entries.
constexpr char extended_type = 'x';
constexpr char old_extended_type = 'X';
constexpr char global_extended_type = 'g';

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

// A numeric field as GNU tar and Python's tarfile read it: octal digits after
// optional spaces, ended by a zero byte, a space or the field's end (a blank
// field is 0), or, when the first byte is 0x80, the other bytes as one
// big-endian number (base 256, written for values that octal cannot hold).
// False for anything else, a negative base-256 value (first byte 0xFF)
// included.
bool read_number(const uint8_t* field, size_t width, uint64_t& value) {
    value = 0;
    if ((field[0] & 0x80) != 0) {
        if (field[0] != 0x80) return false;
        for (size_t i = 1; i < width; ++i) {
            if (value >> 56 != 0) return false;
            value = value << 8 | field[i];
        }
        return true;
    }
    size_t i = 0;
    while (i < width && field[i] == ' ') ++i;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) value = value * 8 + uint64_t(field[i] - '0');
    return i == width || field[i] == '\0' || field[i] == ' ';
}

// Entries that describe the entry after them rather than being one.
bool is_meta_type(char type) {
    return type == long_name_type || type == long_link_type || type == extended_type ||
           type == old_extended_type || type == global_extended_type;
}

// The name field, behind the prefix field of a ustar header when it has one.
std::string header_name(const char* text) {
    auto field = [text](size_t offset, size_t width) {
        return std::string(text + offset, std::find(text + offset, text + offset + width, '\0'));
    };
    std::string name = field(name_offset, TarHeader::name_limit);
    if (std::memcmp(text + magic_offset, ustar_magic, sizeof ustar_magic) == 0) {
        const std::string prefix = field(prefix_offset, prefix_width);
        if (!prefix.empty()) name = prefix + "/" + name;
    }
    return name;
}

enum class EntryRead { Read, End, Damaged };

// Reads the entry at `first` into `file`; `used` receives the bytes it takes
// and `type` its type flag. `length`, when given, replaces the length field
// of an entry that is not itself a meta entry (an extended header's "size").
// End covers the end blocks and less than a block left, Damaged a header
// whose checksum does not match, a length field that cannot be read and data
// cut short.
EntryRead read_entry(const uint8_t* first, const uint8_t* end, File& file, uint64_t& used, char& type,
                     const std::optional<uint64_t>& length = std::nullopt) {
    file.reset();
    used = 0;
    type = '0';
    if (first == nullptr || end <= first) return EntryRead::End;
    const uint64_t remaining = static_cast<uint64_t>(end - first);
    // GNU tar and Python's tarfile also end at less than a block, whatever it holds.
    if (remaining < TarHeader::block_size || TarFile::end_of_archive(first)) return EntryRead::End;
    if (!checksum_matches(first)) return EntryRead::Damaged;

    const char* text = reinterpret_cast<const char*>(first);
    type = text[type_offset];
    uint64_t data_length = 0;
    if (length && !is_meta_type(type)) {
        data_length = *length;
    } else if (!read_number(first + size_offset, size_width, data_length)) {
        return EntryRead::Damaged;
    }
    // GNU tar and Python's tarfile read no data after a directory's header,
    // whatever its length says: the next header follows at once.
    if (type == directory_type) data_length = 0;
    if (data_length > remaining - TarHeader::block_size) return EntryRead::Damaged;

    file.name = header_name(text);
    const uint8_t* content = first + TarHeader::block_size;
    file.data.assign(content, content + data_length);
    file.info.size = static_cast<int64_t>(data_length);
    // A last entry whose padding is missing still has all its data.
    used = std::min<uint64_t>(TarHeader::block_size + padded_length(data_length), remaining);
    return EntryRead::Read;
}

// The extended-header values this reader applies, by keyword: "path" and
// "size". An empty value undoes a global one; a link target ("linkpath") has
// no place in a File record and is read past.
using ExtendedValues = std::map<std::string, std::string>;

std::optional<uint64_t> read_decimal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - uint64_t(c - '0')) / 10) return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

// Reads the records "<length> <keyword>=<value>\n" of an extended header's
// data into `values`; zero bytes after the last record end it. False for a
// record that does not have this form and for a "size" that is no decimal
// number: as with a wrong checksum, the entry it describes cannot be found.
bool read_extended(const std::vector<uint8_t>& data, ExtendedValues& values) {
    const auto text = reinterpret_cast<const char*>(data.data());
    size_t position = 0;
    while (position < data.size() && data[position] != 0) {
        size_t digits_end = position;
        while (digits_end < data.size() && data[digits_end] >= '0' && data[digits_end] <= '9') ++digits_end;
        const std::optional<uint64_t> length = read_decimal(std::string(text + position, text + digits_end));
        if (!length || *length > data.size() - position || *length < digits_end - position + 4 ||
            data[digits_end] != ' ')
            return false;
        const char* const key = text + digits_end + 1;
        const char* const record_end = text + position + *length - 1;  // at its newline
        const char* const equals = std::find(key, record_end, '=');
        if (*record_end != '\n' || equals == key || equals == record_end) return false;
        const std::string keyword(key, equals);
        const std::string value(equals + 1, record_end);
        if (keyword == "size" && !value.empty() && !read_decimal(value)) return false;
        if (keyword == "path" || keyword == "size") values[keyword] = value;
        position += *length;
    }
    return true;
}

// The global values with those of the entry's own extended header over them.
ExtendedValues merged(ExtendedValues global, const ExtendedValues& own) {
    for (const auto& [keyword, value] : own) global[keyword] = value;
    return global;
}

std::optional<std::string> value_of(const ExtendedValues& values, const std::string& keyword) {
    const auto found = values.find(keyword);
    if (found == values.end() || found->second.empty()) return std::nullopt;
    return found->second;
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
    if (!readfile(bytes, path, BinaryMode::Binary)) return {};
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
    ExtendedValues global;
    ExtendedValues own;  // the extended header of the next entry
    std::optional<std::string> long_name;
    for (;;) {
        const ExtendedValues values = merged(global, own);
        std::optional<uint64_t> length;
        if (const auto size = value_of(values, "size")) length = read_decimal(*size);
        File file;
        uint64_t used;
        char type;
        const EntryRead read = read_entry(position, end, file, used, type, length);
        // As for a damaged gzip archive, no entry of it can be trusted.
        if (read == EntryRead::Damaged) return {};
        if (read == EntryRead::End) break;
        position += used;
        switch (type) {
        case long_name_type:
            long_name.emplace(file.data.begin(), std::find(file.data.begin(), file.data.end(), '\0'));
            continue;
        case long_link_type:
            continue;
        case extended_type:
        case old_extended_type:
            if (!read_extended(file.data, own)) return {};
            continue;
        case global_extended_type:
            if (!read_extended(file.data, global)) return {};
            continue;
        default:
            break;
        }
        if (auto path = value_of(values, "path")) {
            file.name = std::move(*path);
        } else if (long_name) {
            file.name = std::move(*long_name);
        }
        own.clear();
        long_name.reset();
        if (type == directory_type) mark_directory(file);
        files.push_back(std::move(file));
    }
    return files;
}

uint64_t TarFile::consume_file(const uint8_t* first, const uint8_t* end, File& file) {
    uint64_t used;
    char type;
    if (read_entry(first, end, file, used, type) != EntryRead::Read) return 0;
    if (type == directory_type) mark_directory(file);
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
