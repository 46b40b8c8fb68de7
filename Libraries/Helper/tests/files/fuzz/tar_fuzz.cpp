// Fuzz target: any bytes handed to TarFile::load must neither crash nor read
// outside them, and every entry must lie within the bytes given. The bytes are
// loaded as they are and once more with the checksum of every 512-byte block
// made to match, so that mutated headers get past the checksum test.
#include "helper/tar_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

using VexoSrv::File::TarHeader;

void check_load(const std::vector<uint8_t>& bytes) {
    uint64_t total = 0;
    for (const VexoSrv::File::File& file : VexoSrv::File::TarFile::load(bytes)) {
        if (file.info.size != static_cast<int64_t>(file.data.size())) std::abort();
        total += TarHeader::block_size + file.data.size();
    }
    if (total > bytes.size()) std::abort();
}

// Writes the unsigned sum of each block but the end blocks, its checksum
// field taken as spaces, into that field as GNU tar does: 6 octal digits, a
// zero byte, a space.
std::vector<uint8_t> with_matching_checksums(std::vector<uint8_t> bytes) {
    for (size_t block = 0; block + TarHeader::block_size <= bytes.size(); block += TarHeader::block_size) {
        if (VexoSrv::File::TarFile::end_of_archive(bytes.data() + block)) continue;
        uint8_t* field = bytes.data() + block + 148;
        std::fill(field, field + 8, ' ');
        const unsigned sum =
            std::accumulate(bytes.begin() + block, bytes.begin() + block + TarHeader::block_size, 0u);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%06o", sum);
        std::copy(digits, digits + 7, field);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    check_load(bytes);
    check_load(with_matching_checksums(bytes));
    return 0;
}
