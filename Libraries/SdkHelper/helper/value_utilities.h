#pragma once
// Smaller host value utilities: type compatibility, order and subset
// comparison, IPv4 text order, the "$ref" targets of a schema held as a
// value, the special JSON number texts and the retyping of a tree to Any.
// Failures: nothing throws of its own. Thread safety: stateless.

#include <set>
#include <string>
#include <vector>

#include "VexoSrvExtTypes.h"

namespace VexoSrv {

class Value;

// Results of compare_values and compare_ipv4.
constexpr unsigned compare_less = 0;
constexpr unsigned compare_equal = 1;
constexpr unsigned compare_greater = 2;
constexpr unsigned compare_unordered = 3;

// Equal types, or both Map or Struct.
bool types_compatible(ValueType a, ValueType b);
// Bools, Ints, Int64s and Doubles of one type by size (Doubles equal within
// compare_double); Null before any other type; every other pair, two Nulls
// and two Strings included, is unordered.
unsigned compare_values(const Value& a, const Value& b);
// Every element (by index) and member (by name) of `part` is in `whole` and
// matches there; an Int part is converted to the whole's type first; other
// values must be equal.
bool matches_subset(const Value& part, const Value& whole);
// Compares the four decimal numbers of two dotted texts as signed numbers.
// Numbers that cannot be read stay 0, as does everything after the first
// unreadable one; numbers beyond the 32-bit range count as its nearer end.
unsigned compare_ipv4(const char* a, const char* b);
// Adds to `refs` the percent-decoded rest of every "$ref" text that starts
// with one of `prefixes` (the first that matches is removed), searching
// members at any depth and the lists "allOf", "oneOf" and "anyOf".
void collect_refs(const Value& schema, const std::vector<std::string>& prefixes, std::set<std::string>& refs);
// A Double copied, or read from "NaN", "Infinity" and "-Infinity"; Null otherwise.
Value double_from_json_value(const Value& value);
// Every leaf converted to its text and retyped to Any; containers keep their
// shape (see the host's treatment of Any in VexoSrvExtValue.h).
void make_any(Value& value);

}  // namespace VexoSrv
