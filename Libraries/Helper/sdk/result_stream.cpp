#include "helper/result_stream.h"

#include <cerrno>

namespace VexoSrv {

namespace {

// errno is read before anything else can allocate and change it.
ResultPair with_last_error(ErrorValue value, std::string text, int error_number) {
    return ResultPair(value, text + ": " + std::to_string(error_number));
}

}  // namespace

LastErrorStream::operator ResultPair() const {
    const int error_number = errno;
    return with_last_error(value, stream.str(), error_number);
}

ResultPair last_error_result(ErrorValue value, std::ostringstream&& stream) {
    const int error_number = errno;
    const std::ostringstream taken = std::move(stream);
    return with_last_error(value, taken.str(), error_number);
}

}  // namespace VexoSrv
