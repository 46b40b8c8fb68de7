#include "helper/gzip.h"

#include "files_test_support.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif


namespace {

using namespace VexoWebSrv;
using namespace files_test;
using VexoSrv::Binary;

Binary binary_of(const Bytes& bytes) { return Binary(bytes.data(), bytes.size()); }

Bytes compressed(const Bytes& input, int window_bits, GzipFlags flags = GzipNone) {
    Bytes output;
    EXPECT_TRUE(compress_data(binary_of(input), &output, 9, window_bits, flags));
    return output;
}

Bytes sample_text() { return read_bytes(fixture("plain.txt")); }

struct Framing {
    const char* name;
    int window_bits;
};
const Framing framings[] = {{"gzip", 31}, {"zlib", 15}, {"raw", -15}};

TEST(Gzip, RoundTripsInEveryFraming) {
    // The one-byte input needs more than twice its length: its buffer is sized
    // by zlib's own bound.
    const Bytes inputs[] = {{'x'}, bytes_of("abcabcabc"), sample_text(), Bytes(200000, 7)};
    for (const Framing& framing : framings) {
        for (const Bytes& input : inputs) {
            SCOPED_TRACE(std::string(framing.name) + " " + std::to_string(input.size()));
            const Bytes packed = compressed(input, framing.window_bits);
            Bytes unpacked = bytes_of("kept");
            ASSERT_TRUE(decompress_data(packed, unpacked, framing.window_bits, GzipNone));
            EXPECT_EQ(Bytes(unpacked.begin() + 4, unpacked.end()), input);
            EXPECT_EQ(Bytes(unpacked.begin(), unpacked.begin() + 4), bytes_of("kept"));
        }
        Bytes output;
        EXPECT_TRUE(compress_data(Binary(), &output, 9, framing.window_bits, GzipNone));
        EXPECT_TRUE(output.empty()) << "an empty input appends nothing";
    }
}

// Streams written by Python's zlib.
TEST(Gzip, ReadsTheFramingsPythonWrites) {
    const struct {
        const char* file;
        int window_bits;
    } cases[] = {{"gzip.bin", 31}, {"zlib.bin", 15}, {"raw.bin", -15}};
    for (const auto& c : cases) {
        Bytes output;
        EXPECT_TRUE(decompress_data(read_bytes(fixture(c.file)), output, c.window_bits, GzipNone)) << c.file;
        EXPECT_EQ(output, sample_text()) << c.file;
    }
}

class GzipOutsideTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        if (!has_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    }
    // Python's zlib inflates each file into file + ".out": with the window
    // bits given beside it, or with a decompressobj(-15) for "sync". One run
    // for all, as starting Python is slow.
    void python_inflate(const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string program =
            "import sys, zlib\n"
            "for path, how in zip(sys.argv[1::2], sys.argv[2::2]):\n"
            "    d = open(path, 'rb').read()\n"
            "    out = zlib.decompressobj(-15).decompress(d) if how == 'sync' "
            "else zlib.decompress(d, int(how))\n"
            "    open(path + '.out', 'wb').write(out)\n";
        write_bytes(at("inflate.py"), bytes_of(program));
        std::string arguments;
        for (const auto& file : files) arguments += " " + file.first + " " + file.second;
        int status = -1;
        run("python3 " + at("inflate.py") + arguments, &status);
        EXPECT_EQ(status, 0);
    }
};

TEST_F(GzipOutsideTest, PythonReadsEveryFramingWeWrite) {
    const Bytes input = sample_text();
    std::vector<std::pair<std::string, std::string>> files;
    for (const Framing& framing : framings) {
        files.emplace_back(at(framing.name), std::to_string(framing.window_bits));
        write_bytes(files.back().first, compressed(input, framing.window_bits));
    }
    files.emplace_back(at("sync"), "sync");
    write_bytes(files.back().first, compressed(input, -15, SyncFlush));
    python_inflate(files);
    for (const auto& file : files) EXPECT_EQ(read_bytes(file.first + ".out"), input) << file.first;
}

