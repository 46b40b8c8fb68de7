/*
 * Carries an error value together with a message of its own; the value is turned into text only
 * when one of the error text getters is called.
 */
#include "helper/exceptions.h"

#include <utility>

namespace VexoSrv {

TavikSrvException::TavikSrvException(ResultPair result)
    : error(result.value()), message(result.text()) {}

TavikSrvException::TavikSrvException(ErrorValue error, std::string text)
    : error(error), message(std::move(text)) {}

// The pointer belongs to message and lives no longer than this exception.
const char* TavikSrvException::what() const noexcept { return message.c_str(); }

std::string TavikSrvException::get_error_text() const { return get_error_string(error).str(); }

std::string TavikSrvException::get_error_text_pretty(ErrorMessageDetails details) const {
    return get_error_string_pretty(error, details);
}

}  // namespace VexoSrv
