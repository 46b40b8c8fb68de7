#pragma once
// Statements of the store: one-shot ones (prepare, bind in order, run once,
// finalize) and the reading of prepared ones that are reused.

#include <cstdint>
#include <optional>
#include <string>

#include "helper/database.h"
#include "helper/query.h"
#include "historize/historize_errors.h"

namespace VexoChronovault {

// The symboldata row of a symbol's newest archive, for a one-shot look-up and
// for a loop's prepared statement alike.
inline constexpr const char* SELECT_SYMBOLDATA_ID =
    "SELECT rowid FROM symboldata WHERE symbol = ? ORDER BY archived DESC LIMIT 1;";
// That row's id and archive together (SeriesRow).
inline constexpr const char* SELECT_CURRENT_SERIES =
    "SELECT rowid, archived FROM symboldata WHERE symbol = ? ORDER BY archived DESC LIMIT 1;";
// A symboldata row of (symbol, count, archive), unless the archive has one:
// the table has no unique key, and a second row of one archive would leave
// the requests' join unable to tell which series a record belongs to.
inline constexpr const char* INSERT_SYMBOLDATA_ROW =
    "INSERT INTO symboldata (symbol, count, archived) SELECT ?1, ?2, ?3 WHERE NOT EXISTS (SELECT 1 FROM symboldata "
    "WHERE symbol = ?1 AND archived = ?3);";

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

// Runs `work` under the named savepoint: every change it makes stays, or,
// when it throws, none does and the exception goes on. Inside a transaction
// the changes join it; outside one they are committed as one.
template <typename Work>
void in_savepoint(Database& db, const std::string& name, Work work)
{
    if (db.execute("SAVEPOINT " + name + ";"))
        throw HistorizeException(DATABASE);
    try {
        work();
        if (db.execute("RELEASE " + name + ";"))
            throw HistorizeException(DATABASE);
    } catch (...) {
        db.execute("ROLLBACK TO " + name + ";");
        db.execute("RELEASE " + name + ";");
        throw;
    }
}

} // namespace VexoChronovault

// Steps a statement whose parameters are bound and calls `row` for each row
// while it returns true. The statement is reset either way, also when a step
// or `row` throws, so it is ready for the next binding.
template <typename Row>
void read_rows(Query& statement, Row row)
{
    try {
        while (statement.Next() && row()) {
        }
    } catch (...) {
        statement.Reset();
        throw;
    }
    statement.Reset();
}

// The first column of the first row of a statement whose parameters are
// bound, or nothing when no row comes back; reset as read_rows resets.
template <typename T>
std::optional<T> first_row(Query& statement)
{
    std::optional<T> result;
    read_rows(statement, [&] {
        T column{};
        statement >> column;
        result = column;
        return false;
    });
    return result;
}

// As first_row, with `none` when no row comes back.
template <typename T>
T single_row(Query& statement, T none)
{
    return first_row<T>(statement).value_or(none);
}

