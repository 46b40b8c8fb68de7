#include "historize/migrate_historize.h"

#include "helper/database.h"
#include "helper/query.h"
#include "helper/transaction.h"
#include "historize/historize_db.h"
#include "historize/record_time_unit.h"
#include "statement.h"
#include "store_log.h"

namespace VexoChronovault {

namespace {

// Names the older layouts stored in record.filter, with the codes recording
// writes and the trend-line queries read for the same aggregate.
struct LegacyFilter {
    const char* name;
    Filter code;
};

const LegacyFilter LEGACY_FILTERS[] = {
    {"RAW_DATA", RAW_DATA},
    {"SECOND_MINIMUM", SECOND_MINIMUM},
    {"SECOND_MAXIMUM", SECOND_MAXIMUM},
    {"MINUTE_MINIMUM", MINUTE_MINIMUM},
    {"MINUTE_MAXIMUM", MINUTE_MAXIMUM},
    {"MINUTE_AVERAGE", MINUTE_AVERAGE},
    {"HOUR_MINIMUM", HOUR_MINIMUM},
    {"HOUR_MAXIMUM", HOUR_MAXIMUM},
    {"HOUR_AVERAGE", HOUR_AVERAGE},
    {"DAY_MINIMUM", DAY_MINIMUM},
    {"DAY_MAXIMUM", DAY_MAXIMUM},
    {"DAY_AVERAGE", DAY_AVERAGE},
};

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The log parameter naming the step whose statement failed.
std::string failed_step(const std::string& message)
{
    if (contains(message, "DROP"))
        return "MSG_DROP_INDEX";
    if (contains(message, "ALTER"))
        return "MSG_MODIFY_COLUMN";
    if (contains(message, "UPDATE") && contains(message, "filter"))
        return "MSG_UPDATE_COLUMN_FILTER";
    if (contains(message, "UPDATE"))
        return "MSG_UPDATE_COLUMN_SYMBOLID";
    if (contains(message, "VACUUM"))
        return "MSG_VACUUM_ERROR";
    return "";
}

// Visits every row of a PRAGMA table_info with the column's name and declared type.
template <typename Visit>
void scan_columns(Database& db, const char* pragma, Visit visit)
{
    Query query(db, pragma);
    while (query.Next()) {
        std::string id, name, type;
        query >> id >> name >> type;
        visit(name, type);
    }
}

} // namespace

void MigrateHistorize::check_record_table()
{
    scan_columns(*database, "PRAGMA table_info(record)", [this](const std::string& name, const std::string& type) {
        if (name == "symbolid")
            symbolid_exists_flag = true;
        if (name == "filter")
            filter_type = type;
    });
}

void MigrateHistorize::check_value_table()
{
    scan_columns(*database, "PRAGMA table_info(value)", [this](const std::string& name, const std::string&) {
        if (name == "result_text")
            result_text_exists_flag = true;
    });
}

bool MigrateHistorize::migrate_filter()
{
    Database& db = *database;
    db.execute_throws("ALTER TABLE record DROP COLUMN domain", true);
    db.execute_throws("ALTER TABLE record RENAME COLUMN filter TO filter_old", true);
    db.execute_throws("ALTER TABLE record ADD COLUMN filter INTEGER NOT NULL DEFAULT 0", true);
    for (const LegacyFilter& legacy : LEGACY_FILTERS) {
        db.execute_throws("UPDATE record SET filter = " + std::to_string(legacy.code) +
                              " WHERE record.filter_old = '" + legacy.name + "'",
                          true);
    }
    // The former filter column still carries these two; a column with an
    // index cannot be dropped.
    db.execute_throws("DROP INDEX IF EXISTS record_index_symboldata_filter;", true);
    db.execute_throws("DROP INDEX IF EXISTS record_index_count;", true);
    db.execute_throws("ALTER TABLE record DROP COLUMN filter_old", true);
    return false;
}

void MigrateHistorize::migrate_symbol()
{
    Database& db = *database;
    db.execute_throws("ALTER TABLE record ADD COLUMN symbolid INTEGER NOT NULL DEFAULT 0", true);
    db.execute_throws("DROP INDEX IF EXISTS oldestID", true);
    // Records find their symboldata row by name; symboldata rowids may have
    // gaps (deleted symbols), so they are not walked by number. Of several
    // rows of one name the last one wins, as it always did.
    write_or_throw(db,
                   "UPDATE record SET symbolid = (SELECT MAX(symboldata.rowid) FROM symboldata WHERE "
                   "symboldata.symbol = record.symbol) WHERE record.symbol IN (SELECT symbol FROM symboldata)");
    db.execute_throws("ALTER TABLE record DROP COLUMN symbol", true);
}

bool MigrateHistorize::migrate_result_text()
{
    database->execute_throws("ALTER TABLE value ADD COLUMN result_text CHAR(255)", true);
    database->execute_throws("ALTER TABLE value ADD COLUMN extension_result_text CHAR(255)", true);
    return false;
}

void MigrateHistorize::migrate_database(const VexoSrv::Context& context)
{
    try {
        check_record_table();
        check_value_table();
    } catch (const InvalidArgumentException& e) {
        // Unread columns are no missing columns: migrating a layout that was
        // never seen would rewrite a sound file.
        log_store_error(context, "MSG_DATABASE_OPEN", e.what());
        throw HistorizeException(DATABASE);
    }
    if (!migration_needed())
        return;

    bool failed = true;
    std::string step;
    try {
        Transaction transaction(*database);
        if (transaction.begin() != VexoSrv::ErrorValue::SUCCESS)
            throw ExecuteException("BEGIN", 1);
        if (!symbolid_exists_flag) {
            drop_indexes(*database);
            if (filter_type == "CHAR(255)")
                migrate_filter();
            migrate_symbol();
        }
        if (!result_text_exists_flag)
            migrate_result_text();
        // A failed commit leaves the transaction to roll back with the object.
        if (transaction.commit() != VexoSrv::ErrorValue::SUCCESS)
            throw ExecuteException("COMMIT", 1);
        failed = false;
    } catch (const ExecuteException& e) {
        step = failed_step(e.what());
    } catch (const HistorizeException&) {
        step = "MSG_UPDATE_COLUMN_SYMBOLID";
    } catch (const InvalidArgumentException&) {
        step = "MSG_UPDATE_COLUMN_SYMBOLID";
    }
    if (failed) {
        // Everything since BEGIN has been rolled back with the transaction.
        log_store_error(context, "MSG_MIGRATE_FAILED", step);
        throw HistorizeException(DATABASE);
    }
    symbolid_exists_flag = true;
    result_text_exists_flag = true;
    database->execute("VACUUM", true);
}

} // namespace VexoChronovault
