#pragma once
// Helpers shared by the trend-line and diagnostics sources.

#include <cstdint>
#include <limits>

#include "VexoSrvExtData.h"
#include "helper/query.h"

namespace VexoChronovault::detail {

// Prepares the text, binds the arguments in order, steps once and reads
// column 0; Result{} when no row comes back (SQLite's NULL reads as 0 too).
template <typename Result, typename... Binds>
Result query_single_row(Database& db, const char* sql, const Binds&... binds)
{
    Query query(db, sql);
    if constexpr (sizeof...(binds) > 0)
        (query << ... << binds);
    Result result{};
    if (query.Next())
        query >> result;
    return result;
}

// The Timestamp of a record time in milliseconds. Times beyond the range of
// nanoseconds in 64 bits saturate instead of wrapping.
inline VexoSrv::Timestamp timestamp_from_ms(int64_t ms)
{
    int64_t ns = 0;
    if (__builtin_mul_overflow(ms, int64_t{1000000}, &ns))
        ns = ms < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return VexoSrv::Timestamp(ns);
}

} // namespace VexoChronovault::detail
