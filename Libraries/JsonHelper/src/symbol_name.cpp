/*
 * Checks a key against the naming rules in a fixed order, so the first broken rule decides the
 * message.
 */
#include "json/symbol_name.h"

#include <cstring>

namespace VexoSrv {

ResultPair validate_symbol_name(const char* name, const std::string& path)
{
    // The name must not be null, as strlen reads it at once.
    const std::size_t length = std::strlen(name);
    if (length == 0)
        return validate_symbol_name_error_helper("Empty strings are not allowed as keys", path);
    // Single colons inside a name are allowed: "a:b" passes, "a::b" does not.
    if (std::strstr(name, "::") != nullptr)
        return validate_symbol_name_error_helper("Keys must not contain two consecutive colon characters", path);
    // Reading the last character relies on the empty name having been refused above.
    if (name[0] == ':' || name[length - 1] == ':')
        return validate_symbol_name_error_helper("Keys must not start or end with a colon character", path);
    if (std::strpbrk(name, "[]") != nullptr)
        return validate_symbol_name_error_helper("Keys must not contain opening or closing square brackets", path);
    return ResultPair();
}

ResultPair validate_symbol_name_error_helper(const std::string& message, const std::string& path)
{
    if (path.empty())
        return ResultPair(ErrorValue::SYNTAX, message + ".");
    return ResultPair(ErrorValue::SYNTAX, message + " (" + path + ").");
}

}  // namespace VexoSrv
