#pragma once
// Type coercion of host values in the manner of JavaScript's conversions,
// for the schema code's conversion feature, and the lossless type changes.
// Failures: none thrown; a value that cannot be converted is left as it was.

#include <string>

#include "VexoSrvExtTypes.h"

namespace VexoSrv {
class Value;

// Converts `value` in place to the type named "number" (Double), "boolean"
// (Bool), "string" (String) or "bigint64" (Int64); "bigint" converts nothing
// and only asks for a String. Returns whether the value now has that type;
// any other name gives false and leaves the value alone.
bool javascript_conversion(Value& value, const std::string& target);

// Changes the type only where nothing is lost: Map and Struct into each
// other, Int into Double, and Double into Int when the double is integral
// (and fits). Every other pair, Int64 included, leaves the value unchanged.
void convert_strict(Value& value, ValueType type);

}  // namespace VexoSrv
