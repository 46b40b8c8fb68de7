#include "helper/tar_file.h"

#include "helper/algorithm/string.h"
#include "helper/gzip.h"

#include "files_test_support.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>

namespace {

using namespace VexoSrv::File;
using namespace files_test;

// What a test expects of one loaded entry.
struct Entry {
    std::string name;
    Bytes data;
    bool directory = false;
};

void expect_entries(const std::vector<VexoSrv::File::File>& files, const std::vector<Entry>& expected) {
    ASSERT_EQ(files.size(), expected.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(files[i].name, expected[i].name);
        EXPECT_EQ(files[i].data, expected[i].data);
        EXPECT_EQ(files[i].info.size, static_cast<int64_t>(expected[i].data.size()));
        EXPECT_EQ((files[i].info.flags & 1) != 0, expected[i].directory);
    }
}

Bytes pattern(size_t size, int multiplier, int addend) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * multiplier + addend) % 256);
    return bytes;
}

// The tree that make_fixtures.py archives with GNU tar and Python's tarfile.
const std::vector<Entry>& fixture_tree() {
    static const std::vector<Entry> tree = {
        {"block.bin", pattern(512, 1, 0)},
        {"data.bin", pattern(700, 7, 3)},
        {"dir/", {}, true},
        {"dir/inner.txt", bytes_of("inside\n")},
        {"empty.txt", {}},
        {"hello.txt", bytes_of("hello, archive\n")},
    };
    return tree;
}

// The sum of a header block's bytes with the checksum field taken as spaces,
// written into that field as 6 octal digits, a zero byte and a space, as GNU
// tar and Python's tarfile write it.
void write_checksum(Bytes& block) {
    std::fill(block.begin() + 148, block.begin() + 156, ' ');
    const unsigned sum = std::accumulate(block.begin(), block.begin() + 512, 0u);
    std::snprintf(reinterpret_cast<char*>(block.data()) + 148, 8, "%06o", sum);
}

// One header block made by the writer, with its type flag changed.
Bytes header_block(const std::string& name, uint64_t length, char type = '0') {
    TarHeader header;
    EXPECT_TRUE(header.set_regular_file(name, length, 0));
    Bytes block(std::begin(header.block), std::end(header.block));
    if (type != '0') {
        block[156] = static_cast<uint8_t>(type);
        write_checksum(block);
    }
    return block;
}

// An entry of `type` whose data is `data`, padded.
Bytes meta_entry(const std::string& name, char type, Bytes data) {
    Bytes entry = header_block(name, data.size(), type);
    entry.insert(entry.end(), data.begin(), data.end());
    entry.resize((entry.size() + 511) / 512 * 512, 0);
    return entry;
}

// A GNU long-name entry: its data is the name, with a zero byte, padded.
Bytes long_name_entry(const std::string& name, char type = 'L') {
    Bytes data = bytes_of(name);
    data.push_back(0);
    return meta_entry("././@LongLink", type, data);
}

// One extended-header record: its own length in decimal, then the keyword
// and the value.
std::string pax_record(const std::string& keyword, const std::string& value) {
    const size_t rest = 1 + keyword.size() + 1 + value.size() + 1;
    size_t length = rest + 1;
    while (std::to_string(length).size() + rest != length) ++length;
    return std::to_string(length) + " " + keyword + "=" + value + "\n";
}

Bytes pax_entry(const std::string& records, char type = 'x') {
    return meta_entry("PaxHeaders/x", type, bytes_of(records));
}

// A header made by the writer with `bytes` in place of its length field.
Bytes with_size_field(Bytes block, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), block.begin() + 124);
    write_checksum(block);
    return block;
}

// A header made by the writer with the ustar magic and `prefix`.
Bytes ustar_header(const std::string& name, const std::string& prefix, const char* magic = "ustar\0" "00") {
    Bytes block = header_block(name, 0);
    std::memcpy(block.data() + 257, magic, 8);
    std::memcpy(block.data() + 345, prefix.data(), prefix.size());
    write_checksum(block);
    return block;
}

