// Recording one read value: its value trees for the due codes, its record
// rows appended (growth) or written over the oldest ones (ring), the row
// count in symboldata and the trimming to maxEntries.

#include "chronovault/VexoChronovault.h"
#include "chronovault/write_unit.h"

#include <algorithm>

#include "helper/log.h"
#include "helper/query.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_errors.h"
#include "historize/historize_symbol_data.h"
#include "historize/record_time_unit.h"
#include "historize/store_queries.h"
#include "historize/structure_tree.h"

namespace VexoChronovault {

namespace {

constexpr const char* delete_by_root_sql = "DELETE FROM value WHERE root_valueid = ?;";
constexpr const char* delete_by_id_sql = "DELETE FROM value WHERE id = ?;";

// The two statements that delete one value tree, prepared once per walk.
struct ValueTreeDeletion {
    explicit ValueTreeDeletion(Database& db)
        : by_root(db, delete_by_root_sql), by_id(db, delete_by_id_sql) {}

    int32_t remove(int64_t root_id, bool structured)
    {
        return delete_subsymbols_value(root_id, by_root, by_id, structured);
    }

    Query by_root;
    Query by_id;
};

// Runs a statement whose parameters are already bound; resets it either way.
bool execute(Query& statement)
{
    return statement.Exec(ExecMode::Reset);
}

// First column of the first row as a count, or `none` when there is no row.
int32_t read_count(Query& statement, int32_t none)
{
    int32_t count = none;
    if (statement.Next()) {
        statement >> count;
    }
    statement.Reset();
    return count;
}

// A record of the ring and the value tree it points at.
struct OldRecord {
    int64_t id = 0;
    int64_t value_id = 0;
};

// The `wanted` oldest records of the symbol's archive, of any code, oldest first.
std::vector<OldRecord> select_oldest_records(Database& db, const HistorizeSymbolData& data, size_t wanted)
{
    Query oldest(db, "SELECT id, valueid FROM record WHERE symbolid = ? AND archived = ? ORDER BY updated ASC, id ASC "
                     "LIMIT ?");
    oldest << data.symbol_id << data.archive << static_cast<int64_t>(wanted);
    std::vector<OldRecord> records;
    while (oldest.Next()) {
        OldRecord record;
        oldest >> record.id >> record.value_id;
        records.push_back(record);
    }
    return records;
}

} // namespace

int32_t VexoChronovault::recording(const std::shared_ptr<ExecuteQueriesEachTick>& queries,
                                   HistorizeSymbolData& data, VexoSrv::Command& command, RecordData& record_data,
                                   VexoSrv::Timestamp timestamp)
{
    if (threading.stopped()) {
        return ::VexoChronovault::SUCCESS;
    }
    if (data.symbol.empty()) {
        if (data.log_state != 2) {
            VexoSrv::Log(VexoSrv::Severity::Error, "MSG_EMPTY_SYMBOL", domain.c_str());
        }
        data.log_state = 2;
        return ::VexoChronovault::DATABASE;
    }
    data.symbol_id = query_symboldata_id_by_symbol(database, data.symbol);

    WriteUnit unit(database, recording_mutex);
    if (data.max_entries < 1) {
        return ::VexoChronovault::SUCCESS;
    }
    ExecuteQueriesEachTick& statements = *queries;

    RecordTimeUnit due(record_data);
    due.add_time_unit(record_data.ticks[UNIT_DAY], record_data.window(UNIT_SECOND, data.symbol).count,
                      record_data.window(UNIT_MINUTE, data.symbol).count,
                      record_data.window(UNIT_HOUR, data.symbol).count,
                      record_data.window(UNIT_DAY, data.symbol).count, data.max_entries);

    // Root ids of the trees written by this call, one per due code; a tree
    // that no record row will reference is deleted again on failure.
    std::vector<int64_t> roots;
    record_data.tick_time = timestamp;
    const uint8_t flag = data.is_new ? START : NO_FLAG;
    for (const Filter code : due.filters) {
        int64_t root_id = 0;
        const int32_t result = insert_value(command, data.symbol, root_id, statements, record_data, code,
                                            data.archive, flag, -1, "");
        roots.push_back(root_id);
        if (result != ::VexoChronovault::SUCCESS) {
            discard_unreferenced_trees(roots);
            return result;
        }
    }
    if (threading.stopped()) {
        // A tree skipped by the stop would leave its code's record pointing
        // at an older tree (or at none): the tick is left out whole.
        discard_unreferenced_trees(roots);
        return ::VexoChronovault::SUCCESS;
    }
    data.is_new = false;

    statements.select_symboldata_count << data.symbol << data.archive;
    int32_t count = read_count(statements.select_symboldata_count, -1);
    if (count == -1 || backup_in_progress.load()) {
        statements.count_records_by_filter << data.symbol_id << static_cast<uint32_t>(RAW_DATA) << data.archive;
        count = read_count(statements.count_records_by_filter, 0);
    }
    const int64_t needed = static_cast<int64_t>(count) + static_cast<int64_t>(due.filters.size()) - 1;
    const int64_t tick_ms = timestamp.milliseconds();

    const bool backup_running = backup_in_progress.load();
    if (needed < data.max_entries || backup_running) {
        if (backup_running) {
            data.ring_within = -1;  // a backup holds the ring open
        }
        const int32_t inserted = add_record(statements.insert_record, record_data.raw_valueid, data, tick_ms,
                                            RAW_DATA);
        if (inserted != ::VexoChronovault::SUCCESS) {
            // Nothing refers to this tick's trees now: they go, and neither
            // the count nor the aggregates move on.
            discard_unreferenced_trees(roots);
            return inserted;
        }
        statements.update_symboldata_count_by_rowid << 1 << data.symbol_id << data.archive;
        if (!execute(statements.update_symboldata_count_by_rowid)) {
            if (data.log_state != 1) {
                VexoSrv::Log(VexoSrv::Severity::Error, "MSG_UPDATE_FAILED", domain.c_str()) << "symboldata";
            }
            data.log_state = 1;
        }
        std::vector<Filter> aggregates(due.filters.begin() + 1, due.filters.end());
        std::sort(aggregates.begin(), aggregates.end());
        for (const Filter code : aggregates) {
            if (record_data.ticks[RecordTimeUnit::get_prefix(code)] == 0) {
                continue;
            }
            const int32_t result =
                add_min_max_avg(record_data, data, statements.insert_record,
                                statements.update_symboldata_count_by_rowid, code, tick_ms);
            if (result != ::VexoChronovault::SUCCESS) {
                discard_unreferenced_trees(roots);
                return result;
            }
        }
    } else {
        const int32_t result = overwrite_oldest_records(due.filters, roots, data, statements, record_data,
                                                        tick_ms);
        if (result != ::VexoChronovault::SUCCESS) {
            return result;
        }
        if (!backup_in_progress.load() && data.ring_within != data.max_entries) {
            trim_to_max_entries(data, statements);
        }
    }
    data.log_state = 0;
    return ::VexoChronovault::SUCCESS;
}

int32_t VexoChronovault::overwrite_oldest_records(const std::vector<Filter>& codes,
                                                  const std::vector<int64_t>& roots, HistorizeSymbolData& data,
                                                  ExecuteQueriesEachTick& statements, RecordData& record_data,
                                                  int64_t tick_ms)
{
    // All records to reuse are chosen before any is rewritten: a rewritten
    // minimum or maximum keeps the earlier time of its value and would
    // otherwise be taken again as the oldest, losing what was just written.
    const std::vector<OldRecord> oldest = select_oldest_records(database, data, codes.size());
    const bool structured = is_structure(database, data.symbol);
    ValueTreeDeletion deletion(database);
    for (size_t i = 0; i < oldest.size(); ++i) {
        // The record moves to its new tree before the old tree goes, so a
        // failed update never leaves it pointing at deleted rows.
        const int32_t updated = RecordTimeUnit::update_record(codes[i], statements.update_record_by_id, data,
                                                              oldest[i].id, tick_ms, record_data);
        if (updated != ::VexoChronovault::SUCCESS) {
            discard_unreferenced_trees(roots);
            return updated;
        }
        deletion.remove(oldest[i].value_id, structured);
        if (data.symbol_id == backup_symbol_id.load()) {
            records_since_backup.fetch_add(1);
        }
    }
    // A ring shorter than the due codes gets records for the rest, as the
    // growth path writes them; the caller trims to maxEntries afterwards.
    if (oldest.size() < codes.size()) {
        data.ring_within = -1;
    }
    for (size_t i = oldest.size(); i < codes.size(); ++i) {
        const int32_t appended =
            add_min_max_avg(record_data, data, statements.insert_record,
                            statements.update_symboldata_count_by_rowid, codes[i], tick_ms);
        if (appended != ::VexoChronovault::SUCCESS) {
            discard_unreferenced_trees(roots);
            return appended;
        }
    }
    return ::VexoChronovault::SUCCESS;
}

void VexoChronovault::trim_to_max_entries(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements)
{
    // An overwrite in place does not grow the ring: only records beyond
    // maxEntries (left by a backup, a smaller maxEntries or a ring shorter
    // than the tick's codes) are trimmed.
    Query count_all(database, "SELECT COUNT(*) FROM record WHERE symbolid = ? AND archived = ?");
    count_all << data.symbol_id << data.archive;
    const int32_t records = read_count(count_all, 0);
    if (records <= data.max_entries) {
        data.ring_within = data.max_entries;
        return;
    }
    delete_oldest_entries(database, records - data.max_entries, data, statements,
                          static_cast<uint64_t>(data.archive));
    // The trim leaves only the raw records in symboldata.count, while the
    // choice between appending and overwriting weighs every record: with the
    // raw count alone the next ticks would append past maxEntries again.
    count_all << data.symbol_id << data.archive;
    const int32_t remaining = read_count(count_all, 0);
    data.ring_within = remaining <= data.max_entries ? data.max_entries : -1;
    statements.update_symboldata_count << remaining << data.symbol << data.archive;
    if (!execute(statements.update_symboldata_count) && data.log_state != 1) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_UPDATE_FAILED", default_domain) << "symboldata";
    }
}

