#include "helper/algorithm/memory.h"

#include <cstdint>
#include <cstring>

namespace VexoSrv {
namespace Algorithm {

namespace {

constexpr uint64_t max_size = 9223372036854775807ULL;

}  // namespace

bool tavik_memcpy_s(void* dest, uint64_t dest_size, const void* src, uint64_t count) {
    if (dest == nullptr || src == nullptr) return false;
    if (count > max_size || dest_size > max_size || count > dest_size) return false;
    const auto d = reinterpret_cast<uintptr_t>(dest);
    const auto s = reinterpret_cast<uintptr_t>(src);
    if (s < d && d < s + count) return false;
    if (s > d && s < d + dest_size) return false;
    // A source equal to the destination already holds the bytes; memcpy on
    // identical buffers is undefined, so nothing is copied.
    if (s != d && count > 0) std::memcpy(dest, src, count);
    return true;
}

bool tavik_memset_s(void* dest, uint64_t dest_size, int value, uint64_t count) {
    if (dest == nullptr || dest_size > max_size) return false;
    std::memset(dest, value & 0xFF, count < dest_size ? count : dest_size);
    return count <= dest_size;
}

MemoryDifference compare_memory(const void* a, const void* b, uint64_t count) {
    const auto* left = static_cast<const unsigned char*>(a);
    const auto* right = static_cast<const unsigned char*>(b);
    for (uint64_t i = 0; i < count; ++i) {
        if (left[i] != right[i]) return {i, static_cast<int32_t>(left[i]) - static_cast<int32_t>(right[i])};
    }
    return {};
}

int secure_zero_memory(void* buffer, uint64_t length) {
    // Stores through a volatile pointer are observable, so the optimiser
    // cannot drop them as dead stores before the buffer is freed.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(buffer);
    for (uint64_t i = 0; i < length; ++i) p[i] = 0;
    return 0;
}

}  // namespace Algorithm
}  // namespace VexoSrv