Bytes first_bytes(const Bytes& bytes, size_t count) { return Bytes(bytes.begin(), bytes.begin() + count); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class TarFileTest : public ScratchTest {};

TEST_F(TarFileTest, EntriesArePaddedToWholeBlocks) {
    const struct {
        size_t length;
        size_t archive_size;  // before the end blocks
    } cases[] = {{0, 512}, {1, 1024}, {511, 1024}, {512, 1024}, {513, 1536}};
    for (const auto& c : cases) {
        TarFile tar;
        ASSERT_TRUE(tar.add_file(pattern(c.length, 1, 1), "f"));
        EXPECT_EQ(tar.size(), c.archive_size) << c.length;
        ASSERT_TRUE(tar.store(at("t.tar"), Plain));
        const Bytes written = read_bytes(at("t.tar"));
        ASSERT_EQ(written.size(), c.archive_size + 1024);
        EXPECT_EQ(Bytes(written.begin() + 512, written.begin() + 512 + c.length), pattern(c.length, 1, 1));
        EXPECT_TRUE(std::all_of(written.begin() + 512 + c.length, written.end(), [](uint8_t b) { return b == 0; }));
    }
    TarFile empty;
    ASSERT_TRUE(empty.store(at("empty.tar"), Plain));
    EXPECT_EQ(read_bytes(at("empty.tar")), Bytes(1024, 0));
    EXPECT_TRUE(TarFile::load(at("empty.tar"), Plain).empty());
}

TEST_F(TarFileTest, NamesOfAHundredCharactersAreRefused) {
    TarFile tar;
    EXPECT_TRUE(tar.add_file(Bytes{1}, std::string(99, 'n')));
    EXPECT_FALSE(tar.add_file(Bytes{1}, std::string(100, 'n')));
    EXPECT_EQ(tar.count(), 1u);
    EXPECT_EQ(tar.size(), 1024u);
}

// Fields that outside readers check: a mode that is not world-writable, the
// length in 11 octal digits, and the checksum over the block with spaces in
// its own field.
TEST(TarHeader, FieldsOfARegularFile) {
    TarHeader header;
    ASSERT_TRUE(header.set_regular_file("a", 0, 0));
    const char* text = reinterpret_cast<const char*>(header.block);
    EXPECT_EQ(std::string(text + 100, 8), "00100644");
    EXPECT_EQ(std::string(text + 124, 11), "00000000000");
    EXPECT_EQ(text[156], '0');
    uint8_t spaced[512];
    std::memcpy(spaced, header.block, 512);
    std::memset(spaced + 148, ' ', 8);
    const uint64_t sum = std::accumulate(std::begin(spaced), std::end(spaced), uint64_t(0));
    EXPECT_EQ(TarHeader::decode_octal(text + 148, 8), sum);

    ASSERT_TRUE(header.set_regular_file("big", TarHeader::value_limit - 1, 0));
    EXPECT_EQ(std::string(text + 124, 11), "77777777777");
    EXPECT_EQ(header.get_file_size(), TarHeader::value_limit - 1);
}

// 8 GiB does not fit 11 octal digits; written modulo 2^33 it would say 0 and
// the data would be read as the next headers.
TEST(TarHeader, EntriesOf8GiBAreRefused) {
    TarHeader header;
    EXPECT_FALSE(header.set_regular_file("big", TarHeader::value_limit, 0));
    EXPECT_FALSE(header.set_regular_file("big", TarHeader::value_limit + 5, 0));
    EXPECT_TRUE(std::all_of(std::begin(header.block), std::end(header.block), [](uint8_t b) { return b == 0; }));
}

TEST(TarHeader, OctalFields) {
    char field[11];
    TarHeader::encode_octal(field, 8, 3);
    EXPECT_EQ(std::string(field, 3), "010");
    TarHeader::encode_octal(field, 01234, 2);
    EXPECT_EQ(std::string(field, 2), "34") << "higher digits are dropped";
    const struct {
        const char* text;
        int64_t length;
        uint64_t value;
    } cases[] = {
        {"00000000017", 11, 15},
        {"   17 ", 6, 15},
        {"17", 0, 0},
        {"17", -1, 0},
        {"9", 1, 1},  // '9' gives its lowest 3 bits
    };
    for (const auto& c : cases) EXPECT_EQ(TarHeader::decode_octal(c.text, c.length), c.value) << c.text;
}

TEST_F(TarFileTest, StoredArchivesLoadBackInBothModes) {
    const std::vector<Entry> entries = {
        {"one.txt", bytes_of("one")},
        {"sub/two.bin", pattern(1500, 3, 1)},
        {"empty", {}},
    };
    for (TarMode mode : {Plain, Gzip}) {
        TarFile tar;
        for (const Entry& entry : entries) ASSERT_TRUE(tar.add_file(entry.data, entry.name));
        EXPECT_EQ(tar.count(), entries.size());
        ASSERT_TRUE(tar.store(at("t.tar"), mode));
        expect_entries(TarFile::load(at("t.tar"), mode), entries);
    }
    EXPECT_TRUE(TarFile::load(at("missing.tar"), Plain).empty());
}

// Names are handed out as the archive holds them; extraction must confine them.
TEST(TarFile, HowEntriesAreRead) {
    const Bytes a = pattern(3, 1, 65);
    const std::string long_name = "long/" + std::string(150, 'n') + ".txt";
    const struct {
        const char* label;
        Bytes archive;
        std::vector<Entry> entries;
    } cases[] = {
        {"directory gets its slash", concat({header_block("d", 0, '5'), Bytes(1024, 0)}), {{"d/", {}, true}}},
        {"directory keeps its slash", concat({header_block("d/", 0, '5'), Bytes(1024, 0)}), {{"d/", {}, true}}},
        {"a directory's length carries no data",
         concat({header_block("d", 3, '5'), header_block("d/x", 3), a, Bytes(509, 0), Bytes(1024, 0)}),
         {{"d/", {}, true}, {"d/x", a}}},
        {"an extended header's size carries no data for a directory",
         concat({pax_entry(pax_record("size", "3")), header_block("d", 0, '5'), header_block("y", 0), Bytes(1024, 0)}),
         {{"d/", {}, true}, {"y", {}}}},
        {"an extended header names the entry after it",
         concat({pax_entry(pax_record("mtime", "0") + pax_record("path", long_name)), header_block("cut", 3), a,
                 Bytes(509, 0), header_block("y", 0), Bytes(1024, 0)}),
         {{long_name, a}, {"y", {}}}},
        {"an extended header's size replaces the length field",
         concat({pax_entry(pax_record("size", "3")), header_block("x", 0), a, Bytes(509, 0), Bytes(1024, 0)}),
         {{"x", a}}},
        {"a global header for all later entries, the entry's own over it",
         concat({pax_entry(pax_record("path", "g"), 'g'), header_block("x", 0),
                 pax_entry(pax_record("path", "own")), header_block("y", 0), pax_entry(pax_record("path", "")),
                 header_block("z", 0), Bytes(1024, 0)}),
         {{"g", {}}, {"own", {}}, {"z", {}}}},
        {"an old Solaris extended header",
         concat({pax_entry(pax_record("path", long_name), 'X'), header_block("cut", 0), Bytes(1024, 0)}),
         {{long_name, {}}}},
        {"extended header records ended by zero bytes",
         concat({pax_entry(pax_record("path", "p") + std::string(5, '\0')), header_block("x", 0), Bytes(1024, 0)}),
         {{"p", {}}}},
        {"a link target is read past",
         concat({long_name_entry(long_name, 'K'), header_block("link", 0, '2'),
                 pax_entry(pax_record("linkpath", long_name)), header_block("link2", 0, '2'), Bytes(1024, 0)}),
         {{"link", {}}, {"link2", {}}}},
        {"a regular file named like an extended header",
         concat({header_block("x@PaxHeader", 3), a, Bytes(509, 0), Bytes(1024, 0)}),
         {{"x@PaxHeader", a}}},
        {"a ustar name behind its prefix",
         concat({ustar_header("name", "pre/fix"), ustar_header("plain", ""), Bytes(1024, 0)}),
         {{"pre/fix/name", {}}, {"plain", {}}}},
        {"no prefix in GNU tar's own format",
         concat({ustar_header("name", "pre", "ustar  \0"), Bytes(1024, 0)}),
         {{"name", {}}}},
        {"a length field of digits and zero bytes",
         concat({with_size_field(header_block("x", 0), bytes_of(std::string("3\0\0\0\0\0\0\0\0\0\0\0", 12))), a,
                 Bytes(509, 0), header_block("y", 0), Bytes(1024, 0)}),
         {{"x", a}, {"y", {}}}},
        {"a length field in base 256",
         concat({with_size_field(header_block("x", 0), Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}), a,
                 Bytes(509, 0), header_block("y", 0), Bytes(1024, 0)}),
         {{"x", a}, {"y", {}}}},
        {"a blank length field",
         concat({with_size_field(header_block("x", 3), Bytes(12, 0)), Bytes(1024, 0)}), {{"x", {}}}},
        {"less than a block left, as of a header cut short",
         concat({header_block("x", 0), first_bytes(header_block("y", 0), 300)}),
         {{"x", {}}}},
        {"zero bytes short of a block after the end", concat({header_block("x", 0), Bytes(1024 + 100, 0)}),
         {{"x", {}}}},
        {"names as stored",
         concat({header_block("../up", 0), header_block("/abs", 0), Bytes(1024, 0)}),
         {{"../up", {}}, {"/abs", {}}}},
        {"missing padding of the last entry", concat({header_block("x", 3), a}), {{"x", a}}},
        {"an empty last entry without end blocks", header_block("x", 0), {{"x", {}}}},
        {"data longer than the bytes", concat({header_block("x", 600), Bytes(100, 1)}), {}},
        {"empty", Bytes(), {}},
        {"a long name", concat({long_name_entry(long_name), header_block("cut", 3), a, Bytes(1533, 0)}),
         {{long_name, a}}},
        {"a long directory name", concat({long_name_entry(long_name), header_block("cut", 0, '5'), Bytes(1024, 0)}),
         {{long_name + "/", {}, true}}},
        {"a long name only for the entry after it",
         concat({long_name_entry(long_name), header_block("x", 0), header_block("y", 0), Bytes(1024, 0)}),
         {{long_name, {}}, {"y", {}}}},
        {"the last of two long names",
         concat({long_name_entry("first"), long_name_entry("second"), header_block("x", 0), Bytes(1024, 0)}),
         {{"second", {}}}},
        {"a long name with no entry after it", concat({long_name_entry(long_name), Bytes(1024, 0)}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expect_entries(TarFile::load(c.archive), c.entries);
    }
    VexoSrv::File::File file;
    file.name = "previous";
    EXPECT_EQ(TarFile::consume_file(concat({header_block("x", 3), a}), file), 515u);
    EXPECT_EQ(file.name, "x");
}

// The base is removed only where it ends at a path component.
TEST_F(TarFileTest, EntryNamesRelativeToTheBase) {
    ASSERT_TRUE(boost::filesystem::create_directories(at("d/a")));
    ASSERT_TRUE(boost::filesystem::create_directories(at("d/ab")));
    write_bytes(at("d/a/x"), bytes_of("ax"));
    write_bytes(at("d/ab/x"), bytes_of("abx"));
    const struct {
        std::string path;
        std::string base;
        std::string name;
    } cases[] = {
        {at("d/a/x"), at("d/a"), "x"},
        {at("d/a/x"), at("d/a/"), "x"},
        {at("d/a/x"), at("d"), VexoSrv::File::convert_slashes("a/x")},
        {at("d/ab/x"), at("d/a"), at("d/ab/x")},
        {at("d/ab/x"), "", at("d/ab/x")},
    };
    for (const auto& c : cases) {
        TarFile tar;
        ASSERT_TRUE(tar.add_file(c.path, c.base)) << c.path;
        ASSERT_TRUE(tar.store(at("t.tar"), Plain));
        const auto files = TarFile::load(at("t.tar"), Plain);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].name, c.name) << c.path << " base " << c.base;
    }
    TarFile tar;
    EXPECT_FALSE(tar.add_file(at("d/missing"), at("d")));
    EXPECT_EQ(tar.count(), 0u);
}

