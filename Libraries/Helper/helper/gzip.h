#pragma once
// Compression on top of zlib: a deflate stream that compresses a buffer in one
// or more steps and appends the output to a byte vector, a one-call
// compression and a one-call decompression. The window bits choose the
// framing as zlib defines them: 8..15 zlib wrapper, -8..-15 raw deflate,
// 24..31 gzip wrapper. zlib cannot deflate with a 256-byte window, so the
// window sizes 8, -8 and 24 work with 512 bytes (9, -9 and 25) on both sides:
// what is compressed with them decompresses with them.
//
// Decompression refuses output beyond max_decompressed_size: a small input
// can inflate to any size. Gzip data may hold several members one after
// another, which decompress whole, and end in zero bytes. With the window
// bits that detect the wrapper (32 + 8..15) each member's wrapper is
// detected on its own, so zlib streams may follow one another too; in the
// zlib and raw framings the data is one stream. Any other bytes after the
// end of the data make it damaged.
//
// The sync-flush mode produces an unterminated raw stream for message-wise
// compression: each step ends with a sync flush whose trailing empty stored
// block (00 00 FF FF) is cut off; the receiver puts it back before inflating.
//
// Thread safety: no shared state; a CompressStream must be used by one thread
// at a time.
// Failures: bool results (zlib's code from init); output is appended only by
// a successful step, while a failed decompression keeps what it produced,
// except one refused for its size, which appends nothing.
// zlib counts in 32 bits: a step's input and a decompression's input of 4 GiB
// or more are refused.

#include "VexoSrvExtTypes.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace VexoWebSrv {

// zlib's compression level, 0 to 9.
using GzipCompression = int;

enum GzipFlags : int {
    GzipNone = 0,
    // Sync-flush compression with fixed Huffman codes; a decompression counts
    // as successful when it consumed all input.
    SyncFlush = 4,
};

// The step flags of CompressStream::step.
enum StepFlags : int { StepFirst = 1, StepLast = 2 };

struct CompressStream {
    CompressStream() = default;
    // Ends the deflate stream when it was set up; calling deflateEnd on
    // `stream` before is harmless.
    ~CompressStream();
    CompressStream(const CompressStream&) = delete;
    CompressStream& operator=(const CompressStream&) = delete;

    // zlib's result of deflateInit2 (Z_OK = 0); `initialised` is set on Z_OK.
    // Set `flags` first.
    int init(int window_bits, GzipCompression level);
    // Compresses `input` and appends the output. Without SyncFlush a step with
    // StepLast finishes the stream, others end with a full flush. An empty
    // input gives true at once.
    bool step(VexoSrv::Binary input, std::vector<uint8_t>* output, int step_flags);

    bool initialised = false;
    z_stream stream{};
    GzipFlags flags = GzipNone;
};

// Output beyond this many bytes (100 MiB, the cap of the text-file readers) is
// refused by a decompression.
constexpr uint64_t max_decompressed_size = 104857600;

// Why a decompression failed.
enum GzipError : int {
    GzipOk = 0,
    // Window bits zlib refuses, or an input of 4 GiB or more.
    GzipBadArguments = 1,
    // Not data of the framing, cut short, a wrong check value, or bytes after
    // the end that are no gzip member.
    GzipDamaged = 2,
    // The output would exceed max_decompressed_size.
    GzipTooLarge = 3,
};

// One stream with `flags`, one step that is both first and last.
bool compress_data(VexoSrv::Binary input, std::vector<uint8_t>* output, GzipCompression level,
                   int window_bits, GzipFlags flags);
// Appends the inflated bytes. True when the stream ended with no byte after
// it but further gzip members or zero bytes, or with SyncFlush when all input
// was consumed without an error. `error`, when given, receives the reason.
bool decompress_data(const std::vector<uint8_t>& input, std::vector<uint8_t>& output,
                     int window_bits, GzipFlags flags, GzipError* error = nullptr);

}  // namespace VexoWebSrv
