// Fuzz target: decompression of any bytes in every framing, and compression
// round trips of the same bytes in one call and in two steps.
//
// Input: a framing byte (low 7 bits pick one of the 24 window bits values the
// header promises, the top bit the sync-flush mode), a level byte (modulo 10),
// a split byte (where the two-step compression divides the data), then the data.
// Decompression must report success and failure consistently and stay within
// its limit; compression must give back the data.
#include "helper/gzip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using VexoWebSrv::GzipFlags;
using Bytes = std::vector<uint8_t>;

void check(bool condition) {
    if (!condition) std::abort();
}

int window_bits_of(uint8_t selector) {
    const int index = (selector & 0x7F) % 24;
    const int bits = 8 + index % 8;
    switch (index / 8) {
    case 0: return bits;       // zlib wrapper
    case 1: return -bits;      // raw deflate
    default: return bits + 16;  // gzip wrapper
    }
}

// The data back, decompressed with the framing it was compressed with.
void check_decompresses_to(const Bytes& packed, const Bytes& data, int window_bits, GzipFlags flags) {
    Bytes unpacked;
    VexoWebSrv::GzipError error = VexoWebSrv::GzipDamaged;
    check(VexoWebSrv::decompress_data(packed, unpacked, window_bits, flags, &error));
    check(error == VexoWebSrv::GzipOk);
    check(unpacked == data);
}

void check_decompression(const Bytes& data, int window_bits, GzipFlags flags) {
    Bytes output = {'k'};
    VexoWebSrv::GzipError error = VexoWebSrv::GzipOk;
    const bool ok = VexoWebSrv::decompress_data(data, output, window_bits, flags, &error);
    check(ok == (error == VexoWebSrv::GzipOk));
    check(output.at(0) == 'k');
    check(output.size() - 1 <= VexoWebSrv::max_decompressed_size);
    if (error == VexoWebSrv::GzipTooLarge) check(output.size() == 1);
}

void check_round_trips(const Bytes& data, int window_bits, GzipFlags flags, int level, size_t split) {
    Bytes packed;
    check(VexoWebSrv::compress_data(VexoSrv::Binary(data.data(), data.size()), &packed, level, window_bits,
                                    flags));
    check_decompresses_to(packed, data, window_bits, flags);

    // Two steps, the first not the last; an empty step would end nothing.
    if (split == 0 || split >= data.size()) return;
    VexoWebSrv::CompressStream stream;
    stream.flags = flags;
    check(stream.init(window_bits, level) == Z_OK);
    packed.clear();
    check(stream.step(VexoSrv::Binary(data.data(), split), &packed, VexoWebSrv::StepFirst));
    // A receiver of sync-flush messages puts back the marker each one lost.
    if ((flags & VexoWebSrv::SyncFlush) != 0) packed.insert(packed.end(), {0x00, 0x00, 0xFF, 0xFF});
    check(stream.step(VexoSrv::Binary(data.data() + split, data.size() - split), &packed,
                      VexoWebSrv::StepLast));
    check_decompresses_to(packed, data, window_bits, flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 3) return 0;
    const int window_bits = window_bits_of(input[0]);
    const GzipFlags flags = (input[0] & 0x80) != 0 ? VexoWebSrv::SyncFlush : VexoWebSrv::GzipNone;
    const int level = input[1] % 10;
    const Bytes data(input + 3, input + size);
    const size_t split = data.size() * input[2] / 256;

    check_decompression(data, window_bits, flags);
    if (!data.empty()) check_round_trips(data, window_bits, flags, level, split);
    return 0;
}
