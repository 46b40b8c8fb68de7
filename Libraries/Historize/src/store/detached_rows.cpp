#include "historize/detached_rows.h"

#include <sqlite3.h>

#include <algorithm>

#include "helper/database.h"
#include "historize/historize_errors.h"
#include "statement.h"

namespace VexoChronovault {

namespace {

const std::string detached_prefix = "::deleted::";
// Every detached name sorts from the prefix up to this one, the prefix with
// its last character raised: one range of the index on symboldata's names.
const std::string detached_prefix_end = "::deleted:;";

// The rows a deletion of everything found: those with ids up to these.
struct DeletedUpTo {
    int64_t record_id = 0;
    int64_t value_id = 0;
    bool empty() const { return record_id == 0 && value_id == 0; }
};

// Where the file keeps them, from the detachment until the slice that finds
// none left: one state variable each.
const char* const deleted_records_up_to = "deleted_records_up_to";
const char* const deleted_values_up_to = "deleted_values_up_to";

DeletedUpTo noted_up_to(Database& db)
{
    DeletedUpTo up_to;
    up_to.record_id = lookup<int64_t>(db, "SELECT value FROM state_variables WHERE name = ?;", deleted_records_up_to);
    up_to.value_id = lookup<int64_t>(db, "SELECT value FROM state_variables WHERE name = ?;", deleted_values_up_to);
    return up_to;
}

// A later deletion of everything found every row an earlier one did: its
// ids replace the earlier ones.
void note_up_to(Database& db, const DeletedUpTo& up_to)
{
    const char* const note = "INSERT OR REPLACE INTO state_variables (name, value) VALUES (?, ?);";
    write_or_throw(db, note, deleted_records_up_to, up_to.record_id);
    write_or_throw(db, note, deleted_values_up_to, up_to.value_id);
}

void forget_up_to(Database& db)
{
    write_or_throw(db, "DELETE FROM state_variables WHERE name IN (?, ?);", deleted_records_up_to,
                   deleted_values_up_to);
}

// How many rows the statement, bound with `key` and `limit`, yields: at most
// `limit`, each read from an index.
int64_t count_rows(Database& db, const char* sql, int64_t key, int64_t limit)
{
    Query query(db, sql);
    if (query.last_result() != 0)
        throw HistorizeException(DATABASE);
    query << key << limit;
    int64_t rows = 0;
    while (query.Next())
        ++rows;
    if (query.last_result() != SQLITE_DONE)
        throw HistorizeException(DATABASE);
    return rows;
}

// The row id of the first detached series; 0 when there is none.
int64_t first_detached_series(Database& db)
{
    return lookup<int64_t>(db, "SELECT rowid FROM symboldata WHERE symbol >= ? AND symbol < ? LIMIT 1;",
                           detached_prefix, detached_prefix_end);
}

// Deletes at most `rows` of the series' oldest records with their value
// trees, and the series' row once it holds none; the records deleted and
// whether the row went.
struct SeriesStep {
    int64_t records = 0;
    bool dropped = false;
};

SeriesStep delete_oldest_of_series(Database& db, int64_t series, int64_t rows)
{
    SeriesStep step;
    // Counted up to one past the slice: whether the series holds more.
    const int64_t found = count_rows(db, "SELECT id FROM record WHERE symbolid = ? LIMIT ?;", series, rows + 1);
    step.records = std::min(found, rows);
    if (step.records > 0) {
        // The same records each time, by the ring's order: nothing else
        // writes between the statements of a slice.
        write_or_throw(db,
                       "DELETE FROM value WHERE root_valueid IN (SELECT valueid FROM record WHERE symbolid = ?1 "
                       "ORDER BY updated ASC, id ASC LIMIT ?2);",
                       series, step.records);
        write_or_throw(db,
                       "DELETE FROM value WHERE id IN (SELECT valueid FROM record WHERE symbolid = ?1 "
                       "ORDER BY updated ASC, id ASC LIMIT ?2);",
                       series, step.records);
        write_or_throw(db,
                       "DELETE FROM record WHERE id IN (SELECT id FROM record WHERE symbolid = ?1 "
                       "ORDER BY updated ASC, id ASC LIMIT ?2);",
                       series, step.records);
        // What the series holds, should a crash come before its last slice.
        write_or_throw(db, "UPDATE symboldata SET count = count - ? WHERE rowid = ?;", step.records, series);
    }
    if (found <= rows) {
        write_or_throw(db, "DELETE FROM symboldata WHERE rowid = ?;", series);
        step.dropped = true;
    }
    return step;
}

// Deletes at most `rows` of the records up to the noted id with their value
// trees, then, with budget left, value rows up to the noted id that no such
// record held; the work done.
int64_t delete_rows_up_to(Database& db, const DeletedUpTo& up_to, int64_t rows)
{
    const int64_t records = count_rows(db, "SELECT id FROM record WHERE id <= ? LIMIT ?;", up_to.record_id, rows);
    if (records > 0) {
        write_or_throw(db,
                       "DELETE FROM value WHERE root_valueid IN (SELECT valueid FROM record WHERE id <= ?1 "
                       "ORDER BY id LIMIT ?2);",
                       up_to.record_id, records);
        write_or_throw(db,
                       "DELETE FROM value WHERE id IN (SELECT valueid FROM record WHERE id <= ?1 ORDER BY id "
                       "LIMIT ?2);",
                       up_to.record_id, records);
        write_or_throw(db, "DELETE FROM record WHERE id IN (SELECT id FROM record WHERE id <= ?1 ORDER BY id LIMIT ?2);",
                       up_to.record_id, records);
    }
    const int64_t left = rows - records;
    if (left <= 0) {
        return records;
    }
    const int64_t values = count_rows(db, "SELECT id FROM value WHERE id <= ? LIMIT ?;", up_to.value_id, left);
    if (values > 0) {
        write_or_throw(db, "DELETE FROM value WHERE id IN (SELECT id FROM value WHERE id <= ?1 ORDER BY id LIMIT ?2);",
                       up_to.value_id, values);
    }
    return records + values;
}

bool rows_left_up_to(Database& db, const DeletedUpTo& up_to)
{
    return lookup<int64_t>(db, "SELECT 1 FROM record WHERE id <= ? LIMIT 1;", up_to.record_id) != 0 ||
           lookup<int64_t>(db, "SELECT 1 FROM value WHERE id <= ? LIMIT 1;", up_to.value_id) != 0;
}

} // namespace

std::string detached_name(const std::string& symbol)
{
    return detached_prefix + symbol;
}

bool is_detached_name(const std::string& name)
{
    return name.compare(0, detached_prefix.size(), detached_prefix) == 0;
}

void detach_all_rows(Database& db)
{
    in_savepoint(db, "detach_all", [&] {
        DeletedUpTo up_to;
        up_to.record_id = lookup<int64_t>(db, "SELECT MAX(id) FROM record;");
        up_to.value_id = lookup<int64_t>(db, "SELECT MAX(id) FROM value;");
        if (!up_to.empty()) {
            note_up_to(db, up_to);
        }
        write_or_throw(db, "DELETE FROM structure;");
        write_or_throw(db, "UPDATE symboldata SET symbol = ?1 || symbol WHERE substr(symbol, 1, length(?1)) <> ?1;",
                       detached_prefix);
    });
}

bool detached_rows_left(Database& db)
{
    return first_detached_series(db) != 0 || !noted_up_to(db).empty();
}

SliceOutcome delete_detached_slice(Database& db, int64_t budget)
{
    SliceOutcome outcome;
    in_savepoint(db, "delete_slice", [&] {
        const DeletedUpTo up_to = noted_up_to(db);
        int64_t left = budget;
        int64_t series = 0;
        while (left > 0 && (series = first_detached_series(db)) != 0) {
            const SeriesStep step = delete_oldest_of_series(db, series, left);
            const int64_t work = step.records + (step.dropped ? 1 : 0);
            left -= work;
            outcome.work += work;
        }
        if (left > 0 && series == 0 && !up_to.empty()) {
            outcome.work += delete_rows_up_to(db, up_to, left);
        }
        // Read and forgotten within the slice's savepoint: a deletion of
        // everything noted later waits for the writers' turn this slice has.
        const bool rows_up_to = !up_to.empty() && rows_left_up_to(db, up_to);
        if (!up_to.empty() && !rows_up_to) {
            forget_up_to(db);
        }
        outcome.more = first_detached_series(db) != 0 || rows_up_to;
    });
    return outcome;
}

} // namespace VexoChronovault
