/*
 * Gives builds outside Windows fopen_s and gmtime_s on top of fopen and gmtime_r, reporting
 * failure in the returned code, 0 meaning success.
 */
#include "helper/linux_s.h"

#include <cerrno>

#ifndef _WIN32

int fopen_s(FILE** out, const char* path, const char* mode) {
    if (out == nullptr) return EINVAL;
    *out = nullptr;
    if (path == nullptr || mode == nullptr) return EINVAL;
    *out = std::fopen(path, mode);
    return *out != nullptr ? 0 : errno;
}

int gmtime_s(struct tm* out, const time_t* time) {
    if (out == nullptr || time == nullptr) return 1;
    return ::gmtime_r(time, out) != nullptr ? 0 : 1;
}
#endif
