#pragma once
// Names and texts of the host's error values, value types, listener kinds and
// log severities, and the coarse error categories.
// Failures: none; numbers outside the tables give the documented fallbacks
// ("ERROR", the decimal number, "null"/"Null", "", "II", Error, 5 or 258).
// Thread safety: stateless.

#include <cstdint>
#include <string>

#include "VexoSrvExtTypes.h"

namespace VexoSrv {

// Option of get_error_string_pretty.
enum class ErrorMessageDetails : int32_t {
    Plain = 0,
    WithName = 1,  // appends " (TAVIK_E_<name>)"
};

// The constant name ("DATABASE" for 267); "ERROR" for a number without one.
String get_error_string(ErrorValue value);
// The human text ("Database error"); the decimal number when there is none.
std::string get_error_string_pretty(ErrorValue value, ErrorMessageDetails details);
// The human text, followed by " [Path: '<path>']" when the path is not empty.
std::string get_error_string_with_path(ErrorValue value, const std::string& path);
// "bool", "date-time", ...; "null" for numbers that are no type.
const char* get_type_string(ValueType type);
std::string listener_type_to_string(ListenerType type);
// "DD", "VV", "II", "WW", "EE", "CC"; "II" for any other number.
std::string severity_to_code(Severity severity);
// Exact, case-sensitive; any other text gives Error.
Severity severity_from_code(const char* code);
uint32_t error_value_to_category(ErrorValue value);
ErrorValue category_to_error_value(uint32_t category);

namespace Algorithm {
// "Bool", "DateTime", ...; "Null" for numbers that are no type.
const char* value_type_to_string(ValueType type);
}  // namespace Algorithm

}  // namespace VexoSrv
