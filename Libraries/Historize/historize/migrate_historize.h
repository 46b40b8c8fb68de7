#pragma once
// Rewrites a database of an older layout in place, in one transaction:
// record.symbol (text) becomes record.symbolid, a textual record.filter
// becomes its code, and value gains its two result text columns.
//
// Failures: a failed step rolls everything back, logs "MSG_MIGRATE_FAILED"
// with the step's name and throws HistorizeException(DATABASE), so that
// initialisation does not go on with a half-known layout.
// Thread safety: runs at initialisation, before the connection is shared.

#include <string>

#include "VexoSrvExtData.h"

class Database;

namespace VexoChronovault {

class MigrateHistorize {
public:
    explicit MigrateHistorize(Database& db) : database(&db) {}

    void check_record_table();
    void check_value_table();
    bool migration_needed() const { return !symbolid_exists_flag || !result_text_exists_flag; }
    bool symbolid_exists() const { return symbolid_exists_flag; }
    bool result_text_exists() const { return result_text_exists_flag; }

    bool migrate_filter();
    void migrate_symbol();
    bool migrate_result_text();
    void migrate_database(const VexoSrv::Context& context);

private:
    Database* database;
    bool symbolid_exists_flag = false;
    bool result_text_exists_flag = false;
    std::string filter_type;
};

} // namespace VexoChronovault
