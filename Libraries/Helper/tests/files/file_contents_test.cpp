/*
 * Checks reading, writing and appending of files, by path and through open handles, against real
 * files in a scratch directory that exists for one test. Most tests walk a table of cases, and a
 * trace label names the failing row. Fixture bytes equal their own positions, so expected data
 * follows from a first value and a count. In chunked reads the caller keeps one offset variable
 * between calls: it goes in as the place to resume and comes back as 0 once the last chunk is
 * delivered.
 */
#include "helper/file_contents.h"
#include "helper/linux_s.h"

#include "../held_open.h"
#include "files_test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <numeric>
#include <optional>

namespace {

using namespace VexoSrv;
using namespace VexoSrv::File;
using namespace files_test;

// The 100-byte fixture: byte i holds the value i.
class FileContentsTest : public ScratchTest {
protected:
    // The base SetUp has to run first: it creates the scratch directory that `hundred()` builds
    // its path from. The file is written anew for each test, so a test may resize or overwrite it
    // freely.
    void SetUp() override {
        ScratchTest::SetUp();
        Bytes bytes(100);
        std::iota(bytes.begin(), bytes.end(), 0);
        write_bytes(hundred(), bytes);
    }
    std::string hundred() const { return at("hundred.bin"); }
};

// Copies all that the container reports as its size. A zero byte added in Text mode would be part
// of the copy, so exact comparisons need Binary mode or a partial read.
Bytes held(const IBinaryContainer& container) {
    return Bytes(container.data(), container.data() + container.size());
}

// Expected fixture content: `counting(10, 4)` gives 10, 11, 12, 13, the same bytes a read of
// positions 10 to 13 must deliver.
Bytes counting(int first, int count) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Both ends of a range are inclusive, so 10 to 19 is ten bytes. An end of 0 stands for an open
// end, and an open or too large end is written back as 99, the last position of the file.
TEST_F(FileContentsTest, RangesAndChunksOfAHundredBytes) {
    struct Call {
        // Counted from the start of the range, not of the file; 0 means that nothing is left to
        // read.
        int64_t offset_after;
        int first;  // value of the first byte delivered
        int count;
    };
    struct Case {
        const char* label;
        std::optional<Range> range;
        // Largest number of bytes per call. 0 sets no limit, and a negative value makes the read
        // fail.
        int64_t limit;
        std::vector<Call> calls;  // none: the first call fails
        // The range's end as readfile leaves it. Compared only where a range was given and the
        // reads succeed.
        double end_after;
    };
    // Traced for "chunks of a range": 10 to 19 with limit 4 delivers bytes 10-13, 14-17 and 18-19,
    // while the offset goes from 0 to 4, to 8 and back to 0.
    const Case cases[] = {
        {"whole file", std::nullopt, 0, {{0, 0, 100}}, 0},
        {"10 to 19", Range{10, 19}, 0, {{0, 10, 10}}, 19},
        {"10 to an open end", Range{10, 0}, 0, {{0, 10, 90}}, 99},
        {"10 to beyond the end", Range{10, 500}, 0, {{0, 10, 90}}, 99},
        {"fractions cut off", Range{10.7, 19.2}, 0, {{0, 10, 10}}, 19.2},
        {"one byte", Range{5, 5}, 0, {{0, 5, 1}}, 5},
        {"0 and 0 is the whole file", Range{0, 0}, 0, {{0, 0, 100}}, 99},
        {"end before start", Range{5, 4}, 0, {}, 4},
        {"start at the end of the file", Range{100, 0}, 0, {}, 0},
        {"negative start", Range{-1, 10}, 0, {}, 10},
        {"negative limit", std::nullopt, -1, {}, 0},
        {"chunks of 40", std::nullopt, 40, {{40, 0, 40}, {80, 40, 40}, {0, 80, 20}}, 0},
        {"chunks of a range", Range{10, 19}, 4, {{4, 10, 4}, {8, 14, 4}, {0, 18, 2}}, 19},
        {"limit equal to the length", std::nullopt, 100, {{0, 0, 100}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // readfile writes to the range, so it gets a copy and the table stays constant. The same
        // copy serves all chunks of a case, so an adjusted end carries over to the next call.
        std::optional<Range> range = c.range;
        Range* range_pointer = range ? &*range : nullptr;
        BinaryManaged container;
        // Without this, a call that delivers all of the data would hold one zero byte more than
        // `counting` expects.
        container.set_mode(BinaryMode::Binary);
        int64_t offset = 0;
        if (c.calls.empty()) {
            EXPECT_FALSE(readfile(container, hundred(), offset, c.limit, range_pointer));
            continue;
        }
        int total = 0;
        // The content length describes the whole selection and not the current chunk: in "chunks
        // of 40" it is 40 + 40 + 20 = 100 after each of the three calls.
        for (const Call& call : c.calls) total += call.count;
        for (const Call& call : c.calls) {
            // An assertion and not an expectation, because the next call resumes from the offset
            // this one leaves. The container is reused, and each call must replace the previous
            // chunk.
            ASSERT_TRUE(readfile(container, hundred(), offset, c.limit, range_pointer));
            EXPECT_EQ(offset, call.offset_after);
            EXPECT_EQ(held(container), counting(call.first, call.count));
            EXPECT_EQ(container.content_length(), total);
        }
        if (range) {
            // Fractions are ignored for choosing bytes but stay in the range itself: 19.2 reads up
            // to byte 19 and is still 19.2 afterwards.
            EXPECT_DOUBLE_EQ(range->end, c.end_after);
        }
    }
}

// Text mode adds a zero byte only to a call that delivers all of the data; the
// room for it and the byte itself follow the same condition, so the first of
// two equal chunks gets neither.
TEST_F(FileContentsTest, TheZeroByteOfTextModeIsWrittenOnlyWhereItWasAllocated) {
    struct Case {
        const char* label;
        Range range;
        int64_t limit;
        std::vector<size_t> sizes;  // bytes held after each call
        // When set, the byte at index 100, right behind the fixture's 100 bytes, must be the added
        // zero.
        bool zero_after_last;
    };
    // 101 is the 100 bytes plus the zero byte. In the last case both chunks are 40 bytes, as long
    // as the limit, yet neither is the whole 80, so no call gets the extra byte.
    const Case cases[] = {
        {"whole file", Range{0, 0}, 0, {101}, true},
        {"100 in chunks of 40", Range{0, 0}, 40, {40, 40, 20}, false},
        {"80 in two chunks of 40", Range{0, 79}, 40, {40, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Range range = c.range;
        int64_t offset = 0;
        for (size_t size : c.sizes) {
            // The caller's buffer holds exactly the bytes of a chunk; the rest
            // of the array shows any byte written past it.
            std::vector<uint8_t> buffer(size + 8, 0xEE);
            BinaryUnmanaged container;
            // The container is told of `size` bytes only. The 8 bytes behind them belong to the
            // array but are out of bounds for readfile.
            container.set_data(buffer.data(), size);
            ASSERT_TRUE(readfile(container, hundred(), offset, c.limit, &range));
            EXPECT_EQ(buffer[size], 0xEE) << "written past the caller's buffer";
        }
        // A managed container allocates for itself, so its size shows what was reserved. No mode
        // is set here: the expected 101 bytes depend on Text being the default. Only the first
        // chunk is read, hence the comparison with the first size.
        BinaryManaged managed;
        Range whole = c.range;
        int64_t from_start = 0;
        ASSERT_TRUE(readfile(managed, hundred(), from_start, c.limit, &whole));
        EXPECT_EQ(managed.size(), c.sizes.front());
        if (c.zero_after_last) {
            EXPECT_EQ(managed.data()[100], 0);
        }
    }
}

// The room is compared with the full need before anything is copied: a refused read must leave the
// buffer untouched, not partly filled.
TEST_F(FileContentsTest, AnUnmanagedBufferTooSmallForTheDataIsRefused) {
    struct Case {
        BinaryMode mode;
        size_t buffer_size;
        bool ok;
    };
    // Ten bytes of the fixture: Text mode needs room for one more.
    const Case cases[] = {
        {BinaryMode::Binary, 9, false},
        {BinaryMode::Binary, 10, true},
        {BinaryMode::Text, 10, false},
        {BinaryMode::Text, 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer_size);
        std::vector<uint8_t> buffer(32, 0xEE);
        BinaryUnmanaged container;
        container.set_mode(c.mode);
        container.set_data(buffer.data(), c.buffer_size);
        Range range{0, 9};
        int64_t offset = 0;
        EXPECT_EQ(readfile(container, hundred(), offset, 0, &range), c.ok);
        // Bytes that may have changed: 10 in Binary mode, 10 + 1 = 11 in Text mode, 0 after a
        // refusal. From there to the end of the array the 0xEE filling must survive.
        const size_t written = c.ok ? 10 + (c.mode == BinaryMode::Text ? 1 : 0) : 0;
        for (size_t i = written; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
        if (c.ok) {
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), counting(0, 10));
        }
    }
}

#ifndef _WIN32
// The handle is a FILE* in the POSIX build only.
// A stream whose end lies at `claimed` while only `content` can be read: a
// file that shrank between the size measurement and the read.
struct ShrinkingFile {
    std::string content;
    // Seen only by seeks relative to the end; reads go by `content` alone. The gap between the two
    // is the simulated shrinking.
    int64_t claimed;
    int64_t position = 0;

    // Returning 0 signals the end of the stream. The position may lie beyond the content: after a
    // seek to a claimed end of 100 with 60 bytes of content, `available` is -40 and the count
    // becomes 0.
    static ssize_t read(void* cookie, char* buffer, size_t size) {
        auto* file = static_cast<ShrinkingFile*>(cookie);
        const int64_t available = static_cast<int64_t>(file->content.size()) - file->position;
        const size_t count = available > 0 ? std::min(size, static_cast<size_t>(available)) : 0;
        std::memcpy(buffer, file->content.data() + file->position, count);
        file->position += static_cast<int64_t>(count);
        return static_cast<ssize_t>(count);
    }
    // The C library takes the new position from `*offset`, so it must be written back. A seek to
    // the end with claimed 100 reports 100, which is how a size measurement gets the false length.
    static int seek(void* cookie, off64_t* offset, int whence) {
        auto* file = static_cast<ShrinkingFile*>(cookie);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->claimed;
        file->position = base + *offset;
        *offset = file->position;
        return 0;
    }
    // The stream keeps `this` as its cookie, so the object must neither move nor be destroyed
    // before the stream is closed. With no write or close callback, closing leaves the object
    // alone.
    FILE* open() { return ::fopencookie(this, "rb", {&ShrinkingFile::read, nullptr, &ShrinkingFile::seek, nullptr}); }
};

// The content is 60 bytes in both cases. Only the claimed length differs, so the failure at 100
// comes from receiving fewer bytes than were measured.
TEST(FileContents, AFileThatShrinksBeforeTheReadFails) {
    struct Case {
        int64_t claimed;
        bool ok;
    };
    const Case cases[] = {{60, true}, {100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        ShrinkingFile source{std::string(60, 'x'), c.claimed};

        FILE* handle = source.open();
        ASSERT_NE(handle, nullptr);
        BinaryManaged container;
        int64_t offset = 0;
        EXPECT_EQ(readfile(container, handle, offset, 0, nullptr), c.ok);
        // Each read leaves the stream at its end, so it is rewound before the next function gets
        // the same handle.
        ASSERT_EQ(std::fseek(handle, 0, SEEK_SET), 0);
        std::string text;
        EXPECT_EQ(VexoSrv::File::detail::read(handle, text, max_text_file_size), c.ok);
        // Holds for the failed read as well: the text is cut to the 60 bytes received and not
        // padded to the claimed 100.
        EXPECT_EQ(text, std::string(60, 'x')) << "only bytes that were read";
        ASSERT_EQ(std::fseek(handle, 0, SEEK_SET), 0);
        // The count is an upper bound: asking for 1000 succeeds when 60 are measured and 60
        // arrive, and fails when 100 were measured.
        EXPECT_EQ(readfile_from_handle(handle, text, 1000), c.ok);
        close_file_handle(handle);
    }
}

#endif

// Only a complete three-byte mark at the very start is removed. Its first two bytes alone, or a
// mark further on, are ordinary content.
TEST_F(FileContentsTest, TextFilesLoseALeadingBom) {
    struct Case {
        std::string content;
        std::string text;
    };
    // A hex escape runs on through every following hex digit. "\xBFx" works because x is none; a
    // letter from a to f in its place would become part of the escape.
    const Case cases[] = {
        {"\xEF\xBB\xBF", ""},
        {"ab", "ab"},
        {"\xEF\xBB\xBFx", "x"},
        {"\xEF\xBB", "\xEF\xBB"},
        {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
        {"", ""},
    };
    for (const Case& c : cases) {
        write_bytes(at("text.txt"), bytes_of(c.content));
        // Old content must be replaced, also when the file is empty or holds nothing but the mark.
        std::string text = "previous";
        EXPECT_TRUE(readfile(text, at("text.txt"))) << c.content;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(remove_BOM(c.content), c.text);
    }
    std::string text;
    EXPECT_FALSE(readfile(text, at("missing.txt")));
}

// A text above the cap is refused instead of coming back cut short.
TEST_F(FileContentsTest, TextFilesAboveTheCapAreRefused) {
    struct Case {
        uint64_t size;
        bool ok;
    };
    // The cap itself is still allowed; one byte more is refused.
    const Case cases[] = {{max_text_file_size, true}, {max_text_file_size + 1, false}};
    for (const Case& c : cases) {
        // Sparse: no disk space is used.
        std::filesystem::resize_file(hundred(), static_cast<uintmax_t>(c.size));
        std::string text;
        EXPECT_EQ(readfile(text, hundred()), c.ok) << c.size;
        if (c.ok) {
            EXPECT_EQ(text.size(), c.size);
        }
    }
}

// In Text mode the added zero byte counts as data: vector size and recorded size are both 101 for
// a file of 100 bytes.
TEST_F(FileContentsTest, WholeFilesIntoVectorsAndRecords) {
    struct Case {
        BinaryMode mode;
        size_t size;
    };
    const Case cases[] = {{BinaryMode::Text, 101}, {BinaryMode::Binary, 100}};
    for (const Case& c : cases) {
        // These three bytes must be gone after the read, which replaces the vector's content and
        // does not append to it.
        Bytes data = {1, 2, 3};
        ASSERT_TRUE(readfile(data, hundred(), c.mode));
        ASSERT_EQ(data.size(), c.size);
        EXPECT_EQ(Bytes(data.begin(), data.begin() + 100), counting(0, 100));
        if (c.mode == BinaryMode::Text) {
            EXPECT_EQ(data.back(), 0);
        }

        VexoSrv::File::File record;
        ASSERT_TRUE(readfile(record, hundred(), c.mode));
        EXPECT_EQ(record.name, hundred());
        EXPECT_EQ(record.data, data);
        EXPECT_EQ(record.info.size, static_cast<int64_t>(c.size));
    }
    write_bytes(at("empty"), {});
    Bytes data;
    ASSERT_TRUE(readfile(data, at("empty"), BinaryMode::Text));
    // An empty file read in Text mode still gets its terminator, so the result is one zero byte
    // and not an empty vector.
    EXPECT_EQ(data, Bytes{0});
    data = {1};
    EXPECT_FALSE(readfile(data, at("missing"), BinaryMode::Binary));
    // A failed read clears the vector, so a caller that ignores the result does not go on with old
    // data.
    EXPECT_TRUE(data.empty());
}

// Reading 30 bytes first puts the cursor in the middle. Measuring the size has to restore it, or
// the next read would not start at byte 30 and deliver 30 to 79.
TEST_F(FileContentsTest, HandlesMeasureWithoutMoving) {
    void* handle = get_file_handle(hundred(), Read, ShareRead);
    ASSERT_NE(handle, nullptr);
    std::string skipped;
    ASSERT_TRUE(readfile_from_handle(handle, skipped, 30));
    EXPECT_EQ(get_file_size(handle), 100);
    EXPECT_EQ(tell(handle), 30);
    std::string rest;
    EXPECT_TRUE(readfile_from_handle(handle, rest, 50));
    EXPECT_EQ(bytes_of(rest), counting(30, 50));
    EXPECT_EQ(close_file_handle(handle), 0);

    EXPECT_EQ(get_file_handle(at("missing"), Read, ShareNone), nullptr);
    // Null handles are accepted and answered with -1, which is distinct from the 0 of a successful
    // close and from any valid size or position.
    EXPECT_EQ(close_file_handle(nullptr), -1);
    EXPECT_EQ(tell(nullptr), -1);
    EXPECT_EQ(get_file_size(nullptr), -1);
    EXPECT_TRUE(checkfile(hundred()));
    EXPECT_FALSE(checkfile(at("missing")));
}

// Write replaces the content and Append adds to it: "abc", then "de", then "f" gives "abcdef". The
// three calls also cover the string, vector and `Binary` overloads.
TEST_F(FileContentsTest, WritingWholeFiles) {
    const std::string path = at("out.txt");
    EXPECT_TRUE(writefile(std::string("abc"), path, Write));
    EXPECT_TRUE(writefile(Bytes{'d', 'e'}, path, Append));
    EXPECT_TRUE(writefile(Binary("f", 1), path, Append));
    EXPECT_EQ(read_bytes(path), bytes_of("abcdef"));

    // Read mode opens the file but cannot write to it.
    EXPECT_FALSE(writefile(std::string("x"), path, Read));
    // With nothing to write, opening the file is enough for success, even in Read mode.
    EXPECT_TRUE(writefile(std::string(), path, Read));
    EXPECT_EQ(read_bytes(path), bytes_of("abcdef"));

    // Empty data truncates with Write.
    EXPECT_TRUE(writefile(std::string(), path, Write));
    EXPECT_TRUE(read_bytes(path).empty());
    // A missing file can be created, but missing parent directories are not.
    EXPECT_FALSE(writefile(std::string("x"), at("no/such/dir/file"), Write));

    // Others may read while the handle is open, so that the check below can.
    void* handle = get_file_handle(path, Append, ShareRead);
    ASSERT_NE(handle, nullptr);
    // The Read argument does not stop this write, unlike in the overload that takes a path: the
    // handle was already opened for appending.
    EXPECT_TRUE(writefile(handle, Binary("gh", 2), Read));
    EXPECT_EQ(read_bytes(path), bytes_of("gh")) << "flushed by the write";
    close_file_handle(handle);
}

#ifndef _WIN32
// A full disk shows only when the buffered bytes are flushed or closed.
TEST(FileContents, AFullDiskIsAFailedWrite) {
    // Linux's /dev/full can be opened, but writes to it fail for lack of space. Three bytes fit
    // into the stream's buffer, so without a flush the write would look successful.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string full = "/dev/full";
    EXPECT_FALSE(writefile(std::string("abc"), full, Write));
    EXPECT_FALSE(writefile(Bytes{1, 2, 3}, full, Write));
    EXPECT_FALSE(writefile(Binary("abc", 3), full, Append));
    void* handle = get_file_handle(full, Write, ShareNone);
    ASSERT_NE(handle, nullptr);
    // The handle is still open here, so the failure must be found by the write itself and not left
    // to the close.
    EXPECT_FALSE(writefile(handle, Binary("abc", 3), Write));
    close_file_handle(handle);

    // Both ways of keeping the file must report the failure, and again on each later append.
    for (bool reopen : {false, true}) {
        AppendFile file(full, reopen);
        EXPECT_FALSE(file.append(std::string("abc"))) << reopen;
        EXPECT_FALSE(file.append(Bytes{1})) << reopen;
        EXPECT_FALSE(file.append(Binary("a", 1))) << reopen;
    }
}

#endif

TEST_F(FileContentsTest, AppendFileKeptOpenOrReopened) {
    const std::string path = at("log.txt");
    {
        // With reopening, the file is open only during an append. In between there is no handle to
        // measure, so the size is 0 although the file already holds two bytes.
        AppendFile file(path, true);
        EXPECT_FALSE(file.is_open());
        EXPECT_TRUE(file.append(std::string("ab")));
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(file.size(), 0);
        EXPECT_TRUE(file.append(Bytes{'c'}));
        EXPECT_EQ(file.filename(), path);
    }
    {
        AppendFile file(path, false);
        EXPECT_TRUE(file.is_open());
        // Opening an existing file counts what is already there: "ab" and "c" from the block
        // above.
        EXPECT_EQ(file.size(), 3);
        EXPECT_TRUE(file.append(Binary("d", 1)));
        EXPECT_EQ(file.size(), 4);
        EXPECT_TRUE(file.append(std::string()));
        file.close();
        EXPECT_FALSE(file.is_open());
        // Without reopening, a closed file stays closed until `open()` is called; after that,
        // appending continues at the end.
        EXPECT_FALSE(file.append(std::string("x"))) << "closed and not reopening";
        EXPECT_TRUE(file.open());
        EXPECT_TRUE(file.append(std::string("e")));
    }
    EXPECT_EQ(read_bytes(path), bytes_of("abcde"));
    // No file name was given, so real data has nowhere to go and fails, while an empty append
    // needs no file and succeeds.
    AppendFile unnamed;
    EXPECT_FALSE(unnamed.append(std::string("x")));
    EXPECT_TRUE(unnamed.append(std::string()));
}

// Positions beyond 4 GiB: a sparse file whose last ten bytes are the only
// ones written. A 32-bit offset or position would wrap to the file's start.
TEST_F(FileContentsTest, OffsetsAndRangesBeyondFourGiB) {
    // 2^32 + 2^31 = 6442450944 bytes, or 6 GiB, more than a 32-bit offset can hold.
    const int64_t beyond = (int64_t(1) << 32) + (int64_t(1) << 31);
    const std::string path = at("sparse.bin");
    {
        // The temporary stream is closed at the end of the statement, so the file exists with its
        // one byte flushed before it is resized.
        std::ofstream(path, std::ios::binary).put('s');
        std::error_code error;
        std::filesystem::resize_file(path, static_cast<uintmax_t>(beyond), error);
        if (error) GTEST_SKIP() << "cannot make a sparse file of 6 GiB: " << error.message();
    }
    // Append places the digits behind the resized end, so digit d lies at position `beyond + d`.
    ASSERT_TRUE(writefile(std::string("0123456789"), path, Append));

    void* handle = get_file_handle(path, Read, ShareRead);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(get_file_size(handle), beyond + 10);

    // The cursor into the whole file stands 2 bytes before the marker's end.
    int64_t offset = beyond + 8;
    BinaryManaged tail;
    // Without a range the offset is a position in the file: `beyond + 8` leaves the digits 8 and
    // 9. The content length is still that of the whole file, and no zero byte is added, as this is
    // only part of it.
    ASSERT_TRUE(readfile(tail, handle, offset, 0, nullptr));
    EXPECT_EQ(held(tail), bytes_of("89"));
    EXPECT_EQ(tail.content_length(), beyond + 10);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(tell(handle), beyond + 10);

    // A range within the marker, read in chunks of 3.
    Range range{static_cast<double>(beyond + 2), static_cast<double>(beyond + 6)};
    Bytes chunks;
    offset = 0;
    // An offset of 0 means both "start" and "finished", so the condition can only be tested after
    // a read.
    do {
        BinaryManaged chunk;
        ASSERT_TRUE(readfile(chunk, handle, offset, 3, &range));
        EXPECT_EQ(chunk.content_length(), 5);
        chunks.insert(chunks.end(), chunk.data(), chunk.data() + chunk.size());
    } while (offset != 0);
    EXPECT_EQ(chunks, bytes_of("23456"));
    EXPECT_EQ(close_file_handle(handle), 0);
}

#ifdef _WIN32
// Another holder's refusal is a failure to open, never a reason to delete
// and re-create the file under it.
TEST_F(FileContentsTest, AFileHeldWithoutWriteSharingIsNeitherOpenedNorReplaced) {
    const std::string path = at("held.txt");
    write_bytes(path, bytes_of("kept"));
    {
        // Without write sharing, though others may delete it.
        helper_test::HeldOpen holder(std::filesystem::path(path).wstring(), FILE_SHARE_READ | FILE_SHARE_DELETE);
        ASSERT_TRUE(holder.is_open());
        for (FileMode mode : {Write, Append}) {
            SCOPED_TRACE(static_cast<int>(mode));
            // The request itself shares reading and writing, so the refusal can only come from
            // what the holder denies.
            EXPECT_EQ(get_file_handle(path, mode, static_cast<FileShare>(ShareRead | ShareWrite)), nullptr);
            // Must directly follow the failed open, since later system calls may overwrite the
            // last error. The code tells a sharing conflict from a missing file.
            EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            EXPECT_FALSE(writefile(std::string("new"), path, mode));
        }
        AppendFile log(path, false);
        EXPECT_FALSE(log.is_open());
    }
    // A deletion the holder allowed would show once it lets go.
    EXPECT_EQ(read_bytes(path), bytes_of("kept"));
    EXPECT_TRUE(std::filesystem::exists(path));
}

// What may be created is: a missing file, for Write as for Append.
TEST_F(FileContentsTest, WriteAndAppendCreateAMissingFile) {
    for (FileMode mode : {Write, Append}) {
        // The mode number makes the name unique, so the second mode also starts without a file.
        const std::string path = at("new" + std::to_string(static_cast<int>(mode)));
        EXPECT_TRUE(writefile(std::string("x"), path, mode)) << static_cast<int>(mode);
        EXPECT_EQ(read_bytes(path), bytes_of("x"));
    }
}
#endif

#ifndef _WIN32
// The Windows C library has these functions itself.
TEST(FileContents, PosixStandIns) {
    // A non-null value that is never dereferenced; it shows that a failed open resets the pointer
    // to null.
    FILE* stream = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(fopen_s(&stream, "/no/such/file", "rb"), ENOENT);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(fopen_s(nullptr, "/no/such/file", "rb"), EINVAL);

    // One day plus 3600 + 60 + 1 seconds after the epoch is 2 January 1970, 01:01:01. `tm_year`
    // counts from 1900, hence 70, while `tm_mday` starts at 1.
    const time_t time = 86400 + 3661;
    struct tm calendar {};
    ASSERT_EQ(gmtime_s(&calendar, &time), 0);
    EXPECT_EQ(calendar.tm_year, 70);
    EXPECT_EQ(calendar.tm_mday, 2);
    EXPECT_EQ(calendar.tm_hour, 1);
    EXPECT_EQ(calendar.tm_min, 1);
    EXPECT_EQ(gmtime_s(&calendar, nullptr), 1);
}

#endif

// Only the part after the last slash is compared, byte by byte, so "B.txt" precedes "a.txt"
// because capitals have lower codes. Sorting by whole path would put "/a/c.txt" first instead of
// last.
TEST(FileContents, SortedByFileNameAlone) {
    std::vector<VexoSrv::File::File> files(4);
    const char* names[] = {"z/a.txt", "b.txt", "/a/c.txt", "B.txt"};
    for (size_t i = 0; i < files.size(); ++i) files[i].name = names[i];
    sort_by_filename(files);
    std::vector<std::string> sorted;
    for (const auto& file : files) sorted.push_back(file.name);
    EXPECT_EQ(sorted, (std::vector<std::string>{"B.txt", "z/a.txt", "b.txt", "/a/c.txt"}));
}

}  // namespace
