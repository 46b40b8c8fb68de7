#include "helper/gzip.h"

#include "files_test_support.h"

#include <sys/mman.h>

#include <cstring>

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
    // What Python's zlib makes of the file: decompress with the window bits,
    // or a decompressobj(-15) for "sync".
    std::string python_inflate(const std::string& path, const std::string& how) {
        const std::string program =
            "import sys, zlib\n"
            "d = open(sys.argv[1], 'rb').read()\n"
            "out = zlib.decompressobj(-15).decompress(d) if sys.argv[2] == 'sync' "
            "else zlib.decompress(d, int(sys.argv[2]))\n"
            "sys.stdout.buffer.write(out)\n";
        const std::string script = at("inflate.py");
        write_bytes(script, bytes_of(program));
        int status = -1;
        const std::string output = run("python3 " + script + " " + path + " " + how, &status);
        EXPECT_EQ(status, 0) << how;
        return output;
    }
};

TEST_F(GzipOutsideTest, PythonReadsEveryFramingWeWrite) {
    const Bytes input = sample_text();
    for (const Framing& framing : framings) {
        write_bytes(at("packed"), compressed(input, framing.window_bits));
        EXPECT_EQ(bytes_of(python_inflate(at("packed"), std::to_string(framing.window_bits))), input)
            << framing.name;
    }
    write_bytes(at("packed"), compressed(input, -15, SyncFlush));
    EXPECT_EQ(bytes_of(python_inflate(at("packed"), "sync")), input);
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

// Inflates `packed` with the given window bits without keeping the output;
// the number of bytes it yields and its last byte.
std::pair<uint64_t, uint8_t> inflated_length(const Bytes& packed, int window_bits) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, window_bits), Z_OK);
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    std::vector<uint8_t> buffer(1 << 20);
    uint8_t last = 0;
    int result;
    do {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        if (stream.avail_out < buffer.size()) last = buffer[buffer.size() - stream.avail_out - 1];
    } while (result == Z_OK);
    EXPECT_EQ(result, Z_STREAM_END);
    const uint64_t total = stream.total_out;
    inflateEnd(&stream);
    return {total, last};
}

// zlib counts in 32 bits; an input of 4 GiB and more goes to it in pieces
// instead of being cut to its low 32 bits.
TEST(Gzip, InputsOf4GiBAndMoreAreCompressedWhole) {
    const uint64_t size = (uint64_t(1) << 32) + 3;
    // Untouched anonymous pages read as zeros and take no memory.
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB";
    auto* bytes = static_cast<uint8_t*>(mapping);
    bytes[size - 1] = 42;

    CompressStream stream;
    ASSERT_EQ(stream.init(31, 1), Z_OK);
    Bytes packed;
    EXPECT_TRUE(stream.step(Binary(bytes, size), &packed, StepLast));
    EXPECT_EQ(stream.stream.total_in, size);
    ::munmap(mapping, size);

    const auto inflated = inflated_length(packed, 31);
    EXPECT_EQ(inflated.first, size);
    EXPECT_EQ(inflated.second, 42);
}

}  // namespace