// A gzip archive that does not decompress completely gives no entries, not
// the ones before the damage.
TEST_F(TarFileTest, DamagedGzipArchivesGiveNoEntries) {
    TarFile tar;
    ASSERT_TRUE(tar.add_file(pattern(3000, 5, 1), "a"));
    ASSERT_TRUE(tar.add_file(pattern(3000, 11, 2), "b"));
    ASSERT_TRUE(tar.store(at("good.tgz"), Gzip));
    const Bytes good = read_bytes(at("good.tgz"));
    ASSERT_EQ(TarFile::load(at("good.tgz"), Gzip).size(), 2u);

    Bytes bad_crc = good;
    bad_crc[good.size() - 6] ^= 1;
    Bytes bad_length = good;
    bad_length[good.size() - 2] ^= 1;
    Bytes bad_data = good;
    bad_data[good.size() / 2] ^= 0x55;
    const Bytes cut(good.begin(), good.end() - 20);
    for (const Bytes& damaged : {bad_crc, bad_length, bad_data, cut}) {
        write_bytes(at("bad.tgz"), damaged);
        EXPECT_TRUE(TarFile::load(at("bad.tgz"), Gzip).empty());
    }
}

// An archive of three entries as GNU tar would write it.
Bytes three_entries() {
    const Bytes a = pattern(3, 1, 65);
    return concat({header_block("a", 3), a, Bytes(509, 0), header_block("b", 3), a, Bytes(509, 0),
                   header_block("c", 0, '5'), Bytes(1024, 0)});
}

