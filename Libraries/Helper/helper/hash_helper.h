#pragma once
// 32-bit, non-cryptographic hashes of bytes, integers, host values and host
// commands. Everything is built from two pieces, on unsigned 32-bit numbers
// that wrap:
//   P(bytes)     h = 534543, then h = h * 101 + byte for each byte;
//   C(seed, v)   seed ^ (v + 0x9E3779B9 + (seed << 6) + (seed >> 2));
// a 64-bit number enters as C(C(seed, high half), low half). The converters
// fold what they read into a running hash with hashlist; the schema library
// compares values by get_hash. Equal values hash equally; different values may
// collide.
// Thread safety: stateless; any thread. Failures: none, nothing throws.

#include <cstddef>
#include <cstdint>
#include <string>

#include "VexoSrvExtRecords.h"
#include "VexoSrvExtValue.h"

namespace VexoSrv {
namespace Hash {

// P over `length` bytes; a length of 0, or one that is negative as a signed
// number, gives 534543.
uint32_t plhash(const void* bytes, size_t length);
// P over the bytes before the terminating NUL; nullptr counts as empty.
uint32_t plhash(const char* text);

// C(C(0, 0), P(bytes)).
uint32_t get_hash(const void* bytes, size_t length);
// Every byte of the string, embedded NULs included.
uint32_t get_hash(const std::string& bytes);
uint32_t get_hash(int64_t value);
// By type: scalars, texts, bytes, times, records and, recursively, vectors,
// maps and structs. Map and struct members enter in iteration order, so the
// same members inserted in another order hash differently.
uint32_t get_hash(const Value& value);
// Results, options, read and write values and the paging's "maxEntries".
uint32_t get_hash(const Command& command);

void hashlist(uint32_t& seed, int32_t value);
// Combines P(text), up to its NUL.
void hashlist(uint32_t& seed, const char* text);
void hashlist64(uint32_t& seed, int64_t value);

}  // namespace Hash
}  // namespace VexoSrv
