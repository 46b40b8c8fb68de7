#pragma once
// One-statement lookups and updates of the symboldata, structure and record
// tables. Each prepares its own statement on the connection it is given, runs
// it once and finalizes it; none opens a transaction.
//
// Lookups that mean a symbol's root structure row match root rows only
// (parentid IS NULL), so a member named like a symbol is never touched.
// Failures: lookups give 0 when no row comes back and throw
// HistorizeException(DATABASE) when their statement does not prepare (a
// failed step throws InvalidArgumentException); writes throw
// HistorizeException(DATABASE) when their statement fails; a failed bind
// throws InvalidArgumentException.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "historize/series_row.h"

class Database;

namespace VexoChronovault {

SeriesRow query_current_series(Database& db, const std::string& symbol);

int32_t query_symboldata_id_by_symbol(Database& db, const std::string& symbol);
int32_t query_symboldata_archive(Database& db, const std::string& symbol);
int32_t query_symboldata_count(Database& db, const std::string& symbol, uint64_t archive);
int32_t query_structure_archive_version(Database& db, const std::string& symbol);
int32_t query_structure_symbol_type(Database& db, const std::string& symbol);
int32_t query_record_archive_version(Database& db, int32_t symbol_id);
int32_t query_record_count_by_symbol(Database& db, int32_t symbol_id, uint64_t archive);
// Every record of the series, raw values and aggregates: what its ring holds.
int32_t query_series_record_count(Database& db, int32_t symbol_id, uint64_t archive);

// Adds the row of (symbol, archive) unless it exists: one row per archive.
void query_symboldata_add_entry(Database& db, int32_t count, const std::string& symbol, uint64_t archive);
void query_symboldata_update_count(Database& db, int32_t count, const std::string& symbol, uint64_t archive);
// Closes the symbol's current series (its newest archive): its symboldata
// row keeps the number of its raw records, and an empty row of the next
// archive takes the new ones. Returns the next archive. Failures throw
// HistorizeException(DATABASE).
uint64_t close_archive_open_next(Database& db, const std::string& symbol);
// Every symbol name of symboldata, one per row (a symbol with several
// archives comes once per archive).
std::vector<std::string> query_symboldata_symbols(Database& db);
// The name and archive of the symboldata row `symbol_id`, which every record
// of that series carries; nothing when the row is gone (its rows removed or
// deleted). A rename changes the name, never the row.
struct SymboldataRow {
    std::string symbol;
    int32_t archive = 0;
};
std::optional<SymboldataRow> query_symboldata_row(Database& db, int32_t symbol_id);
// Whether symboldata has a row of the symbol and archive.
bool query_symboldata_has_row(Database& db, const std::string& symbol, int32_t archive);
// The value id of the symbol's newest raw record whose value row exists; 0 without one.
int64_t query_newest_raw_valueid(Database& db, int32_t symbol_id);
// What flag_newest_raw_values did with each symbol it was given.
struct FlagOutcome {
    // Flag set; durable once the caller's transaction commits.
    std::vector<std::string> flagged;
    // Could not be flagged; nothing of theirs changed.
    std::vector<std::string> refused;
    // SQLite rolled the caller's transaction back by itself (a full disk, an
    // I/O error): the symbols flagged in it, the one that failed and those
    // not tried after it. `flagged` is then empty.
    std::vector<std::string> lost;
};

// Sets `flag` on the newest raw value of each symbol (a symbol without one
// is passed over), each under a savepoint of its own, inside the caller's
// transaction when one is open: a symbol that fails leaves none of its
// changes and keeps no other from its flag. Once SQLite has rolled the
// caller's transaction back nothing more is tried, since a savepoint would
// begin a transaction of its own. The statements are prepared once for all
// symbols.
FlagOutcome flag_newest_raw_values(Database& db, const std::vector<std::string>& symbols, int32_t flag);
// Sets the flag of a value row; false when the statement failed.
bool query_value_set_flag(Database& db, int64_t value_id, int32_t flag);
void query_symboldata_rename_symbol(Database& db, const std::string& old_symbol, const std::string& new_symbol);
void query_symboldata_delete_symbolid(Database& db, uint64_t symbol_id);
void query_structure_rename_symbol(Database& db, const std::string& old_symbol, const std::string& new_symbol);
void query_structure_update_type(Database& db, int32_t type, const std::string& symbol, uint64_t archive);
void query_structure_delete_entry(Database& db, const std::string& symbol, uint64_t archive);
void query_record_delete_symbol(Database& db, int32_t symbol_id);

// Writes one node of a symbol's type tree: a new row, or with `update` the
// type of the node's existing row. A root node (no parent id) has a NULL
// parentid and path. Returns the id of the node's row (0 when an update found
// no row), which is the parent id of the node's children.
int64_t query_structure_entry(Database& db, const std::string& symbol, int32_t type, uint64_t archive,
                              std::optional<int32_t> parent_id, const std::string& path, bool update);

} // namespace VexoChronovault
