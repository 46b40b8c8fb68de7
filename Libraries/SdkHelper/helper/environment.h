#pragma once
// Process environment variables, read and written under one process-wide
// mutex so that a value is copied out before another caller of these
// functions can replace it. Changes made by other code (plain setenv,
// putenv) are not serialised against them.
// Failures: reported by the result; nothing throws except allocation.
// Thread safety: callable from any thread.

#include <string>

namespace VexoSrv {

// The variable's value; the empty text when it is unset or empty.
std::string get_environment_variable(const std::string& name);
// Without `overwrite` an existing variable (even an empty one) is left as it
// is and the result is true. False when the variable cannot be set, e.g. for
// an empty name or one holding '='.
bool set_environment_variable(const std::string& name, const std::string& value, bool overwrite);

}  // namespace VexoSrv