// Archives that a good entry starts and that GNU tar refuses too: each one
// gives no entries at all.
struct Malformed {
    const char* label;
    Bytes archive;
};
std::vector<Malformed> malformed_archives() {
    const Bytes a = pattern(3, 1, 65);
    const Bytes good = concat({header_block("a", 3), a, Bytes(509, 0)});
    return {
        {"data cut short", concat({good, header_block("x", 6), bytes_of("hello")})},
        {"data cut short within the padding of the entry before",
         concat({good, header_block("x", 4000), Bytes(600, 0)})},
        {"a length field that is not octal",
         concat({good, with_size_field(header_block("x", 0), bytes_of("0000000003x")), Bytes(1024, 0)})},
        {"a negative length in base 256",
         concat({good, with_size_field(header_block("x", 0), Bytes(12, 0xFF)), Bytes(1024, 0)})},
        // Read without its sign byte, or cut to 64 bits, each length is 3,
        // and the entry's data follows.
        {"a negative length in base 256 whose other bytes read 3",
         concat({good, with_size_field(header_block("x", 0), Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}), a,
                 Bytes(509, 0), Bytes(1024, 0)})},
        {"a length of 2^64 + 3 in base 256",
         concat({good, with_size_field(header_block("x", 0), Bytes{0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3}), a,
                 Bytes(509, 0), Bytes(1024, 0)})},
        {"an extended header record without its newline",
         concat({good, pax_entry("11 path=ab "), header_block("x", 0), Bytes(1024, 0)})},
        {"an extended header record longer than its data",
         concat({good, pax_entry("30 path=ab\n"), header_block("x", 0), Bytes(1024, 0)})},
        {"an extended header record without a length",
         concat({good, pax_entry("path=ab\n"), header_block("x", 0), Bytes(1024, 0)})},
        {"an extended header's size that is no number",
         concat({good, pax_entry(pax_record("size", "3a")), header_block("x", 0), Bytes(1024, 0)})},
    };
}

