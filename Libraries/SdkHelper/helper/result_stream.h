#pragma once
// An error value and the text written after it, turned into a ResultPair:
//   return ResultStream(ErrorValue::FILESYSTEM) << "Unable to move " << path;
// and the same with the last system error number appended.
// Failures: none. Thread safety: one stream belongs to one thread.

#include <sstream>
#include <string>
#include <utility>

#include "VexoSrvExtTypes.h"
#include "helper/error_names.h"

namespace VexoSrv {

class ResultStream {
public:
    explicit ResultStream(ErrorValue value) : error(value) {}

    template <typename T>
    ResultStream& operator<<(const T& item) {
        text << item;
        return *this;
    }

    // Value types are written by their display name ("Int64"), not their number.
    ResultStream& operator<<(ValueType type) {
        text << Algorithm::value_type_to_string(type);
        return *this;
    }

    ErrorValue value() const { return error; }
    std::string str() const { return text.str(); }

    operator ResultPair() const { return ResultPair(error, text.str()); }

private:
    ErrorValue error;
    std::ostringstream text;
};

// An error value and a text to which the calling thread's last system error
// number (errno; GetLastError() in the Windows build) is appended when it becomes a ResultPair: "<text>: <errno>".
struct LastErrorStream {
    ErrorValue value;
    std::ostringstream stream;

    operator ResultPair() const;
};

// Takes the stream over; the result's text is the stream's text, ": " and the
// last system error number of the calling thread.
ResultPair last_error_result(ErrorValue value, std::ostringstream&& stream);

}  // namespace VexoSrv
