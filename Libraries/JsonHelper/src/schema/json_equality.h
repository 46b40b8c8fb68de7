#pragma once
// The one equality of the validator ("const", "enum", "uniqueItems"): objects
// are equal when they hold the same members, in whatever order; arrays
// element by element; everything else as the value's own ==, so values of
// different types stay different.
//
// Thread safety: stateless. Failures: nothing throws but allocation.

#include <cstdint>

#include "VexoSrvExtValue.h"

namespace VexoSrv::detail {

bool same_json(const Value& a, const Value& b);
// Whether two numbers have the same value whatever their number types
// (integer, 64-bit integer, real); false when either is no number.
bool same_number(const Value& a, const Value& b);
// Equal under same_json gives equal hashes; member order does not enter.
uint32_t json_hash(const Value& value);

}  // namespace VexoSrv::detail