void VexoChronovault::discard_unreferenced_trees(const std::vector<int64_t>& roots)
{
    ValueTreeDeletion deletion(database);
    Query referenced(database, "SELECT 1 FROM record WHERE valueid = ? LIMIT 1");
    for (const int64_t root_id : roots) {
        if (root_id == 0) {
            continue;
        }
        referenced << root_id;
        const bool in_use = referenced.Next();
        referenced.Reset();
        if (!in_use) {
            deletion.remove(root_id, true);
        }
    }
}

int32_t VexoChronovault::add_record(Query& insert_record, int64_t value_id, HistorizeSymbolData& data,
                                    int64_t time_ms, uint32_t filter)
{
    insert_record << value_id << data.symbol_id << time_ms << filter << data.archive;
    if (execute(insert_record)) {
        if (data.symbol_id == backup_symbol_id.load()) {
            records_since_backup.fetch_add(1);
        }
        return ::VexoChronovault::SUCCESS;
    }
    if (data.log_state != 1) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_INSERT_FAILED", default_domain) << "record";
    }
    data.log_state = 1;
    return ::VexoChronovault::DATABASE;
}

int32_t VexoChronovault::add_min_max_avg(RecordData& record_data, HistorizeSymbolData& data,
                                         Query& insert_record, Query& update_count, Filter code, int64_t tick_ms)
{
    // Dated by the tick, as the raw record is, not by the clock at writing;
    // a minimum or maximum keeps the time of the value it stores.
    const RecordTarget target = record_target(record_data, code, data.symbol, tick_ms);
    const int32_t inserted = add_record(insert_record, target.valueid, data, target.updated_ms, code);
    if (inserted != ::VexoChronovault::SUCCESS) {
        return inserted;
    }
    update_count << 1 << data.symbol_id << data.archive;
    if (execute(update_count)) {
        return ::VexoChronovault::SUCCESS;
    }
    if (data.log_state != 1) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_UPDATE_FAILED", default_domain) << "symboldata";
    }
    return ::VexoChronovault::DATABASE;
}