TEST(TarFile, MalformedArchivesGiveNoEntries) {
    for (const Malformed& malformed : malformed_archives()) {
        EXPECT_TRUE(TarFile::load(malformed.archive).empty()) << malformed.label;
        VexoSrv::File::File file;
        EXPECT_EQ(TarFile::consume_file(malformed.archive, file), 1024u) << "the good entry alone reads";
    }
}

// One byte of the archive changed (xor with a mask); a header whose checksum
// no longer matches makes the whole archive damaged.
struct Damage {
    const char* label;
    size_t offset;
    uint8_t mask;
    bool damaged;
};
const Damage damages[] = {
    {"a name byte of the first header", 0, 1, true},
    {"the length of the second header", 1024 + 134, 7, true},   // '3' becomes '4'
    {"the type of the third header", 2048 + 156, 5, true},      // '5' becomes '0'
    {"a checksum digit of the third header", 2048 + 153, 1, true},
    {"the checksum's terminator", 2048 + 154, 'x', true},
    {"a data byte", 512, 1, false},
    {"a padding byte", 600, 1, false},
};

Bytes damaged(const Damage& damage) {
    Bytes archive = three_entries();
    archive[damage.offset] ^= damage.mask;
    return archive;
}

TEST(TarFile, AHeaderWithAWrongChecksumMakesTheArchiveDamaged) {
    const Bytes good = three_entries();
    ASSERT_EQ(TarFile::load(good).size(), 3u);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        EXPECT_EQ(TarFile::load(damaged(damage)).size(), damage.damaged ? 0u : 3u);
    }
}

