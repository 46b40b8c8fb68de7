#pragma once
// 16-byte UUIDs in the GUID layout: three integers and eight bytes. Filled
// from bytes, the record's memory is those bytes, so the integers read them in
// the machine's (little-endian) order; `swap` reverses the integers' bytes
// first, so that the text shows the input bytes in their given order.
// Thread safety: stateless; any thread.
// Failures: uuid_from_bytes throws std::runtime_error "not enough bytes to
// construct a UUID" for fewer than 16 bytes; guid_from_string reports a
// malformed text by an empty result.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VexoSrv {
namespace Algorithm {

struct TavikUUID {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};
static_assert(sizeof(TavikUUID) == 16, "a UUID is its 16 bytes");

// The first 16 bytes; later ones are ignored.
TavikUUID uuid_from_bytes(const std::vector<uint8_t>& bytes, bool swap);
// Upper-case: 01234567-89AB-CDEF-0123-456789ABCDEF, in braces when asked.
std::string uuid_to_string(const TavikUUID& uuid, bool braces);
// Digits of either case; the opening and the closing brace are each optional
// when braces are allowed, refused when not.
std::optional<TavikUUID> guid_from_string(const std::string& text, bool braces_allowed);

}  // namespace Algorithm
}  // namespace VexoSrv
