#include "helper/gzip.h"

#include "helper/algorithm/memory.h"

#include <algorithm>
#include <limits>

namespace VexoWebSrv {

namespace {

// zlib counts input and output space in 32 bits: longer inputs are refused
// rather than cut to their low 32 bits.
constexpr uint64_t max_input = std::numeric_limits<uInt>::max();
// Compression output is collected in buffers of at most this size.
constexpr uLong max_output_buffer = uLong(1) << 20;
// Decompression works in pieces of this size, whatever the ratio.
constexpr size_t inflate_buffer_size = 65535;
// The empty stored block that ends every sync flush.
const uint8_t sync_marker[4] = {0x00, 0x00, 0xFF, 0xFF};

void give_input(z_stream& stream, const uint8_t* data, uint64_t size) {
    stream.next_in = const_cast<Bytef*>(data);  // zlib only reads it
    stream.avail_in = static_cast<uInt>(size);
}

void append_produced(std::vector<uint8_t>& output, const std::vector<uint8_t>& buffer,
                     const z_stream& stream) {
    output.insert(output.end(), buffer.begin(), buffer.end() - stream.avail_out);
}

// Deflates all of `input` with `flush`, appending the output. Returns zlib's
// last result: Z_OK once the flush is complete, Z_STREAM_END once a finish is
// complete, anything else for a failure (Z_BUF_ERROR: no progress possible).
int deflate_all(z_stream& stream, VexoSrv::Binary input, int flush, std::vector<uint8_t>& output) {
    give_input(stream, input.data(), input.size());
    // zlib's bound leaves out what a flush adds. A buffer that deflate fills
    // is doubled for the next call: a flush that ends exactly at the end of
    // the buffer is done again, and a buffer no longer than that flush would
    // be filled by it forever.
    uLong size = std::min(deflateBound(&stream, input.size()), max_output_buffer);
    std::vector<uint8_t> buffer;
    for (;;) {
        buffer.resize(size);
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int result = deflate(&stream, flush);
        append_produced(output, buffer, stream);
        if (result != Z_OK) return result;
        // Room left over after the flush means zlib has nothing more pending.
        if (stream.avail_in == 0 && stream.avail_out != 0) return result;
        if (stream.avail_out == 0) size = std::min(2 * size, max_output_buffer);
    }
}

bool ends_with_sync_marker(const std::vector<uint8_t>& output, size_t start) {
    return output.size() - start >= sizeof sync_marker &&
           std::equal(output.end() - sizeof sync_marker, output.end(), sync_marker);
}

bool is_inflate_error(int result) {
    return result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
           result == Z_STREAM_ERROR;
}

// zlib deflates with no window of 256 bytes: it writes 512 into a zlib header
// and refuses raw and gzip streams. Both sides use 512 bytes instead.
int working_window_bits(int window_bits) {
    switch (window_bits) {
    case 8: return 9;
    case -8: return -9;
    case 24: return 25;
    default: return window_bits;
    }
}

// Gzip framing (and zlib's automatic detection above it): members may follow
// one another.
bool has_members(int window_bits) { return window_bits > 15; }

bool all_zero(const z_stream& stream) {
    return std::all_of(stream.next_in, stream.next_in + stream.avail_in, [](Bytef b) { return b == 0; });
}

bool fail(GzipError reason, GzipError* error) {
    if (error != nullptr) *error = reason;
    return false;
}

// Ends an inflate stream when the decompression leaves, whichever way.
struct InflateEnd {
    z_stream& stream;
    ~InflateEnd() { inflateEnd(&stream); }
};

}  // namespace

CompressStream::~CompressStream() {
    if (initialised) deflateEnd(&stream);
}

int CompressStream::init(int window_bits, GzipCompression level) {
    if (initialised) deflateEnd(&stream);
    VexoSrv::Algorithm::tavik_memset_s(&stream, sizeof stream, 0, sizeof stream);
    const int strategy = (flags & SyncFlush) != 0 ? Z_FIXED : Z_DEFAULT_STRATEGY;
    const int result =
        deflateInit2(&stream, level, Z_DEFLATED, working_window_bits(window_bits), 9, strategy);
    initialised = result == Z_OK;
    return result;
}

bool CompressStream::step(VexoSrv::Binary input, std::vector<uint8_t>* output, int step_flags) {
    if (input.size() == 0) return true;
    if (!initialised || output == nullptr || input.data() == nullptr || input.size() > max_input)
        return false;
    const size_t start = output->size();
    bool ok;
    if ((flags & SyncFlush) != 0) {
        ok = deflate_all(stream, input, Z_SYNC_FLUSH, *output) == Z_OK;
        // Only the marker this step produced; the bytes before `start` are the caller's.
        if (ok && ends_with_sync_marker(*output, start)) output->resize(output->size() - sizeof sync_marker);
    } else if ((step_flags & StepLast) != 0) {
        ok = deflate_all(stream, input, Z_FINISH, *output) == Z_STREAM_END;
    } else {
        ok = deflate_all(stream, input, Z_FULL_FLUSH, *output) == Z_OK;
    }
    if (!ok) output->resize(start);
    return ok;
}

bool compress_data(VexoSrv::Binary input, std::vector<uint8_t>* output, GzipCompression level,
                   int window_bits, GzipFlags flags) {
    CompressStream stream;
    stream.flags = flags;
    if (stream.init(window_bits, level) != Z_OK) return false;
    return stream.step(input, output, StepFirst | StepLast);
}

bool decompress_data(const std::vector<uint8_t>& input, std::vector<uint8_t>& output,
                     int window_bits, GzipFlags flags, GzipError* error) {
    if (error != nullptr) *error = GzipOk;
    if (input.size() > max_input) return fail(GzipBadArguments, error);
    z_stream stream{};
    if (inflateInit2(&stream, working_window_bits(window_bits)) != Z_OK)
        return fail(GzipBadArguments, error);
    InflateEnd end{stream};

    give_input(stream, input.data(), input.size());
    const size_t start = output.size();
    std::vector<uint8_t> buffer(inflate_buffer_size);
    int result;
    for (;;) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_SYNC_FLUSH);
        if (is_inflate_error(result)) break;
        append_produced(output, buffer, stream);
        if (output.size() - start > max_decompressed_size) {
            output.resize(start);
            return fail(GzipTooLarge, error);
        }
        if (result == Z_STREAM_END) {
            // Another member follows unless only zero bytes are left, as
            // gzip -d reads them; anything else fails in the member's header.
            if (!has_members(window_bits) || all_zero(stream)) break;
            inflateReset(&stream);
        } else if (result != Z_OK || stream.avail_out != 0) {
            break;
        }
    }

    const bool rest_read = stream.avail_in == 0 || (result == Z_STREAM_END && has_members(window_bits));
    const bool ok = (flags & SyncFlush) != 0 ? !is_inflate_error(result) && rest_read
                                             : result == Z_STREAM_END && rest_read;
    return ok || fail(GzipDamaged, error);
}

}  // namespace VexoWebSrv