void VexoChronovault::delete_oldest_entries(Database& db, int32_t count, HistorizeSymbolData& data,
                                            ExecuteQueriesEachTick& queries, uint64_t archive)
{
    if (threading.stopped()) {
        return;
    }
    const bool structured = is_structure(db, data.symbol);
    {
        // Once begun, the walk runs to its end even through a stop: the
        // records below go with exactly these trees, and a walk cut short
        // would leave records pointing at deleted trees.
        ValueTreeDeletion deletion(db);
        Query& oldest = queries.select_oldest_valueids;
        oldest << data.symbol_id << archive << count;
        while (oldest.Next()) {
            int64_t value_id = 0;
            oldest >> value_id;
            deletion.remove(value_id, structured);
        }
        oldest.Reset();
    }
    const auto log_failure = [&]() {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_HISTORIZE_FAILED", default_domain)
            << data.symbol << "HISTORIZE_DATABASE";
    };
    queries.delete_oldest_records << data.symbol_id << archive << count;
    if (!execute(queries.delete_oldest_records)) {
        log_failure();
    }

    queries.count_records_by_filter << data.symbol_id << static_cast<uint32_t>(RAW_DATA) << archive;
    const int32_t raw_records = read_count(queries.count_records_by_filter, 0);
    queries.select_symboldata_symbol << data.symbol << archive;
    const bool has_row = queries.select_symboldata_symbol.Next();
    queries.select_symboldata_symbol.Reset();
    bool written = false;
    if (has_row) {
        queries.update_symboldata_count << raw_records << data.symbol << archive;
        written = execute(queries.update_symboldata_count);
    } else {
        queries.insert_symboldata << data.symbol << raw_records << archive;
        written = execute(queries.insert_symboldata);
    }
    if (!written) {
        log_failure();
    }
}

