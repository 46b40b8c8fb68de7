#pragma once
// Tar archives in the old layout: a 512-byte header per entry (name, mode,
// owner, group, length, time, checksum, type; no magic and no owner names),
// the data padded with zero bytes to a multiple of 512, two zero blocks at the
// end. TarFile builds an archive of regular files in memory and writes it
// plain or gzip-compressed; TarFile::load splits an archive into File records
// as GNU tar and Python's tarfile write them: directory entries are
// recognised and, as both tools read them, carry no data whatever their
// length says; a ustar name goes behind its prefix field, GNU long-name
// entries (type 'L') and the "path" and "size" of extended headers (types
// 'x' and 'g') apply to the entry after them or to all later ones; neither
// these nor GNU long-link entries (type 'K') come out as entries. Lengths are
// read in octal or in base 256.
//
// Entry names come out exactly as the archive holds them, "../x" and absolute
// names included: whoever extracts must confine them to the target directory.
//
// Thread safety: no shared state; a TarFile must be used by one thread at a time.
// Failures: results only (false, an empty vector). An archive is damaged and
// gives no entries when a header's checksum does not match, a length or an
// extended header cannot be read, or an entry's data is cut short. As GNU tar
// and Python's tarfile do, the load ends at less than a block left, whatever
// it holds, and accepts missing end blocks; a last entry that only lacks its
// padding is accepted too.

#include "helper/file_contents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VexoSrv {
namespace File {

enum TarMode : int { Plain = 0, Gzip = 1 };  // any value but Plain means Gzip

// One header block, zero-filled on construction.
class TarHeader {
public:
    static constexpr size_t block_size = 512;
    // Names of this many characters or more do not fit the name field.
    static constexpr size_t name_limit = 100;
    // Lengths have 11 octal digits.
    static constexpr uint64_t value_limit = uint64_t(1) << 33;

    // Fills the block for a regular file (mode 0644, owner and group 0) and
    // its checksum; false, leaving the block untouched, for a name of 100
    // characters or more and for a length of 8 GiB or more (written modulo
    // 2^33 it would describe another archive). The time is kept modulo 2^33.
    bool set_regular_file(const std::string& name, uint64_t length, int64_t modification_time);

    // Exactly `width` octal digits, most significant first, padded with '0';
    // higher bits are dropped.
    static void encode_octal(char* destination, uint64_t value, size_t width);
    // Octal digits; spaces are skipped and any other character gives its
    // lowest 3 bits. 0 for a length below 1.
    static uint64_t decode_octal(const char* source, int64_t length);
    // The length field (11 characters at offset 124).
    uint64_t get_file_size() const;

    uint8_t block[block_size] = {};
};

class TarFile {
public:
    // False, adding nothing, for a name of 100 characters or more or data of
    // 8 GiB or more.
    bool add_file(const std::vector<uint8_t>& bytes, const std::string& name);
    // Reads the file and adds it under its path relative to `base`; the base is
    // removed only when it ends at a path component ("/d/a" leaves "/d/ab/x").
    bool add_file(const std::string& path, const std::string& base);
    // Appends the two zero blocks that end an archive.
    void end();
    // Appends the end blocks (again, each time) and writes the archive.
    bool store(const std::string& path, TarMode mode);

    // Empty when the file cannot be read or, in Gzip mode, when it does not
    // decompress completely or inflates beyond max_decompressed_size (gzip.h).
    static std::vector<File> load(const std::string& path, TarMode mode);
    static std::vector<File> load(const std::vector<uint8_t>& bytes);
    // Reads the entry at `first` by its own header alone (no long name, no
    // extended header applied); the bytes consumed (header, data and
    // padding, never beyond `end`), 0 when no entry could be read (the end,
    // a damaged entry).
    static uint64_t consume_file(const uint8_t* first, const uint8_t* end, File& file);
    static uint64_t consume_file(const std::vector<uint8_t>& bytes, File& file);
    // All 512 bytes are 0.
    static bool end_of_archive(const uint8_t* block);

    uint64_t count() const { return entries; }
    uint64_t size() const { return data.size(); }

private:
    std::vector<uint8_t> data;  // the archive as built so far
    uint64_t entries = 0;       // entries added
};

}  // namespace File
}  // namespace VexoSrv
