#pragma once
// The one equality of the validator ("const", "enum", "uniqueItems"): objects
// are equal when they hold the same members, in whatever order; arrays
// element by element; everything else as the value's own ==, so values of
// different types stay different inside arrays and objects. Where a number is
// itself the value compared, it meets a number of another number type with
// the same value.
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
// The equality of values compared as a whole (an element of "uniqueItems"):
// same_json, and numbers of different number types meet by value there, as
// at the top of a "const"; inside arrays and objects types still differ.
bool same_compared(const Value& a, const Value& b);
// Equal under same_compared gives equal hashes.
uint32_t compared_hash(const Value& value);

}  // namespace VexoSrv::detail
