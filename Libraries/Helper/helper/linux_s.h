#pragma once
// POSIX stand-ins for two checked C library functions that the Windows C
// library provides, so that shared code can call them on both platforms.
// Thread safety: as fopen and gmtime_r. Failures: reported by the result.

#include <cstdio>
#include <ctime>

#ifndef _WIN32
// Opens `path` with fopen; *out receives the stream (null on failure).
// 0 on success, else errno (EINVAL for a null argument).
int fopen_s(FILE** out, const char* path, const char* mode);
// gmtime_r into *out; 0 on success, 1 on failure or a null argument.
int gmtime_s(struct tm* out, const time_t* time);
#endif
