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

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VexoSrvExtData.h"
#include "helper/file_lock.h"

class Database;

namespace VexoChronovault {

// "historize/" + domain + ".historize.db", or ":memory:" when the
// configuration's inMemory is set and true.
std::string historize_database_path(const VexoSrv::Context& context, const VexoSrv::Value& config);

// Takes the lock that lets one process at a time write the database file of
// the configuration: an OS lock on historize_database_path + ".lock", taken
// before the file is opened and meant to be held until it is closed. Waits
// up to `wait` while another process holds it (one still shutting down). An
// in-memory database needs none: the lock comes back empty. When the lock is
// not taken, logs Error "MSG_DATABASE_OPEN" naming the file and throws
// DATABASE; nothing but the "historize" directory has been written then.
VexoSrv::File::FileLock lock_database_file(const VexoSrv::Context& context, const VexoSrv::Value& config,
                                           std::chrono::milliseconds wait);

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

// Marks a finished backup copy at `copy_path` with the domain whose database
// it copies, so that each of several extensions sharing a working directory
// prunes only its own backups. Call while no one else uses the copy. False
// when the mark could not be written.
bool mark_backup_source(const std::string& copy_path, const std::string& domain);
// The domain a backup copy is marked with; nothing when the file carries no
// mark (copied before copies were marked) or is no readable database.
std::optional<std::string> read_backup_source(const std::string& copy_path);

// Deletes every row of record, structure, value and symboldata; a failed
// DELETE FROM record throws DATABASE. True when the last DELETE failed.
bool empty_db_tables(Database& db);

} // namespace VexoChronovault
