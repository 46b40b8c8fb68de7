#include "historize/historize_db.h"

#include "helper/database.h"
#include "helper/file_helper.h"
#include "historize/historize_errors.h"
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

const char* const LEGACY_INDEXES[] = {
    "record_delete_index", "structure_path_archived_parentid", "create_record_index_oldest_id",
    "record_index",        "record_count_index",               "oldest_valueid",
};

// The current indexes, in the order they are created.
const SchemaStatement INDEXES[] = {
    {"record_symbolid_filter_updated",
     "CREATE INDEX IF NOT EXISTS record_symbolid_filter_updated ON record (symbolid, filter, updated)"},
    {"record_index_symboldata_filter",
     "CREATE INDEX IF NOT EXISTS record_index_symboldata_filter ON record (filter, archived, updated)"},
    {"record_index_count",
     "CREATE INDEX IF NOT EXISTS record_index_count ON record (symbolid, filter, archived)"},
    {"updated_key",
     "CREATE INDEX IF NOT EXISTS updated_key ON record (updated)"},
    {"record_index_oldest_valueid",
     "CREATE INDEX IF NOT EXISTS record_index_oldest_valueid ON record (symbolid, valueid ASC)"},
    {"record_symbolid_archive_updated",
     "CREATE INDEX IF NOT EXISTS record_symbolid_archive_updated ON record (symbolid, archived, updated)"},
    {"value_parent_index",
     "CREATE INDEX IF NOT EXISTS value_parent_index ON value (parentid)"},
    {"record_valueid",
     "CREATE INDEX IF NOT EXISTS record_valueid ON record (valueid)"},
    {"structure_path_archived",
     "CREATE INDEX IF NOT EXISTS structure_path_archived ON structure (path, archived)"},
    {"value_index",
     "CREATE UNIQUE INDEX IF NOT EXISTS value_index ON value (id, parentid)"},
    {"value_structure_index",
     "CREATE INDEX IF NOT EXISTS value_structure_index ON value (root_valueid, structureid)"},
    // Per-tick lookups by symbol name would otherwise scan their tables.
    {"symboldata_symbol_archived",
     "CREATE INDEX IF NOT EXISTS symboldata_symbol_archived ON symboldata (symbol, archived)"},
    {"structure_symbol_archived",
     "CREATE INDEX IF NOT EXISTS structure_symbol_archived ON structure (symbol, archived)"},
    // Trend-line requests: a symbol's newest archive, and the count and rows
    // of one aggregation level in a window, as index range scans.
    {"record_symbolid_updated_archived",
     "CREATE INDEX IF NOT EXISTS record_symbolid_updated_archived ON record (symbolid, updated, archived)"},
    {"record_symbolid_archived_filter_updated",
     "CREATE INDEX IF NOT EXISTS record_symbolid_archived_filter_updated ON record (symbolid, archived, filter, "
     "updated, valueid)"},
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

void open_database(Database& db, const VexoSrv::Context& context, const VexoSrv::Value& config)
{
    if (!config["inMemory"].get_bool())
        VexoSrv::File::create_directory("historize");
    db.open(historize_database_path(context, config), false);
    if (db.init_error() != 0) {
        log_store_error(context, "MSG_DATABASE_OPEN", db.init_error());
        throw HistorizeException(DATABASE);
    }
}

int set_sqlite_mode(Database& db, const VexoSrv::Context& context, const VexoSrv::Value& config)
{
    const int result = db.sqlite_mode(config["mode"].get_int32());
    if (result != 0) {
        log_store_error(context, "MSG_DATABASE_OPEN", result);
        throw HistorizeException(DATABASE);
    }
    return 0;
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
    create_index_record_symbolid_filter_updated(db, context);
    create_index_record_symboldata_filter(db, context);
    create_index_record_count(db, context);
    create_index_record_updated_key(db, context);
    create_index_record_oldest_valueid(db, context);
    create_index_symbolid_archive_updated(db, context);
    create_index_value_parent_id(db, context);
    create_index_record_value_id(db, context);
    create_index_structure_path_archived(db, context);
    create_index_value_id_parent_id(db, context);
    create_index_value_structure(db, context);
    create_index_symboldata_symbol_archived(db, context);
    create_index_structure_symbol_archived(db, context);
    create_index_record_symbolid_updated_archived(db, context);
    create_index_record_symbolid_archived_filter_updated(db, context);
    update_version_number(db, context, 1);
}

bool drop_indexes(Database& db)
{
    bool failed = false;
    for (const char* name : LEGACY_INDEXES)
        failed = db.execute(std::string("DROP INDEX IF EXISTS ") + name + ";", true);
    return failed;
}

void create_index_record_symbolid_filter_updated(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[0]);
}

void create_index_record_symboldata_filter(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[1]);
}

void create_index_record_count(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[2]);
}

void create_index_record_updated_key(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[3]);
}

void create_index_record_oldest_valueid(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[4]);
}

void create_index_symbolid_archive_updated(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[5]);
}

void create_index_value_parent_id(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[6]);
}

void create_index_record_value_id(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[7]);
}

void create_index_structure_path_archived(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[8]);
}

void create_index_value_id_parent_id(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[9]);
}

void create_index_value_structure(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[10]);
}

void create_index_symboldata_symbol_archived(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[11]);
}

void create_index_structure_symbol_archived(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[12]);
}

void create_index_record_symbolid_updated_archived(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[13]);
}

void create_index_record_symbolid_archived_filter_updated(Database& db, VexoSrv::Context context)
{
    create_index(db, context, INDEXES[14]);
}

void update_version_number(Database& db, VexoSrv::Context context, uint64_t version)
{
    const std::string sql =
        "INSERT OR IGNORE INTO state_variables(name, value) VALUES ('current_db_schema_version', " +
        std::to_string(version) + ")";
    if (db.execute(sql, true)) {
        log_store_error(context, "MSG_UPDATE_FAILED", "update version number failed");
        throw HistorizeException(DATABASE);
    }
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