// Checksums in the forms other writers use: the 8 digits of ours, 6 digits
// with a zero byte and a space (GNU tar, Python), leading spaces (old tars),
// and the sum of the bytes taken as signed, as some old tars summed a name
// with bytes above 127.
TEST(TarFile, ChecksumsInTheFormsWritersUse) {
    Bytes gnu = header_block("x", 0);
    write_checksum(gnu);
    Bytes spaced = header_block("x", 0);
    const std::string digits(reinterpret_cast<const char*>(gnu.data()) + 148, 6);
    std::memcpy(spaced.data() + 148, ("  " + digits).data(), 8);
    Bytes high = header_block("caf\xC3\xA9", 0);
    std::fill(high.begin() + 148, high.begin() + 156, ' ');
    const int64_t signed_sum =
        std::accumulate(high.begin(), high.end(), int64_t(0), [](int64_t sum, uint8_t b) { return sum + int8_t(b); });
    std::snprintf(reinterpret_cast<char*>(high.data()) + 148, 8, "%06o", unsigned(signed_sum));
    Bytes no_digits = header_block("x", 0);
    std::fill(no_digits.begin() + 148, no_digits.begin() + 156, ' ');
    // A blank field read as 0 would match this block: bytes above 127 in its
    // link-name field bring the signed sum to 0.
    Bytes blank_zero_sum = no_digits;
    int64_t sum = std::accumulate(blank_zero_sum.begin(), blank_zero_sum.end(), int64_t(0),
                                  [](int64_t total, uint8_t b) { return total + int8_t(b); });
    for (size_t i = 157; sum > 0; ++i) {
        const int64_t step = std::min<int64_t>(sum, 128);
        blank_zero_sum[i] = static_cast<uint8_t>(-step);
        sum -= step;
    }
    Bytes zeros_zero_sum = blank_zero_sum;
    std::fill(zeros_zero_sum.begin() + 148, zeros_zero_sum.begin() + 156, '\0');
    const struct {
        const char* label;
        Bytes header;
        bool read;
    } cases[] = {
        {"ours", header_block("x", 0), true},
        {"GNU", gnu, true},
        {"leading spaces", spaced, true},
        {"signed sum", high, true},
        {"no digits", no_digits, false},
        {"no digits, signed sum 0", blank_zero_sum, false},
        {"zero bytes, signed sum 0", zeros_zero_sum, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TarFile::load(concat({c.header, Bytes(1024, 0)})).size(), c.read ? 1u : 0u) << c.label;
    }
}

