#pragma once
// One-shot statements of the store: prepare, bind in order, run once, finalize.

#include <cstdint>
#include <string>

#include "helper/query.h"
#include "historize/historize_errors.h"

namespace VexoChronovault {

// A NULL parameter.
struct Null {};

inline void bind_one(Query& query, Null) { query.add_null(); }

template <typename T>
void bind_one(Query& query, const T& value)
{
    query << value;
}

template <typename... Args>
void bind_all(Query& query, const Args&... args)
{
    (bind_one(query, args), ...);
}

// The first column of the first row; 0 when no row comes back. A statement
// that did not prepare throws HistorizeException(DATABASE): its 0 would be
// taken for an answer.
template <typename T, typename... Args>
T lookup(Database& db, const char* sql, const Args&... args)
{
    Query query(db, sql);
    T result = 0;
    if (query.last_result() != 0)
        throw HistorizeException(DATABASE);
    bind_all(query, args...);
    if (query.Next())
        query >> result;
    return result;
}

template <typename... Args>
int32_t lookup_int(Database& db, const char* sql, const Args&... args)
{
    return lookup<int32_t>(db, sql, args...);
}

// Runs a write; a failed statement, or one that did not prepare, throws
// HistorizeException(DATABASE).
template <typename... Args>
void write_or_throw(Database& db, const char* sql, const Args&... args)
{
    Query query(db, sql);
    if (query.last_result() != 0)
        throw HistorizeException(DATABASE);
    bind_all(query, args...);
    if (!query.Exec(ExecMode::Reset))
        throw HistorizeException(DATABASE);
}

} // namespace VexoChronovault
