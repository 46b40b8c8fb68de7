#include "historize/historize_db.h"

#include <sqlite3.h>

#include <vector>

#include "helper/database.h"
#include "helper/file_helper.h"
#include "helper/query.h"
#include "historize/historize_errors.h"
#include "statement.h"
#include "store_log.h"

namespace VexoChronovault {

namespace {

struct SchemaStatement {
    const char* name;
    const char* sql;
};

// The value column is declared BLOB so that it has no affinity and keeps what
// was bound: a text such as "007" is not turned into the number 7. Files made
// with the former declaration (NONE, numeric affinity) keep working as they are.
const SchemaStatement STRUCTURE_TABLE{
    "structure",
    "CREATE TABLE IF NOT EXISTS structure (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, symbol CHAR(255) NOT "
    "NULL, type INTEGER, parentid INTEGER, path CHAR(255), archived INTEGER NOT NULL)"};
const SchemaStatement RECORD_TABLE{
    "record",
    "CREATE TABLE IF NOT EXISTS record (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, valueid INTEGER, symbolid "
    "INTEGER NOT NULL, updated INTEGER NOT NULL, filter INTEGER NOT NULL, archived INTEGER NOT NULL)"};
const SchemaStatement VALUE_TABLE{
    "value",
    "CREATE TABLE IF NOT EXISTS value (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, value BLOB, parentid "
    "INTEGER, structureid INTEGER, result INTEGER, extension_result INTEGER, root_valueid INTEGER, flag INTEGER, "
    "result_text CHAR(255), extension_result_text CHAR(255))"};
const SchemaStatement SYMBOLDATA_TABLE{
    "symboldata",
    "CREATE TABLE IF NOT EXISTS symboldata (symbol CHAR(255) NOT NULL, count INTEGER NOT NULL, archived INTEGER "
    "NOT NULL)"};
const SchemaStatement STATE_VARIABLES_TABLE{
    "state_variables",
    "CREATE TABLE IF NOT EXISTS state_variables (name CHAR(255) UNIQUE NOT NULL, value INTEGER NOT NULL)"};

// Dropped at every start: indexes of older layouts, and indexes that no
// statement needs any more (another index or the rowid serves it). Versions
// that still want one of them create it again at their own start.
const char* const LEGACY_INDEXES[] = {
    "record_delete_index", "structure_path_archived_parentid", "create_record_index_oldest_id",
    "record_index",        "record_count_index",               "oldest_valueid",
    // Served by record_symbolid_archived_filter_updated.
    "record_index_count",
    // Served by record_symbolid_archived_filter_updated (the symbol's value
    // ids) and by record_symbolid_archive_updated (a tick's own trees).
    "record_index_oldest_valueid", "record_valueid",
    // Served by record_symbolid_updated_id_archived.
    "record_symbolid_filter_updated",
    // Both served by record_symbolid_updated_id_archived: one index less to
    // write at every tick and to journal at every commit.
    "record_symbolid_archive_updated", "record_symbolid_updated_archived",
    // No statement looks records up by time alone, or values by parent.
    "updated_key", "value_parent_index",
    // Unique on (id, parentid) where id is the rowid: nothing to add.
    "value_index",
};

// The current indexes, in the order they are created. Each says which
// statements search it; every statement the system runs is an index search
// (or a rowid lookup), which the query-plan tests check.
const SchemaStatement INDEXES[] = {
    // Structured members in trend-line requests: the records of one level
    // and archive in a window, joined to the member's rows by structure id.
    {"record_index_symboldata_filter",
     "CREATE INDEX IF NOT EXISTS record_index_symboldata_filter ON record (filter, archived, updated)"},
    // A symbol's records in time order, ties in row order, with their
    // archive: the oldest records of an archive that a ring overwrites or a
    // trim deletes; the number of records of an archive; the first and last
    // time of an archive; whether an archive holds a record; whether a record
    // of a tick refers to a tree; a symbol's newest record of any archive
    // (its archive, at a rename, a refresh and a trend-line request) and its
    // newest raw record (the Stop flag at shutdown).
    {"record_symbolid_updated_id_archived",
     "CREATE INDEX IF NOT EXISTS record_symbolid_updated_id_archived ON record (symbolid, updated, id, archived)"},
    // Deleting a value tree by its root, and joining a structured member's
    // row to its record in trend-line requests.
    {"value_structure_index",
     "CREATE INDEX IF NOT EXISTS value_structure_index ON value (root_valueid, structureid)"},
    // A member's structure row by its path, per member of a structured value.
    {"structure_path_archived",
     "CREATE INDEX IF NOT EXISTS structure_path_archived ON structure (path, archived)"},
    // A symbol's symboldata row by name: its id, count and newest archive.
    {"symboldata_symbol_archived",
     "CREATE INDEX IF NOT EXISTS symboldata_symbol_archived ON symboldata (symbol, archived)"},
    // A symbol's root structure rows by name: its newest type and archive.
    {"structure_symbol_archived",
     "CREATE INDEX IF NOT EXISTS structure_symbol_archived ON structure (symbol, archived)"},
    // One level of one archive in a window (trend-line counts and rows, the
    // points just outside it), the raw count of an archive, and every value
    // id of a symbol when it is removed; covering, so counts read no rows.
    {"record_symbolid_archived_filter_updated",
     "CREATE INDEX IF NOT EXISTS record_symbolid_archived_filter_updated ON record (symbolid, archived, filter, "
     "updated, valueid)"},
    // Children of a structure row, when a symbol's type tree is removed.
    {"structure_parentid",
     "CREATE INDEX IF NOT EXISTS structure_parentid ON structure (parentid)"},
};

// Runs one schema text; a failure logs `key` with the statement's name and throws.
void execute_schema(Database& db, const VexoSrv::Context& context, const SchemaStatement& statement,
                    const char* key)
{
    if (db.execute(statement.sql, true)) {
        log_store_error(context, key, statement.name);
        throw HistorizeException(DATABASE);
    }
}

void create_table(Database& db, const VexoSrv::Context& context, const SchemaStatement& table)
{
    execute_schema(db, context, table, "MSG_CREATE_TABLE");
}

void create_index(Database& db, const VexoSrv::Context& context, const SchemaStatement& index)
{
    execute_schema(db, context, index, "MSG_UNIQUE_INDEX_CREATE");
}

// A backup's mark is a row of its own in state_variables whose name is this
// followed by the domain: the name column keeps a text as it is given ("007"
// stays "007"), the value column would make a number of it.
const std::string backup_source_prefix = "backup_source:";

bool in_memory(const VexoSrv::Value& config)
{
    const VexoSrv::Value& flag = config["inMemory"];
    return flag.isset() && flag.get_bool();
}

} // namespace

std::string historize_database_path(const VexoSrv::Context& context, const VexoSrv::Value& config)
{
    if (in_memory(config))
        return ":memory:";
    return std::string("historize/") + context.domain() + ".historize.db";
}

VexoSrv::File::FileLock lock_database_file(const VexoSrv::Context& context, const VexoSrv::Value& config,
                                           std::chrono::milliseconds wait)
{
    if (in_memory(config))
        return VexoSrv::File::FileLock();
    VexoSrv::File::create_directory("historize");
    const std::string database_path = historize_database_path(context, config);
    VexoSrv::File::FileLock lock = VexoSrv::File::FileLock::acquire(database_path + ".lock", wait);
    if (lock.held())
        return lock;
    const std::string why = lock.busy()
        ? " is in use: another process holds its lock file " + lock.path() + " (waited " +
              std::to_string(wait.count()) + " ms)"
        : " cannot be locked: lock file " + lock.path() + " failed with error " + std::to_string(lock.error());
    log_store_error(context, "MSG_DATABASE_OPEN", database_path + why);
    throw HistorizeException(DATABASE);
}

void open_database(Database& db, const VexoSrv::Context& context, const VexoSrv::Value& config)
{
    if (!config["inMemory"].get_bool())
        VexoSrv::File::create_directory("historize");
    db.open(historize_database_path(context, config), false);
    if (db.init_error() != 0) {
        log_database_open_failure(context, db.path(), db.open_failure());
        throw HistorizeException(DATABASE);
    }
}

int set_sqlite_mode(Database& db, const VexoSrv::Context& context, const VexoSrv::Value& config)
{
    const uint64_t failures_before = db.failure_count();
    if (db.sqlite_mode(config["mode"].get_int32()) != 0) {
        log_database_open_failure(context, db.path(),
                                  db.failure_count() != failures_before ? db.last_failure()
                                                                        : SqliteFailure{1, "mode not set"});
        throw HistorizeException(DATABASE);
    }
    return 0;
}

void set_page_cache(Database& db, const VexoSrv::Context& context, int64_t kib)
{
    // A negative cache_size counts KiB rather than pages.
    if (db.execute("PRAGMA cache_size = -" + std::to_string(kib), true)) {
        log_database_open_failure(context, db.path(), db.last_failure());
        throw HistorizeException(DATABASE);
    }
}

void check_writable(Database& db, const VexoSrv::Context& context)
{
    // SQLite opens a file it may only read without complaint, and a folder
    // that refuses the journal shows only at the first change of a page: a
    // header field written back unchanged, and rolled back, finds both.
    const uint64_t failures_before = db.failure_count();
    const bool written = !db.execute("BEGIN IMMEDIATE") &&
                         !db.execute("PRAGMA user_version = " +
                                     std::to_string(lookup_int(db, "PRAGMA user_version")));
    const SqliteFailure failure = db.failure_count() != failures_before ? db.last_failure() : SqliteFailure{};
    db.execute("ROLLBACK");
    if (written) {
        return;
    }
    log_database_open_failure(context, db.path(), failure);
    // A disk that is full now may have room again soon: the commits then
    // report the outage and its end. A file that cannot be written at all
    // ends the start.
    if ((failure.code & 0xff) != SQLITE_FULL) {
        throw HistorizeException(DATABASE);
    }
}

void initialize_queries(Database& db, const VexoSrv::Context& context)
{
    create_structure_table(db, context);
    create_record_table(db, context);
    create_value_table(db, context);
    create_symboldata_table(db, context);
    create_state_variables_table(db, context);
}

void create_structure_table(Database& db, VexoSrv::Context context)
{
    create_table(db, context, STRUCTURE_TABLE);
}

void create_record_table(Database& db, VexoSrv::Context context)
{
    create_table(db, context, RECORD_TABLE);
}

void create_value_table(Database& db, VexoSrv::Context context)
{
    create_table(db, context, VALUE_TABLE);
}

void create_symboldata_table(Database& db, VexoSrv::Context context)
{
    create_table(db, context, SYMBOLDATA_TABLE);
}

void create_state_variables_table(Database& db, VexoSrv::Context context)
{
    create_table(db, context, STATE_VARIABLES_TABLE);
}

void drop_and_create_indexes(Database& db, const VexoSrv::Context& context)
{
    drop_indexes(db);
    for (const SchemaStatement& index : INDEXES)
        create_index(db, context, index);
    update_version_number(db, context, 1);
}

bool drop_indexes(Database& db)
{
    bool failed = false;
    for (const char* name : LEGACY_INDEXES)
        failed = db.execute(std::string("DROP INDEX IF EXISTS ") + name + ";", true);
    return failed;
}

std::vector<std::string> current_index_names()
{
    std::vector<std::string> names;
    for (const SchemaStatement& index : INDEXES)
        names.emplace_back(index.name);
    return names;
}

void update_version_number(Database& db, VexoSrv::Context context, uint64_t version)
{
    const std::string sql =
        "INSERT OR IGNORE INTO state_variables(name, value) VALUES ('current_db_schema_version', " +
        std::to_string(version) + ")";
    if (db.execute(sql, true)) {
        // SQLite's reason goes with it: "database is locked" tells an
        // operator that another connection held the file past the wait.
        log_store_error(context, "MSG_UPDATE_FAILED", "update version number failed: " + db.last_failure().message);
        throw HistorizeException(DATABASE);
    }
}

bool mark_backup_source(const std::string& copy_path, const std::string& domain)
{
    Database copy;
    copy.open(copy_path);
    if (copy.init_error() != 0)
        return false;
    // A copy of a database that was itself restored from a backup carries
    // that backup's mark; it is replaced, not added to.
    if (copy.execute("BEGIN IMMEDIATE"))
        return false;
    Query former(copy, "DELETE FROM state_variables WHERE substr(name, 1, length(?1)) = ?1");
    former << backup_source_prefix;
    Query mark(copy, "INSERT INTO state_variables(name, value) VALUES (?, 1)");
    mark << backup_source_prefix + domain;
    const bool written = former.Exec(ExecMode::Clear) && mark.Exec(ExecMode::Clear);
    return written && !copy.execute("COMMIT");
}

std::optional<std::string> read_backup_source(const std::string& copy_path)
{
    Database copy;
    copy.open(copy_path, true);
    if (copy.init_error() != 0)
        return std::nullopt;
    try {
        Query select(copy, "SELECT substr(name, length(?1) + 1) FROM state_variables WHERE "
                           "substr(name, 1, length(?1)) = ?1");
        select << backup_source_prefix;
        std::string domain;
        if (select.Next()) {
            select >> domain;
            return domain;
        }
    } catch (const std::exception&) {
        // Not a database, or one without the table: no mark.
    }
    return std::nullopt;
}

bool empty_db_tables(Database& db)
{
    if (db.execute("DELETE FROM record", true))
        throw HistorizeException(DATABASE);
    db.execute("DELETE FROM structure", true);
    db.execute("DELETE FROM value", true);
    return db.execute("DELETE FROM symboldata", true);
}

} // namespace VexoChronovault