// A gzip archive that inflates beyond the decompression limit gives no
// entries; the same archive with a shorter entry loads.
TEST_F(TarFileTest, GzipArchivesBeyondTheLimitGiveNoEntries) {
    const struct {
        uint64_t length;
        size_t entries;
    } cases[] = {{uint64_t(1) << 20, 1}, {VexoWebSrv::max_decompressed_size, 0}};
    for (const auto& c : cases) {
        write_bytes(at("big.tgz"), compressed_with_zeros(31, header_block("big", c.length), c.length, Bytes(1024, 0)));
        const auto files = TarFile::load(at("big.tgz"), Gzip);
        ASSERT_EQ(files.size(), c.entries) << c.length;
        if (c.entries == 1) {
            EXPECT_EQ(files[0].data.size(), c.length);
        }
    }
}

// GNU tar's own format with names over 100 bytes, for a directory and a file.
TEST(TarFile, ReadsGnuLongNames) {
    const std::string directory = "deep-" + std::string(105, 'd');
    expect_entries(TarFile::load(fixture("gnu_longname.tar"), Plain),
                   {{"short.txt", bytes_of("short\n")},
                    {directory + "/", {}, true},
                    {directory + "/" + std::string(120, 'f') + ".txt", bytes_of("long\n")}});
}

// Archives written by GNU tar (v7 and ustar, plain and gzip) and by Python's
// tarfile (ustar), all holding the same tree with a directory entry.
TEST(TarFile, ReadsArchivesOthersWrite) {
    const struct {
        const char* file;
        TarMode mode;
    } cases[] = {
        {"gnu_v7.tar", Plain},
        {"gnu_ustar.tar", Plain},
        {"gnu_ustar.tar.gz", Gzip},
        {"python_ustar.tar", Plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        expect_entries(TarFile::load(fixture(c.file), c.mode), fixture_tree());
    }
}

Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The entries of <archive>.expected: per line "d" or "f", the name and the
// data in hex, as make_fixtures.py wrote them from GNU tar and Python's
// tarfile; no line for an archive GNU tar refuses.
std::vector<Entry> expected_entries(const std::string& archive) {
    std::ifstream in(archive + ".expected");
    std::vector<Entry> entries;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, name, data;
        fields >> kind >> name >> data;
        const Bytes name_bytes = from_hex(name);
        entries.push_back({std::string(name_bytes.begin(), name_bytes.end()), from_hex(data), kind == "d"});
    }
    return entries;
}

// Every archive in other_tools/, as GNU tar and Python's tarfile wrote it in
// their formats or as cut or changed by hand, read from its file.
TEST(TarFile, ReadsArchivesAsOtherToolsDo) {
    const boost::filesystem::path folder = fixture("other_tools");
    ASSERT_TRUE(boost::filesystem::is_directory(folder)) << folder;
    std::vector<std::string> archives;
    for (const auto& item : boost::filesystem::directory_iterator(folder)) {
        if (item.path().extension() != ".expected") archives.push_back(item.path().string());
    }
    std::sort(archives.begin(), archives.end());
    ASSERT_FALSE(archives.empty());
    for (const std::string& archive : archives) {
        SCOPED_TRACE(archive);
        ASSERT_TRUE(boost::filesystem::exists(archive + ".expected"));
        const TarMode mode = VexoSrv::Algorithm::ends_with(archive, ".gz") ? Gzip : Plain;
        expect_entries(TarFile::load(archive, mode), expected_entries(archive));
    }
}

