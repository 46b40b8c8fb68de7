/*
 * Backs a byte view either with memory that the container allocates and frees itself or with a
 * buffer that stays the caller's, so that code can fill both through one interface.
 */
#include "helper/binary_container.h"

#include <cstring>

namespace VexoSrv {
namespace File {

IBinaryContainer::~IBinaryContainer() = default;

void BinaryManaged::allocate(uint64_t size) {
    deallocate();
    if (size == 0) return;
    owned.reset(new uint8_t[size]);
    bytes = Binary(owned.get(), size);
}

void BinaryManaged::set_data(const uint8_t* data, uint64_t length) {
    deallocate();
    if (data == nullptr || length == 0) return;
    allocate(length);
    std::memcpy(owned.get(), data, length);
}

void BinaryManaged::deallocate() {
    // The view is cleared before its memory goes, so it never points to freed bytes.
    bytes = Binary();
    owned.reset();
}

void BinaryUnmanaged::set_data(const uint8_t* data, uint64_t length) { bytes = Binary(data, length); }

void BinaryUnmanaged::set_data(Binary binary) { bytes = binary; }

}  // namespace File
}  // namespace VexoSrv
