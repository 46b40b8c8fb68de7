/*
 * Reads and changes the symboldata, structure, record and value tables, mostly through one-shot
 * statements run by lookup_int and write_or_throw. The path through the tables starts at a
 * symbol's name: symboldata gives a rowid per archive, records carry that rowid as symbolid, and
 * their valueid leads to the value row. The highest archived number is the current archive.
 * Lookups built on lookup_int return 0 both for a missing row and for a stored 0, so archive 0
 * alone does not prove that a symbol exists.
 */
#include "historize/store_queries.h"

#include <utility>

#include "statement.h"
#include "structure_statements.h"

namespace VexoChronovault {

// Member rows of a type tree carry their member name in `symbol`; statements
// that mean a symbol's own row therefore also ask for parentid IS NULL.

SeriesRow query_current_series(Database& db, const std::string& symbol)
{
    // Id and archive come from one row of one statement, so they cannot belong to different
    // archives. Without a row the result keeps the defaults of SeriesRow.
    Query select(db, SELECT_CURRENT_SERIES);
    if (select.last_result() != 0) {
        throw HistorizeException(DATABASE);
    }
    select << symbol;
    SeriesRow series;
    if (select.Next()) {
        select >> series.symbol_id >> series.archive;
    }
    return series;
}

int32_t query_symboldata_id_by_symbol(Database& db, const std::string& symbol)
{
    return lookup_int(db, SELECT_SYMBOLDATA_ID, symbol);
}

int32_t query_symboldata_archive(Database& db, const std::string& symbol)
{
    return lookup_int(db, "SELECT archived FROM symboldata WHERE symbol = ? ORDER BY archived DESC LIMIT 1", symbol);
}

int32_t query_symboldata_count(Database& db, const std::string& symbol, uint64_t archive)
{
    return lookup_int(db, "SELECT count FROM symboldata WHERE symbol = ? AND archived = ?", symbol, archive);
}

int32_t query_structure_archive_version(Database& db, const std::string& symbol)
{
    return lookup_int(db,
                      "SELECT archived FROM structure WHERE symbol = ? AND parentid IS NULL ORDER BY archived DESC "
                      "LIMIT 1",
                      symbol);
}

int32_t query_structure_symbol_type(Database& db, const std::string& symbol)
{
    return lookup_int(
        db, "SELECT type FROM structure WHERE symbol = ? AND parentid IS NULL ORDER BY archived DESC LIMIT 1", symbol);
}

// Ordered by time of update, not by archive number: the result is the archive of the latest
// updated record, and 0 for a series without records.
int32_t query_record_archive_version(Database& db, int32_t symbol_id)
{
    return lookup_int(db, "SELECT archived FROM record WHERE symbolid = ? ORDER BY updated DESC LIMIT 1", symbol_id);
}

// Counts only records with filter 0. query_series_record_count counts the records of an archive
// whatever their filter, so the two can differ for the same series.
int32_t query_record_count_by_symbol(Database& db, int32_t symbol_id, uint64_t archive)
{
    return lookup_int(db,
                      "SELECT COUNT(*) FROM record WHERE record.symbolid = ? AND filter = ? AND record.archived = ? ;",
                      symbol_id, int32_t{0}, archive);
}

int32_t query_series_record_count(Database& db, int32_t symbol_id, uint64_t archive)
{
    return lookup_int(db, "SELECT COUNT(*) FROM record WHERE symbolid = ? AND archived = ?;", symbol_id, archive);
}

void query_symboldata_add_entry(Database& db, int32_t count, const std::string& symbol, uint64_t archive)
{
    // The values are bound in the order of ?1, ?2, ?3, which is symbol, count, archive and not
    // this function's own parameter order. An archive that already has its row keeps it, with its
    // old count.
    write_or_throw(db, INSERT_SYMBOLDATA_ROW, symbol, count, archive);
}

void query_symboldata_update_count(Database& db, int32_t count, const std::string& symbol, uint64_t archive)
{
    write_or_throw(db, "UPDATE symboldata SET count = ? WHERE symbol = ? AND archived = ?;", count, symbol, archive);
}

uint64_t close_archive_open_next(Database& db, const std::string& symbol)
{
    // The newest symboldata row closes, not the archive of the newest record:
    // for a later series with no record yet (renamed again at once) that is
    // 0, which would zero the first series' count and hand back archive 1,
    // already there, as the new one.
    const SeriesRow current = query_current_series(db, symbol);
    // With current archive 2 holding 40 records of filter 0, row 2 gets count 40, a row for
    // archive 3 is added with count 0, and 3 is returned.
    const auto archive = static_cast<uint64_t>(current.archive);
    query_symboldata_update_count(db, query_record_count_by_symbol(db, current.symbol_id, archive), symbol, archive);
    query_symboldata_add_entry(db, 0, symbol, archive + 1);
    return archive + 1;
}

std::vector<std::string> query_symboldata_symbols(Database& db)
{
    Query select(db, "SELECT symbol FROM symboldata");
    std::vector<std::string> symbols;
    while (select.Next()) {
        std::string symbol;
        select >> symbol;
        symbols.push_back(symbol);
    }
    return symbols;
}

std::optional<SymboldataRow> query_symboldata_row(Database& db, int32_t symbol_id)
{
    Query select(db, "SELECT symbol, archived FROM symboldata WHERE rowid = ?");
    // Checked before stepping, because a statement that did not prepare would otherwise look like
    // an id without a row.
    if (select.last_result() != 0) {
        throw HistorizeException(DATABASE);
    }
    select << symbol_id;
    if (!select.Next()) {
        return std::nullopt;
    }
    SymboldataRow row;
    select >> row.symbol >> row.archive;
    return row;
}

// Selects the constant 1 rather than a column, so a row of archive 0 or with count 0 is still told
// apart from no row.
bool query_symboldata_has_row(Database& db, const std::string& symbol, int32_t archive)
{
    return lookup_int(db, "SELECT 1 FROM symboldata WHERE symbol = ? AND archived = ?;", symbol, archive) == 1;
}

namespace {

// The condition on value.id turns the LEFT JOIN into an inner one: a record whose value row is
// gone is passed over and the next older one is taken.
const char* const SELECT_NEWEST_RAW_VALUEID =
    "SELECT record.valueid FROM record LEFT JOIN value WHERE value.id = record.valueid AND "
    "record.symbolid = ? AND record.filter = ? ORDER BY record.updated DESC LIMIT 1;";
const char* const UPDATE_VALUE_FLAG = "UPDATE value SET flag = ? WHERE id = ?;";

// The first column of the next row of a prepared statement, which is reset
// for its next use; 0 without a row.
template <typename T, typename... Args>
T lookup_prepared(Query& query, const Args&... args)
{
    bind_all(query, args...);
    T result = 0;
    try {
        if (query.Next())
            query >> result;
    } catch (...) {
        query.Reset();
        throw;
    }
    query.Reset();
    return result;
}

} // namespace

int64_t query_newest_raw_valueid(Database& db, int32_t symbol_id)
{
    return lookup<int64_t>(db, SELECT_NEWEST_RAW_VALUEID, symbol_id, int32_t{0});
}

// Flags the newest filter 0 value of each symbol under a savepoint of its own, so one symbol's
// failure does not undo the others. The six statements are prepared once and reused for the whole
// list.
FlagOutcome flag_newest_raw_values(Database& db, const std::vector<std::string>& symbols, int32_t flag)
{
    Query symbol_id(db, SELECT_SYMBOLDATA_ID);
    Query newest(db, SELECT_NEWEST_RAW_VALUEID);
    Query update(db, UPDATE_VALUE_FLAG);
    Query savepoint(db, "SAVEPOINT flag_symbol");
    Query release(db, "RELEASE flag_symbol");
    Query undo(db, "ROLLBACK TO flag_symbol");
    // Read before the first savepoint, since outside a transaction SAVEPOINT opens one itself and
    // the answer would then say nothing about the caller.
    const bool in_caller_transaction = db.in_transaction();
    FlagOutcome outcome;
    for (auto symbol = symbols.begin(); symbol != symbols.end(); ++symbol) {
        if (!savepoint.Exec()) {
            outcome.refused.push_back(*symbol);
            continue;
        }
        bool flagged = false;
        // An exception leaves flagged false, so it takes the same way out as an update that fails.
        try {
            const int64_t value_id =
                lookup_prepared<int64_t>(newest, lookup_prepared<int32_t>(symbol_id, *symbol), int32_t{0});
            if (value_id == 0) {
                // Nothing to flag is no failure: the symbol needs no undo and appears in none of
                // the outcome's lists.
                flagged = true;
            } else {
                update << flag << value_id;
                flagged = update.Exec();
                if (flagged) {
                    outcome.flagged.push_back(*symbol);
                }
            }
        } catch (const DatabaseException&) {
        } catch (const HistorizeException&) {
        }
        if (!flagged) {
            update.Reset();
            // Some SQLite errors roll back the whole transaction, and the earlier flags go with
            // it. If A was flagged, B refused and C ends the transaction, then of A, B, C, D the
            // lost ones are A, C and D, while B stays refused. The loop stops here, as later
            // symbols would be written outside the caller's transaction.
            if (in_caller_transaction && !db.in_transaction()) {
                outcome.lost = std::move(outcome.flagged);
                // A moved-from vector has no specified content, so it is emptied explicitly.
                outcome.flagged.clear();
                outcome.lost.insert(outcome.lost.end(), symbol, symbols.end());
                return outcome;
            }
            // A symbol that failed leaves nothing half written (a trigger may
            // have changed rows before it refused).
            undo.Exec();
            outcome.refused.push_back(*symbol);
        }
        // Needed after an undo too: ROLLBACK TO keeps the savepoint open, and the next symbol's
        // would nest inside it.
        release.Exec();
    }
    return outcome;
}

// Reports a failed update through its result, where the writers below throw HistorizeException.
bool query_value_set_flag(Database& db, int64_t value_id, int32_t flag)
{
    Query update(db, "UPDATE value SET flag = ? WHERE id = ?;");
    update << flag << value_id;
    return update.Exec();
}

// The WHERE clause matches the whole name, so REPLACE swaps all of it: renaming "a" leaves "ab"
// alone. The rows of all the symbol's archives are renamed.
void query_symboldata_rename_symbol(Database& db, const std::string& old_symbol, const std::string& new_symbol)
{
    write_or_throw(db, "UPDATE symboldata SET symbol = REPLACE(symbol, ?, ?) WHERE symbol = ?;", old_symbol,
                   new_symbol, old_symbol);
}

// Once the newest row is gone, query_symboldata_id_by_symbol finds the next older archive, which
// is how remove_symbol_from_db walks through them.
void query_symboldata_delete_symbolid(Database& db, uint64_t symbol_id)
{
    write_or_throw(db, "DELETE FROM symboldata WHERE rowid = ?;", symbol_id);
}

void query_structure_rename_symbol(Database& db, const std::string& old_symbol, const std::string& new_symbol)
{
    write_or_throw(db, "UPDATE structure SET symbol = REPLACE(symbol, ?, ?) WHERE symbol = ? AND parentid IS NULL;",
                   old_symbol, new_symbol, old_symbol);
}

void query_structure_update_type(Database& db, int32_t type, const std::string& symbol, uint64_t archive)
{
    write_or_throw(db, "UPDATE structure SET type = ? WHERE symbol = ? AND archived = ? AND parentid IS NULL;", type,
                   symbol, archive);
}

void query_structure_delete_entry(Database& db, const std::string& symbol, uint64_t archive)
{
    write_or_throw(db, "DELETE FROM structure WHERE symbol = ? AND archived = ? AND parentid IS NULL;", symbol,
                   archive);
}

// Value rows are found through the records' valueid, so delete_symbol_from_value_db has to run
// before this.
void query_record_delete_symbol(Database& db, int32_t symbol_id)
{
    write_or_throw(db, "DELETE FROM record WHERE symbolid = ?;", symbol_id);
}

int64_t query_structure_entry(Database& db, const std::string& symbol, int32_t type, uint64_t archive,
                              std::optional<int32_t> parent_id, const std::string& path, bool update)
{
    // This set lives for one call and prepares its statements anew; write_structure shares one set
    // across a tree instead.
    StructureStatements statements(db);
    return statements.entry(symbol, type, archive, parent_id, path, update);
}

} // namespace VexoChronovault
