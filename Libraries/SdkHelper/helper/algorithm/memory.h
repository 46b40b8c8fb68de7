#pragma once
// Bounds-checked copy and fill, byte comparison and a zero fill that the
// optimiser may not drop. Nothing throws; a false result means nothing was
// written (except the partial fill documented below).

#include <cstdint>

namespace VexoSrv {
namespace Algorithm {

struct MemoryDifference {
    uint64_t index = 0;      // first differing byte; 0 when equal
    int32_t difference = 0;  // a[index] - b[index] as unsigned bytes; 0 only when equal
};

// False without copying for null pointers, sizes beyond 2^63 - 1, a count
// larger than the destination and overlapping buffers (the whole destination
// counts). A source equal to the destination is accepted.
bool tavik_memcpy_s(void* dest, uint64_t dest_size, const void* src, uint64_t count);
// Fills min(dest_size, count) bytes with the low byte of `value`; true when
// count fitted. False without writing for a null destination or a size beyond
// 2^63 - 1.
bool tavik_memset_s(void* dest, uint64_t dest_size, int value, uint64_t count);
MemoryDifference compare_memory(const void* a, const void* b, uint64_t count);
// Always 0.
int secure_zero_memory(void* buffer, uint64_t length);

}  // namespace Algorithm
}  // namespace VexoSrv