class TarOutsideTest : public ScratchTest {
protected:
    // Our archive of a few entries, plain and gzip.
    void SetUp() override {
        ScratchTest::SetUp();
        for (TarMode mode : {Plain, Gzip}) {
            TarFile tar;
            for (const Entry& entry : entries) ASSERT_TRUE(tar.add_file(entry.data, entry.name));
            ASSERT_TRUE(tar.store(archive(mode), mode));
        }
    }
    std::string archive(TarMode mode) const { return at(mode == Plain ? "ours.tar" : "ours.tgz"); }

    // "name size hex" per entry, as the expected listing of the readers below.
    std::string expected_listing() const {
        std::ostringstream out;
        for (const Entry& entry : entries) {
            out << entry.name << ' ' << entry.data.size() << ' ';
            for (uint8_t b : entry.data) out << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
            out << '\n';
        }
        return out.str();
    }

    const std::vector<Entry> entries = {
        {"hello.txt", bytes_of("hello\n")},
        {"sub/data.bin", pattern(700, 7, 3)},
        {"empty.txt", {}},
        {"block.bin", pattern(512, 1, 0)},
    };
};

TEST_F(TarOutsideTest, PythonTarfileReadsOurArchives) {
    if (!has_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string program =
        "import sys, tarfile\n"
        "for path in sys.argv[1:]:\n"
        "    with tarfile.open(path) as t:\n"
        "        for m in t:\n"
        "            print(m.name, m.size, t.extractfile(m).read().hex(), oct(m.mode & 0o7777))\n";
    write_bytes(at("list.py"), bytes_of(program));
    std::ostringstream expected;
    std::istringstream lines(expected_listing());
    for (std::string line; std::getline(lines, line);) expected << line << " 0o644\n";
    int status = -1;
    // Both archives in one run, as starting Python is slow.
    EXPECT_EQ(run("python3 " + at("list.py") + " " + archive(Plain) + " " + archive(Gzip), &status),
              expected.str() + expected.str());
    EXPECT_EQ(status, 0);
}

// GNU tar finds the same damage: it fails on each archive we call damaged.
TEST_F(TarOutsideTest, GnuTarFailsOnTheDamagedArchives) {
    if (!has_tool("tar")) GTEST_SKIP() << "tar is not installed";
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        write_bytes(at("case.tar"), damaged(damage));
        int status = -1;
        run("tar -tf " + at("case.tar") + " >/dev/null 2>&1", &status);
        EXPECT_EQ(status != 0, damage.damaged) << "status " << status;
    }
}

TEST_F(TarOutsideTest, GnuTarFailsOnTheMalformedArchives) {
    if (!has_tool("tar")) GTEST_SKIP() << "tar is not installed";
    for (const Malformed& malformed : malformed_archives()) {
        SCOPED_TRACE(malformed.label);
        write_bytes(at("case.tar"), malformed.archive);
        int status = -1;
        run("tar -xf " + at("case.tar") + " -C " + root + " >/dev/null 2>&1", &status);
        EXPECT_NE(status, 0);
    }
}

TEST_F(TarOutsideTest, GnuTarReadsOurArchives) {
    if (!has_tool("tar")) GTEST_SKIP() << "tar is not installed";
    for (TarMode mode : {Plain, Gzip}) {
        SCOPED_TRACE(archive(mode));
        const std::string out = at(mode == Plain ? "plain" : "gzip");
        ASSERT_TRUE(boost::filesystem::create_directory(out));
        int status = -1;
        std::string names;
        for (const Entry& entry : entries) names += entry.name + "\n";
        EXPECT_EQ(run("tar -tf " + archive(mode), &status), names);
        EXPECT_EQ(status, 0);
        run("tar -xf " + archive(mode) + " -C " + out, &status);
        ASSERT_EQ(status, 0);
        for (const Entry& entry : entries) {
            EXPECT_EQ(read_bytes(out + "/" + entry.name), entry.data) << entry.name;
            struct stat status_of {};
            ASSERT_EQ(::stat((out + "/" + entry.name).c_str(), &status_of), 0);
            EXPECT_EQ(status_of.st_mode & 0022, 0u) << "writable by group or others";
        }
    }
}

}  // namespace
