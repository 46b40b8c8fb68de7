#include "helper/gzip.h"

#include "files_test_support.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>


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

// Every window bits value the header promises.
std::vector<int> every_window_bits() {
    std::vector<int> all;
    for (int bits = 8; bits <= 15; ++bits) all.insert(all.end(), {bits, -bits, bits + 16});
    return all;
}

// Bytes that deflate cannot shorten.
Bytes noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Ends the test program when the work in its scope has not come back in
// time: a compression that never returns takes memory without bound, so
// waiting for the test timeout is no option.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit)
        : watcher([this, limit] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!done_changed.wait_for(lock, limit, [this] { return done; })) {
                  std::fprintf(stderr, "the work did not return within %d s\n", int(limit.count()));
                  std::abort();
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        done_changed.notify_one();
        watcher.join();
    }

private:
    std::mutex mutex;  // guards done
    std::condition_variable done_changed;
    bool done = false;
    std::thread watcher;  // last: it reads the members above
};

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

// A step whose output fills the buffer deflate is given must still return,
// whatever the size, framing and flush; short inputs have the shortest buffers.
TEST(Gzip, EveryStepReturnsForEverySizeAndFraming) {
    const Deadline deadline(std::chrono::seconds(60));
    std::vector<size_t> sizes;
    for (size_t size = 1; size <= 20; ++size) sizes.push_back(size);
    sizes.insert(sizes.end(), {1000, 70000});
    for (int window_bits : every_window_bits()) {
        for (size_t size : sizes) {
            SCOPED_TRACE("window bits " + std::to_string(window_bits) + ", " + std::to_string(size) + " bytes");
            const Bytes input = noise(size, static_cast<uint32_t>(size));
            Bytes unpacked;
            // One sync-flush step.
            ASSERT_TRUE(decompress_data(compressed(input, window_bits, SyncFlush), unpacked, window_bits, SyncFlush));
            EXPECT_EQ(unpacked, input);
            // A step that is not the last, then the last.
            CompressStream stream;
            ASSERT_EQ(stream.init(window_bits, 9), Z_OK);
            Bytes packed;
            ASSERT_TRUE(stream.step(binary_of(input), &packed, StepFirst));
            ASSERT_TRUE(stream.step(binary_of(input), &packed, StepLast));
            unpacked.clear();
            ASSERT_TRUE(decompress_data(packed, unpacked, window_bits, GzipNone));
            EXPECT_EQ(unpacked, joined({input, input}));
        }
    }
}

// Compression and decompression with the same window bits give back the
// input, for every value promised: zlib itself cannot deflate with 8, -8 and
// 24. The text is long enough for matches beyond 256 bytes back.
TEST(Gzip, EveryWindowSizeRoundTrips) {
    const Bytes input = sample_text();
    for (int window_bits : every_window_bits()) {
        Bytes packed;
        ASSERT_TRUE(compress_data(binary_of(input), &packed, 9, window_bits, GzipNone)) << window_bits;
        Bytes unpacked;
        EXPECT_TRUE(decompress_data(packed, unpacked, window_bits, GzipNone)) << window_bits;
        EXPECT_EQ(unpacked, input) << window_bits;
    }
}

// Gzip members one after another decompress whole, as gzip -d reads them,
// and zero bytes may end the data; with the window bits that detect the
// wrapper (32 + 8..15) each member may be a gzip member or a zlib stream.
// Any other bytes after the end of the data make it damaged, and so does a
// second stream in the plain zlib and raw framings.
struct TrailingCase {
    const char* label;
    int window_bits;
    Bytes input;
    bool ok;
    Bytes output;  // when ok
};

std::vector<TrailingCase> trailing_cases() {
    const Bytes hello = bytes_of("hello "), world = bytes_of("world");
    const Bytes gzip_hello = compressed(hello, 31), gzip_world = compressed(world, 31);
    const Bytes zeros(10, 0);
    std::vector<TrailingCase> cases = {
        {"two members", 31, joined({gzip_hello, gzip_world}), true, bytes_of("hello world")},
        {"three members", 31, joined({gzip_hello, gzip_world, gzip_hello}), true, bytes_of("hello worldhello ")},
        {"a member and zero bytes", 31, joined({gzip_hello, zeros}), true, hello},
        {"an empty member between", 31, joined({gzip_hello, compressed_with_zeros(31, {}, 0, {'!'}), gzip_world}), true,
         bytes_of("hello !world")},
        {"a member and junk", 31, joined({gzip_hello, bytes_of("junk")}), false, {}},
        {"a member and a cut member", 31, joined({gzip_hello, Bytes(gzip_world.begin(), gzip_world.end() - 3)}), false, {}},
        {"a member and the first byte of one", 31, joined({gzip_hello, {0x1F}}), false, {}},
        {"zero bytes before a member", 31, joined({gzip_hello, zeros, gzip_world}), false, {}},
        // gzip -d and zlib refuse it too; only Python's gzip module reads nothing.
        {"no member at all", 31, Bytes(), false, {}},
    };
    // Window bits 47 detect each member's wrapper: zlib streams follow one
    // another like gzip members, while 31 reads gzip members only.
    const Bytes zlib_hello = compressed(hello, 15), zlib_world = compressed(world, 15);
    const std::vector<TrailingCase> detected = {
        {"two zlib streams, detected", 47, joined({zlib_hello, zlib_world}), true, bytes_of("hello world")},
        {"a gzip member and a zlib stream, detected", 47, joined({gzip_hello, zlib_world}), true,
         bytes_of("hello world")},
        {"a zlib stream and zero bytes, detected", 47, joined({zlib_hello, zeros}), true, hello},
        {"a zlib stream and junk, detected", 47, joined({zlib_hello, bytes_of("junk")}), false, {}},
        {"a gzip member and a zlib stream", 31, joined({gzip_hello, zlib_world}), false, {}},
    };
    cases.insert(cases.end(), detected.begin(), detected.end());
    for (int window_bits : {15, -15}) {
        const Bytes stream = compressed(hello, window_bits);
        cases.push_back({"a stream and junk", window_bits, joined({stream, bytes_of("junk")}), false, {}});
        cases.push_back({"a stream and zero bytes", window_bits, joined({stream, zeros}), false, {}});
        cases.push_back({"two streams", window_bits, joined({stream, stream}), false, {}});
    }
    return cases;
}

