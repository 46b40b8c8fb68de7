#include "helper/result_stream.h"

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace VexoSrv {

namespace {

// The calling thread's last system error: GetLastError() in the Windows build,
// errno elsewhere. Read before anything else can allocate and change it.
long long last_system_error() {
#if defined(_WIN32)
    return static_cast<long long>(::GetLastError());
#else
    return errno;
#endif
}

ResultPair with_last_error(ErrorValue value, std::string text, long long error_number) {
    return ResultPair(value, text + ": " + std::to_string(error_number));
}

}  // namespace

LastErrorStream::operator ResultPair() const {
    const long long error_number = last_system_error();
    return with_last_error(value, stream.str(), error_number);
}

ResultPair last_error_result(ErrorValue value, std::ostringstream&& stream) {
    const long long error_number = last_system_error();
    const std::ostringstream taken = std::move(stream);
    return with_last_error(value, taken.str(), error_number);
}

}  // namespace VexoSrv