TEST_F(GzipOutsideTest, GzipAndZcatAcceptOurGzip) {
    if (!has_tool("gzip") || !has_tool("zcat")) GTEST_SKIP() << "gzip is not installed";
    for (const Bytes& input : {Bytes{'x'}, sample_text()}) {
        write_bytes(at("packed.gz"), compressed(input, 31));
        int status = -1;
        run("gzip -t " + at("packed.gz"), &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(bytes_of(run("zcat " + at("packed.gz"), &status)), input);
        EXPECT_EQ(status, 0);
    }
}

// A sync-flush stream lacks its final empty block: it never ends, so only the
// consumed-all rule accepts it.
TEST(Gzip, SyncFlushStreamsAreOpenEnded) {
    const Bytes input = sample_text();
    const Bytes packed = compressed(input, -15, SyncFlush);
    ASSERT_GE(packed.size(), 4u);
    EXPECT_FALSE(std::equal(packed.end() - 4, packed.end(), Bytes{0, 0, 0xFF, 0xFF}.begin()));

    Bytes output;
    EXPECT_TRUE(decompress_data(packed, output, -15, SyncFlush));
    EXPECT_EQ(output, input);
    output.clear();
    EXPECT_FALSE(decompress_data(packed, output, -15, GzipNone));
}

// A step appends to what the caller's vector holds and cuts off only the
// marker it produced itself.
TEST(Gzip, ASyncFlushStepKeepsWhatTheVectorHeld) {
    const Bytes input = bytes_of("message one");
    const Bytes alone = compressed(input, -15, SyncFlush);
    const Bytes earlier[] = {Bytes(1000, 'p'), Bytes{0, 0, 0xFF, 0xFF}, Bytes{'p'}};
    for (const Bytes& held : earlier) {
        Bytes output = held;
        EXPECT_TRUE(compress_data(binary_of(input), &output, 9, -15, SyncFlush));
        ASSERT_EQ(output.size(), held.size() + alone.size()) << held.size();
        EXPECT_EQ(Bytes(output.begin(), output.begin() + held.size()), held);
        EXPECT_EQ(Bytes(output.begin() + held.size(), output.end()), alone);
    }
}

// A step on a stream that zlib refuses (here: already ended) fails in every
// mode and appends nothing.
TEST(Gzip, AZlibErrorFailsTheStep) {
    const struct {
        GzipFlags flags;
        int step_flags;
    } cases[] = {{SyncFlush, 0}, {GzipNone, StepLast}, {GzipNone, 0}};
    for (const auto& c : cases) {
        CompressStream stream;
        stream.flags = c.flags;
        ASSERT_EQ(stream.init(-15, 9), Z_OK);
        deflateEnd(&stream.stream);
        Bytes output = {'x'};
        EXPECT_FALSE(stream.step(binary_of(bytes_of("abc")), &output, c.step_flags)) << c.flags;
        EXPECT_EQ(output, Bytes{'x'});
    }
    CompressStream never_initialised;
    Bytes output;
    EXPECT_FALSE(never_initialised.step(binary_of(bytes_of("abc")), &output, StepLast));
    EXPECT_TRUE(never_initialised.step(Binary(), &output, StepLast)) << "empty input";
}

// Steps with a full flush continue one stream; the last finishes it.
TEST(Gzip, StepsContinueOneStream) {
    CompressStream stream;
    ASSERT_EQ(stream.init(31, 6), Z_OK);
    Bytes output;
    ASSERT_TRUE(stream.step(binary_of(bytes_of("first part, ")), &output, StepFirst));
    ASSERT_TRUE(stream.step(binary_of(bytes_of("second part")), &output, StepLast));
    Bytes unpacked;
    ASSERT_TRUE(decompress_data(output, unpacked, 31, GzipNone));
    EXPECT_EQ(unpacked, bytes_of("first part, second part"));
}

TEST(Gzip, DamagedInputFails) {
    Bytes truncated = compressed(sample_text(), 31);
    truncated.resize(truncated.size() - 8);
    Bytes bad_crc = compressed(sample_text(), 31);
    bad_crc[bad_crc.size() - 6] ^= 1;
    const struct {
        const char* label;
        Bytes input;
    } cases[] = {
        {"not deflate data", bytes_of("this is not compressed at all")},
        {"cut before the trailer", truncated},
        {"wrong checksum", bad_crc},
        {"empty", Bytes()},
    };
    for (const auto& c : cases) {
        Bytes output = bytes_of("before");
        EXPECT_FALSE(decompress_data(c.input, output, 31, GzipNone)) << c.label;
        EXPECT_EQ(Bytes(output.begin(), output.begin() + 6), bytes_of("before")) << c.label;
    }
    Bytes output = bytes_of("before");
    EXPECT_FALSE(decompress_data(bytes_of("not deflate data"), output, -15, SyncFlush));
    EXPECT_EQ(output, bytes_of("before"));
}

#ifndef _WIN32
// zlib counts in 32 bits; an input of 4 GiB or more is refused instead of
// being cut to its low 32 bits.
TEST(Gzip, InputsOf4GiBAndMoreAreRefused) {
    const uint64_t size = uint64_t(1) << 32;
    // Never touched, so it takes no memory.
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB";
    const Binary huge(mapping, size);
    for (int window_bits : {31, -15}) {
        CompressStream stream;
        ASSERT_EQ(stream.init(window_bits, 1), Z_OK);
        Bytes output = {'x'};
        EXPECT_FALSE(stream.step(huge, &output, StepLast));
        EXPECT_EQ(output, Bytes{'x'});
        EXPECT_EQ(stream.stream.total_in, 0u);
        EXPECT_FALSE(compress_data(huge, &output, 1, window_bits, SyncFlush));
        EXPECT_EQ(output, Bytes{'x'});
    }
    ::munmap(mapping, size);
}

#endif

}  // namespace