TEST(Gzip, MembersDecompressWholeAndTrailingBytesAreAnError) {
    for (const TrailingCase& c : trailing_cases()) {
        SCOPED_TRACE(std::string(c.label) + ", window bits " + std::to_string(c.window_bits));
        Bytes output;
        GzipError error = GzipTooLarge;
        EXPECT_EQ(decompress_data(c.input, output, c.window_bits, GzipNone, &error), c.ok);
        EXPECT_EQ(error, c.ok ? GzipOk : GzipDamaged);
        if (c.ok) {
            EXPECT_EQ(output, c.output);
        }
    }
}

// Output beyond the limit is refused, in every framing and also when it is
// spread over gzip members each within it; nothing of it is appended.
TEST(Gzip, OutputBeyondTheLimitIsRefused) {
    const Bytes gzip_at_limit = compressed_with_zeros(31, {}, max_decompressed_size - 1, {'!'});
    const Bytes raw_above = compressed_with_zeros(-15, {}, max_decompressed_size, {'!'});
    const struct {
        const char* label;
        int window_bits;
        GzipFlags flags;
        Bytes input;
        bool ok;
    } cases[] = {
        {"gzip at the limit", 31, GzipNone, gzip_at_limit, true},
        {"gzip above, in two members", 31, GzipNone, joined({gzip_at_limit, compressed({'x'}, 31)}), false},
        {"zlib above", 15, GzipNone, compressed_with_zeros(15, {}, max_decompressed_size, {'!'}), false},
        {"raw above", -15, GzipNone, raw_above, false},
        {"raw above, sync flush", -15, SyncFlush, raw_above, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes output = bytes_of("kept");
        GzipError error = GzipDamaged;
        EXPECT_EQ(decompress_data(c.input, output, c.window_bits, c.flags, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(error, GzipOk);
            EXPECT_EQ(output.size(), 4 + max_decompressed_size);
            EXPECT_EQ(output.back(), '!');
        } else {
            EXPECT_EQ(error, GzipTooLarge);
            EXPECT_EQ(output, bytes_of("kept"));
        }
    }
}

// The sync-flush mode deflates with fixed Huffman codes: every step's first
// block has type 01, where zlib's default strategy takes dynamic codes (10)
// for text this skewed.
TEST(Gzip, SyncFlushStepsUseFixedCodes) {
    Bytes skewed(4000, 'a');
    for (size_t i = 0; i < skewed.size(); i += 7) skewed[i] = static_cast<uint8_t>('b' + i % 3);
    auto block_type = [](const Bytes& deflated) { return (deflated.at(0) >> 1) & 3; };
    Bytes plain;
    ASSERT_TRUE(compress_data(binary_of(skewed), &plain, 9, -15, GzipNone));
    ASSERT_EQ(block_type(plain), 2) << "the text must be one that dynamic codes shorten";

    CompressStream stream;
    stream.flags = SyncFlush;
    ASSERT_EQ(stream.init(-15, 9), Z_OK);
    for (int step = 0; step < 3; ++step) {
        // A sync flush ends on a byte boundary, so each step's output starts
        // with a block header.
        Bytes output;
        ASSERT_TRUE(stream.step(binary_of(skewed), &output, 0));
        EXPECT_EQ(block_type(output), 1) << "step " << step;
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

// gzip -d agrees on every gzip case: it succeeds (status 0) exactly where we
// do, with the same bytes; it warns about trailing junk with status 2.
TEST_F(GzipOutsideTest, GzipAgreesOnMembersAndTrailingBytes) {
    if (!has_tool("gzip")) GTEST_SKIP() << "gzip is not installed";
    for (const TrailingCase& c : trailing_cases()) {
        if (c.window_bits != 31) continue;
        SCOPED_TRACE(c.label);
        write_bytes(at("case.gz"), c.input);
        int status = -1;
        const std::string output = run("gzip -dc " + at("case.gz") + " 2>/dev/null", &status);
        EXPECT_EQ(status == 0, c.ok) << "status " << status;
        if (c.ok) {
            EXPECT_EQ(bytes_of(output), c.output);
        }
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
