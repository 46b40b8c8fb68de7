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
#include <vector>

#include "VexoSrvExtData.h"

class Database;

namespace VexoChronovault {

// "historize/" + domain + ".historize.db", or ":memory:" when the
// configuration's inMemory is set and true.
std::string historize_database_path(const VexoSrv::Context& context, const VexoSrv::Value& config);

// Opens the connection read-write on historize_database_path, creating the
// "historize" directory for a file database. A failed opening logs
// "MSG_DATABASE_OPEN" with the file, SQLite's message and its code, and
// throws DATABASE.
void open_database(Database& db, const VexoSrv::Context& context, const VexoSrv::Value& config);
// Applies the configuration's `mode` (0 to 5; others change nothing). A failed
// PRAGMA logs "MSG_DATABASE_OPEN" and throws DATABASE. Returns 0.
int set_sqlite_mode(Database& db, const VexoSrv::Context& context, const VexoSrv::Value& config);

// Tries a change of the file and rolls it back: a read-only file, a folder
// that refuses the journal or an I/O error logs "MSG_DATABASE_OPEN" (the
// file, SQLite's message and code) and throws DATABASE; a full disk is
// logged the same way but lets the start go on.
void check_writable(Database& db, const VexoSrv::Context& context);

// SQLite's page cache of the main connection, in KiB. The default 2 MB
// spills while a tick writes the rows of many symbols into a grown file;
// this holds the hot pages of the record indexes of a large installation.
inline constexpr int64_t main_page_cache_kib = 64 * 1024;
// Sets the connection's page cache to `kib` KiB. A failed PRAGMA logs
// "MSG_DATABASE_OPEN" and throws DATABASE.
void set_page_cache(Database& db, const VexoSrv::Context& context, int64_t kib);

// Creates the five tables, in order; the first failure throws.
void initialize_queries(Database& db, const VexoSrv::Context& context);
void create_structure_table(Database& db, VexoSrv::Context context);
void create_record_table(Database& db, VexoSrv::Context context);
void create_value_table(Database& db, VexoSrv::Context context);
void create_symboldata_table(Database& db, VexoSrv::Context context);
void create_state_variables_table(Database& db, VexoSrv::Context context);

// Drops the legacy and retired indexes, creates the current ones and writes
// the version row (kept when it exists). Tables and columns never change, so
// a file stays readable by every version: each creates what it misses.
void drop_and_create_indexes(Database& db, const VexoSrv::Context& context);
// The legacy and retired index drops; true when the last one failed.
bool drop_indexes(Database& db);
// Names of the current indexes, in creation order.
std::vector<std::string> current_index_names();
void update_version_number(Database& db, VexoSrv::Context context, uint64_t version);

// Deletes every row of record, structure, value and symboldata; a failed
// DELETE FROM record throws DATABASE. True when the last DELETE failed.
bool empty_db_tables(Database& db);

} // namespace VexoChronovault
