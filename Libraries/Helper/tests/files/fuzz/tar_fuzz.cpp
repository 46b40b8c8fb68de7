// Fuzz target: any bytes handed to TarFile::load must neither crash nor read
// outside them, and every entry must lie within the bytes given.
#include "helper/tar_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    uint64_t total = 0;
    for (const VexoSrv::File::File& file : VexoSrv::File::TarFile::load(bytes)) {
        if (file.info.size != static_cast<int64_t>(file.data.size())) std::abort();
        total += VexoSrv::File::TarHeader::block_size + file.data.size();
    }
    if (total > size) std::abort();
    return 0;
}