int32_t VexoChronovault::max_entries_changed_cleanup_database(
    const std::shared_ptr<ExecuteQueriesEachTick>& queries, HistorizeSymbolData data)
{
    WriteUnit unit(database, recording_mutex);
    const int32_t count = query_symboldata_count(database, data.symbol, static_cast<uint64_t>(data.archive));
    if (data.max_entries >= count) {
        return count - data.max_entries;
    }
    delete_oldest_entries(database, count - data.max_entries, data, *queries, static_cast<uint64_t>(data.archive));
    return ::VexoChronovault::SUCCESS;
}

void VexoChronovault::recording_log_error(HistorizeSymbolData& data, uint32_t extension_result, bool value_set)
{
    if (data.recording_result == 0 && extension_result == 0 && value_set) {
        data.error_logged = false;
        return;
    }
    if (data.error_logged) {
        return;
    }
    if (!value_set) {
        VexoSrv::Log(VexoSrv::Severity::Info, "MSG_EMPTY_READVALUE", domain.c_str()) << data.symbol;
    } else if (extension_result != 0) {
        VexoSrv::Log(VexoSrv::Severity::Info, "MSG_SOURCE_ERROR", domain.c_str()) << data.symbol << extension_result;
    } else {
        VexoSrv::Log(VexoSrv::Severity::Info, "MSG_SOURCE_ERROR", domain.c_str())
            << data.symbol << error_name(static_cast<uint32_t>(data.recording_result));
    }
    data.error_logged = true;
}

} // namespace VexoChronovault
