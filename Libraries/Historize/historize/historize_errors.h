#pragma once
// Error codes and exceptions of the historize store and the extension core.
// Failures inside the store travel as HistorizeException; the extension core
// turns them into command results, host errors or one logged store error.
// CancelRunException ends the current piece of work without an error.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace VexoChronovault {

// Extension error codes; the numbers are stored in command results and in
// the value table's extension_result column, so they never change.
enum ErrorValue : int32_t {
    SUCCESS = 0,
    PARAMETER = 1,
    EMPTY_SYMBOL = 2,
    INSERT_FAILED = 3,
    MISSING_READVALUE = 4,
    MISSING_WRITEVALUE = 5,
    INVALID_WRITEVALUE = 6,
    UPDATE_FAILED = 7,
    NOCHART_LOGGED = 8,
    NODATA_FOUND = 9,
    INVALID_CMD = 10,
    SYMBOL_NOT_FOUND = 11,
    DATABASE = 12,
    INSUFFICIENT_ACCESS = 13,
    NO_CONFIGDATA = 14,
    SYMBOL_NOT_MAPPED = 15,
    UNEXPECTED = 16,
    AUTH_FAILED = 17,
    INVALID_SYMBOL = 18,
    SOURCE_ERROR = 19,
    INVALID_START_END = 20,
    UNABLE_TO_OPTIMIZE = 21,
    MISSING_HISTORIZE_SYMBOL = 23,
    INVALID_SUBSYMBOL = 24,
};

// A failure with an extension error code and an optional detail text.
// what() gives the text, which is empty at most throw sites.
class HistorizeException : public std::exception {
public:
    HistorizeException(ErrorValue error_value, std::string text = {})
        : error(error_value), message(std::move(text)) {}

    ErrorValue error_value() const noexcept { return error; }
    const std::string& text() const noexcept { return message; }
    const char* what() const noexcept override { return message.c_str(); }

private:
    ErrorValue error;
    std::string message;
};

// Ends a store loop quietly; inside a request it ends the current command
// as a success.
class CancelRunException : public std::exception {
public:
    const char* what() const noexcept override { return "run cancelled"; }
};

} // namespace VexoChronovault
