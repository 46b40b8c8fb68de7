#pragma once
// The general exception of the helper libraries: a host error value and a
// message, turned back into a host result where it is caught. The filter code
// throws it for parse and evaluation failures.
// Thread safety: immutable after construction; any thread may read it.
// Failures: nothing here throws except allocation.

#include <exception>
#include <string>

#include "VexoSrvExtTypes.h"
#include "helper/error_names.h"

namespace VexoSrv {

class TavikSrvException : public std::exception {
public:
    explicit TavikSrvException(ResultPair result);
    TavikSrvException(ErrorValue error, std::string text);

    // The message; the error's name is get_error_text().
    const char* what() const noexcept override;
    ErrorValue get() const { return error; }
    // The host's name of the error value ("PAGING"); the message plays no part.
    std::string get_error_text() const;
    std::string get_error_text_pretty(ErrorMessageDetails details) const;
    ResultPair get_result() const { return ResultPair(error, message); }

private:
    ErrorValue error;
    std::string message;
};

}  // namespace VexoSrv
