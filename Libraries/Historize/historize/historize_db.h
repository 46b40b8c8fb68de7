#pragma once
// The historize database of one domain: where it lies, its tables and
// indexes, the schema version row, and emptying it. Every function works on
// the connection it is given and holds no state of its own.
//
// Failures: a failed schema statement logs its message key and throws
// HistorizeException(DATABASE); the text of the failed statement is also
// reported on standard output by Database::execute.
// Thread safety: runs at initialisation before the connection is shared,
// except empty_db_tables, which runs inside a store loop's tick.

#include <cstdint>
#include <string>

#include "VexoSrvExtData.h"

class Database;

namespace VexoChronovault {

// "historize/" + domain + ".historize.db", or ":memory:" when the
// configuration's inMemory is set and true.
std::string historize_database_path(const VexoSrv::Context& context, const VexoSrv::Value& config);

// Opens the connection read-write on historize_database_path, creating the
// "historize" directory for a file database. A failed opening logs
// "MSG_DATABASE_OPEN" and throws DATABASE.
void open_database(Database& db, const VexoSrv::Context& context, const VexoSrv::Value& config);
// Applies the configuration's `mode` (0 to 5; others change nothing). A failed
// PRAGMA logs "MSG_DATABASE_OPEN" and throws DATABASE. Returns 0.
int set_sqlite_mode(Database& db, const VexoSrv::Context& context, const VexoSrv::Value& config);

// Creates the five tables, in order; the first failure throws.
void initialize_queries(Database& db, const VexoSrv::Context& context);
void create_structure_table(Database& db, VexoSrv::Context context);
void create_record_table(Database& db, VexoSrv::Context context);
void create_value_table(Database& db, VexoSrv::Context context);
void create_symboldata_table(Database& db, VexoSrv::Context context);
void create_state_variables_table(Database& db, VexoSrv::Context context);

// Drops the legacy indexes, creates the current ones and writes the version
// row (kept when it exists).
void drop_and_create_indexes(Database& db, const VexoSrv::Context& context);
// The legacy index drops; true when the last one failed.
bool drop_indexes(Database& db);
void create_index_record_symbolid_filter_updated(Database& db, VexoSrv::Context context);
void create_index_record_symboldata_filter(Database& db, VexoSrv::Context context);
void create_index_record_count(Database& db, VexoSrv::Context context);
void create_index_record_updated_key(Database& db, VexoSrv::Context context);
void create_index_record_oldest_valueid(Database& db, VexoSrv::Context context);
void create_index_symbolid_archive_updated(Database& db, VexoSrv::Context context);
void create_index_value_parent_id(Database& db, VexoSrv::Context context);
void create_index_record_value_id(Database& db, VexoSrv::Context context);
void create_index_structure_path_archived(Database& db, VexoSrv::Context context);
void create_index_value_id_parent_id(Database& db, VexoSrv::Context context);
void create_index_value_structure(Database& db, VexoSrv::Context context);
// Per-tick lookups by symbol name (symboldata count and id, a symbol's root
// structure row) would otherwise scan their whole table.
void create_index_symboldata_symbol_archived(Database& db, VexoSrv::Context context);
void create_index_structure_symbol_archived(Database& db, VexoSrv::Context context);
// Trend-line requests: a symbol's newest archive, and the count and rows of
// one aggregation level in a window, as index range scans.
void create_index_record_symbolid_updated_archived(Database& db, VexoSrv::Context context);
void create_index_record_symbolid_archived_filter_updated(Database& db, VexoSrv::Context context);
void update_version_number(Database& db, VexoSrv::Context context, uint64_t version);

// Deletes every row of record, structure, value and symboldata; a failed
// DELETE FROM record throws DATABASE. True when the last DELETE failed.
bool empty_db_tables(Database& db);

} // namespace VexoChronovault
