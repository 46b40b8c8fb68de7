#pragma once
// Type coercion of host values in the manner of JavaScript's conversions,
// for the schema code's conversion feature.
// Failures: none thrown; a value that cannot be converted is left as it was.

#include <string>

namespace VexoSrv {
class Value;

// Converts `value` in place to the type named "number" (Double), "boolean"
// (Bool), "string" (String) or "bigint64" (Int64); "bigint" converts nothing
// and only asks for a String. Returns whether the value now has that type;
// any other name gives false and leaves the value alone.
bool javascript_conversion(Value& value, const std::string& target);

}  // namespace VexoSrv
