#pragma once
// Whether a text may serve as the member (key) name of a symbol value: it must
// not be empty, contain "::", start or end with ':' or contain '[' or ']'.
// Failures: SYNTAX with the reason and, when given, the path of the object
// that holds the name. Thread safety: stateless.

#include <string>

#include "VexoSrvExtTypes.h"

namespace VexoSrv {

ResultPair validate_symbol_name(const char* name, const std::string& path);

// SYNTAX with message + " (" + path + ")." or, without a path, message + ".".
ResultPair validate_symbol_name_error_helper(const std::string& message, const std::string& path);

}  // namespace VexoSrv
