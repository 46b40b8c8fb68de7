// Recording one read value: its value trees for the due codes, its record
// rows appended (growth) or written over the oldest ones (ring), the row
// count in symboldata and the trimming to maxEntries.

#include "chronovault/VexoChronovault.h"
#include "chronovault/tick_schedule.h"
#include "chronovault/tick_windows.h"
#include "chronovault/write_unit.h"

#include <algorithm>

#include "helper/database.h"
#include "helper/log.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_errors.h"
#include "historize/historize_symbol_data.h"
#include "historize/record_time_unit.h"
#include "historize/store_queries.h"
#include "historize/structure_tree.h"

namespace VexoChronovault {

namespace {

bool is_structured(ExecuteQueriesEachTick& statements, const std::string& symbol)
{
    return is_structure_type(statements.root_type(symbol));
}

} // namespace

// The value trees one tick of one symbol wrote. Unless the tick completes,
// those of them that no record refers to are deleted again when the guard
// goes: a tree without its record would stay in the file for good.
class VexoChronovault::TickTrees {
public:
    TickTrees(VexoChronovault& owner, ExecuteQueriesEachTick& statements, const HistorizeSymbolData& data)
        : owner(owner), statements(statements), data(data) {}
    ~TickTrees()
    {
        if (completed) {
            return;
        }
        try {
            owner.discard_unreferenced_trees(roots, data, statements);
        } catch (...) {
            // The unit's own transaction, if any, rolls back what is left.
        }
    }
    TickTrees(const TickTrees&) = delete;
    TickTrees& operator=(const TickTrees&) = delete;

    void add(int64_t root_id) { roots.push_back(root_id); }
    void complete() { completed = true; }

private:
    VexoChronovault& owner;
    ExecuteQueriesEachTick& statements;
    const HistorizeSymbolData& data;
    std::vector<int64_t> roots;
    bool completed = false;
};

bool VexoChronovault::refresh_symbol_record(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements)
{
    // Read before the rows: a change that lands after the reads moves the
    // generation again, and the next tick reads once more.
    const int32_t generation = symboldata_generation.load();
    if (data.symboldata_generation == generation) {
        return true;
    }
    // An exclusive lock of another connection refuses even these reads, by
    // an answer of nothing or by an exception: neither is a symbol without
    // a row, and neither may cost the reading.
    const uint64_t conflicts = Database::thread_lock_conflicts();
    SeriesRow series;
    int32_t count = -1;
    try {
        // The id and the archive of one row: the name's series may have
        // moved on (a rename back onto it, a deletion, a new type) since
        // this loop last looked.
        series = statements.current_series(data.symbol);
        count = statements.symboldata_count(data.symbol, series.archive).value_or(-1);
    } catch (const std::exception&) {
        if (!refused_since(conflicts)) {
            throw;
        }
    }
    if (refused_since(conflicts)) {
        return false;
    }
    if (series.symbol_id != 0 && series.archive != data.archive) {
        data.archive = series.archive;
        data.ring_within = -1;
        data.last_type = HistorizeSymbolData::unknown_type;  // the new series' tree is checked at its next value
    }
    data.symbol_id = series.symbol_id;
    if (count != data.count) {
        // Another path set the count (a deletion's or a trim's raw rows
        // alone, a new series): whether the ring is within maxEntries is
        // counted again at its next overwrite, or it grows past it.
        data.ring_within = -1;
    }
    data.count = count;
    data.symboldata_generation = generation;
    return true;
}

void VexoChronovault::note_symboldata_change()
{
    symboldata_generation.fetch_add(1);
}

int32_t VexoChronovault::recording(const std::shared_ptr<ExecuteQueriesEachTick>& queries,
                                   HistorizeSymbolData& data, VexoSrv::Command& command, RecordData& record_data,
                                   VexoSrv::Timestamp timestamp, InWriteGap in_gap)
{
    if (data.symbol.empty()) {
        if (stopping()) {
            return ::VexoChronovault::SUCCESS;
        }
        if (data.log_state != 2) {
            VexoSrv::Log(VexoSrv::Severity::Error, "MSG_EMPTY_SYMBOL", domain.c_str());
        }
        data.log_state = 2;
        return ::VexoChronovault::DATABASE;
    }
    if (stopping()) {
        return reading_not_written;  // the shutdown records it
    }
    // The unit takes the write lock before the windows see the value: a
    // reading that a lock keeps out is folded once, when it is written.
    WriteUnit unit(database, recording_mutex, write_failures, units, in_gap);
    if (unit.conflicted() || unit.held_for_gap()) {
        return reading_not_written;
    }
    // The tick counts into the windows whatever became of its rows: the
    // units keep their length in ticks.
    TickWindows windows(record_data, data, timestamp);
    const int32_t result = write_tick(unit, *queries, data, command, windows, timestamp.milliseconds());
    windows.restart();
    if (result != ::VexoChronovault::SUCCESS) {
        // Not counted into the transaction: a failure that SQLite answers by
        // rolling the transaction back takes this reading with the others.
        unit.reading_failed();
    }
    return result;
}

int32_t VexoChronovault::write_tick(WriteUnit& unit, ExecuteQueriesEachTick& statements, HistorizeSymbolData& data,
                                    VexoSrv::Command& command, TickWindows& windows, int64_t tick_ms)
{
    // The unit holds the write lock (or wrote nothing yet and fails on its
    // own statements): a refusal here leaves the record as the reading found it.
    static_cast<void>(refresh_symbol_record(data, statements));
    if (data.max_entries < 1) {
        return ::VexoChronovault::SUCCESS;
    }

    // One tree per due code; the guard deletes them again unless the tick
    // ends with every record in place.
    TickTrees trees(*this, statements, data);
    const uint8_t flag = data.is_new ? START : NO_FLAG;
    const std::vector<Filter>& codes = windows.codes();
    for (const Filter code : codes) {
        int64_t root_id = 0;
        const int32_t result = insert_value(command, data.symbol, root_id, statements, windows, code,
                                            data.archive, flag, -1, "");
        trees.add(root_id);
        if (result != ::VexoChronovault::SUCCESS) {
            return result;
        }
    }
    // A tick that holds its unit runs to its end through a stop: left out
    // half way, its reading would be neither stored nor held nor counted.
    data.is_new = false;

    // While a backup copies, the ring is held open and every tick appends:
    // the count that decides between appending and overwriting is not
    // needed, and counting the rows of every symbol at every tick would
    // cost the loops a multiple of their work for as long as the copy runs.
    const bool backup_running = backup_in_progress.load();
    int32_t result = ::VexoChronovault::SUCCESS;
    if (backup_running || static_cast<int64_t>(stored_count(data, statements)) +
                                  static_cast<int64_t>(codes.size()) - 1 < data.max_entries) {
        if (backup_running) {
            data.ring_within = -1;  // a backup holds the ring open
        }
        result = append_records(codes, data, statements, windows, tick_ms);
        if (backup_running && result == ::VexoChronovault::SUCCESS) {
            note_if_past_bound(data, statements);
        } else if (backup_running) {
            note_ring_grown(data);  // left as the failure found it: the copy's end counts it
        }
    } else {
        result = overwrite_oldest_records(codes, data, statements, windows, tick_ms);
        if (result == ::VexoChronovault::SUCCESS && data.ring_within != data.max_entries) {
            if (!backup_in_progress.load()) {
                trim_to_max_entries(data, statements);
            } else {
                // A copy began since this tick looked: the ring may be past
                // its bound, and its own next overwrite may never come.
                note_ring_grown(data);
            }
        }
    }
    if (result != ::VexoChronovault::SUCCESS) {
        return result;
    }
    trees.complete();
    unit.count_reading();
    // While the database refuses writes a tick's rows may still be lost at
    // the commit: the symbol's failure stays logged until the outage ends.
    if (!write_failures.in_outage()) {
        data.log_state = 0;
    }
    return ::VexoChronovault::SUCCESS;
}

void VexoChronovault::note_if_past_bound(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements)
{
    // Past its bound (or not known to be within it) a ring a copy holds
    // open is trimmed when the copy ends: its own next overwrite may never
    // come. Weighed by the stored count, read again: another loop that holds
    // the series for a moment (the symbol moving to the loop of its new
    // interval) may have appended too, past the count this one keeps. One
    // look-up of a row, while copies run only.
    const std::optional<int32_t> stored = statements.symboldata_count(data.symbol, data.archive);
    if (stored && *stored != data.count) {
        data.count = *stored;
    }
    if (!stored || *stored > data.max_entries) {
        note_ring_grown(data);
    }
}

int32_t VexoChronovault::stored_count(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements)
{
    if (data.count == -1) {
        data.count = statements.symboldata_count(data.symbol, data.archive).value_or(-1);
    }
    if (data.count != -1) {
        return data.count;
    }
    // No symboldata row: the raw records themselves are counted.
    return statements.raw_record_count(data.symbol_id, data.archive);
}

bool VexoChronovault::count_added_record(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements,
                                         const char* log_domain)
{
    if (!statements.add_to_symboldata_count(1, data.symbol_id, data.archive)) {
        data.symboldata_generation = -1;  // read the stored count again
        if (data.log_state != 1) {
            VexoSrv::Log(VexoSrv::Severity::Error, "MSG_UPDATE_FAILED", log_domain) << "symboldata";
        }
        return false;
    }
    // The row of the symbol id may belong to another archive than the one
    // recorded into; then nothing changed, and neither does the count kept.
    if (database.changed() && data.count != -1) {
        ++data.count;
    }
    return true;
}

int32_t VexoChronovault::append_records(const std::vector<Filter>& codes, HistorizeSymbolData& data,
                                        ExecuteQueriesEachTick& statements, TickWindows& windows, int64_t tick_ms)
{
    const RecordTarget raw = windows.target(RAW_DATA, tick_ms);
    const int32_t inserted = add_record(statements, raw.valueid, data, raw.updated_ms, RAW_DATA);
    if (inserted != ::VexoChronovault::SUCCESS) {
        // Nothing refers to this tick's trees now: they go, and neither
        // the count nor the aggregates move on.
        return inserted;
    }
    if (!count_added_record(data, statements, domain.c_str())) {
        data.log_state = 1;  // the record stands; only its count is behind
    }
    std::vector<Filter> aggregates(codes.begin() + 1, codes.end());
    std::sort(aggregates.begin(), aggregates.end());
    for (const Filter code : aggregates) {
        if (!windows.aggregated(code)) {
            continue;
        }
        const int32_t result = add_min_max_avg(windows, data, statements, code, tick_ms);
        if (result != ::VexoChronovault::SUCCESS) {
            return result;
        }
    }
    return ::VexoChronovault::SUCCESS;
}

int32_t VexoChronovault::overwrite_oldest_records(const std::vector<Filter>& codes, HistorizeSymbolData& data,
                                                  ExecuteQueriesEachTick& statements, TickWindows& windows,
                                                  int64_t tick_ms)
{
    // All records to reuse are chosen before any is rewritten: a rewritten
    // minimum or maximum keeps the earlier time of its value and would
    // otherwise be taken again as the oldest, losing what was just written.
    const std::vector<OldRecord> oldest =
        statements.oldest_records(data.symbol_id, data.archive, static_cast<int64_t>(codes.size()));
    const bool structured = is_structured(statements, data.symbol);
    for (size_t i = 0; i < oldest.size(); ++i) {
        // The record moves to its new tree before the old tree goes, so a
        // failed update never leaves it pointing at deleted rows.
        const int32_t updated =
            windows.rewrite_record(codes[i], statements, data, oldest[i].id, tick_ms);
        if (updated != ::VexoChronovault::SUCCESS) {
            return updated;
        }
        statements.remove_value_tree(oldest[i].value_id, structured);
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
        const int32_t appended = add_min_max_avg(windows, data, statements, codes[i], tick_ms);
        if (appended != ::VexoChronovault::SUCCESS) {
            return appended;
        }
    }
    return ::VexoChronovault::SUCCESS;
}

void VexoChronovault::trim_to_max_entries(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements)
{
    // An overwrite in place does not grow the ring: only records beyond
    // maxEntries (left by a backup, a smaller maxEntries or a ring shorter
    // than the tick's codes) are trimmed, a slice per tick: every loop waits
    // for this unit, and a ring far past its bound would hold them all up.
    const int32_t records = statements.record_count(data.symbol_id, data.archive);
    if (records <= data.max_entries) {
        data.ring_within = data.max_entries;
        return;
    }
    const int32_t taken = delete_oldest_entries(std::min(records - data.max_entries, deletion_slice_rows), data,
                                                statements, static_cast<uint64_t>(data.archive));
    // The trim leaves only the raw records in symboldata.count, while the
    // choice between appending and overwriting weighs every record: with the
    // raw count alone the next ticks would append past maxEntries again.
    const int32_t remaining = records - taken;
    data.ring_within = remaining <= data.max_entries ? data.max_entries : -1;
    if (statements.set_symboldata_count(remaining, data.symbol, data.archive)) {
        data.count = remaining;
        return;
    }
    data.symboldata_generation = -1;
    if (data.log_state != 1) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_UPDATE_FAILED", default_domain) << "symboldata";
    }
}

void VexoChronovault::discard_unreferenced_trees(const std::vector<int64_t>& roots, const HistorizeSymbolData& data,
                                                 ExecuteQueriesEachTick& statements)
{
    for (const int64_t root_id : roots) {
        if (root_id == 0) {
            continue;
        }
        if (!statements.has_record_of_value(data.symbol_id, data.archive, root_id)) {
            statements.remove_value_tree(root_id, true);
        }
    }
}

int32_t VexoChronovault::add_record(ExecuteQueriesEachTick& statements, int64_t value_id, HistorizeSymbolData& data,
                                    int64_t time_ms, uint32_t filter)
{
    if (statements.insert_record({value_id, data.symbol_id, time_ms, filter, data.archive})) {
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

int32_t VexoChronovault::add_min_max_avg(TickWindows& windows, HistorizeSymbolData& data,
                                         ExecuteQueriesEachTick& statements, Filter code, int64_t tick_ms)
{
    // Dated by the tick, as the raw record is, not by the clock at writing;
    // a minimum or maximum keeps the time of the value it stores.
    const RecordTarget target = windows.target(code, tick_ms);
    const int32_t inserted = add_record(statements, target.valueid, data, target.updated_ms, code);
    if (inserted != ::VexoChronovault::SUCCESS) {
        return inserted;
    }
    return count_added_record(data, statements, default_domain) ? ::VexoChronovault::SUCCESS
                                                                : ::VexoChronovault::DATABASE;
}

int32_t VexoChronovault::delete_oldest_entries(int32_t count, HistorizeSymbolData& data,
                                               ExecuteQueriesEachTick& queries, uint64_t archive)
{
    if (stopping()) {
        return 0;
    }
    const auto stored_archive = static_cast<int64_t>(archive);
    // Once begun, the walk runs to its end even through a stop: the records
    // below go with exactly these trees, and a walk cut short would leave
    // records pointing at deleted trees.
    const bool structured = is_structured(queries, data.symbol);
    const std::vector<int64_t> value_ids = queries.oldest_value_ids(data.symbol_id, stored_archive, count);
    for (const int64_t value_id : value_ids) {
        queries.remove_value_tree(value_id, structured);
    }
    if (!queries.delete_oldest_records(data.symbol_id, stored_archive, count)) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_HISTORIZE_FAILED", default_domain)
            << data.symbol << "HISTORIZE_DATABASE";
        return 0;
    }
    return static_cast<int32_t>(value_ids.size());
}

void VexoChronovault::write_series_count(HistorizeSymbolData& data, ExecuteQueriesEachTick& queries,
                                         uint64_t archive)
{
    // What the ring holds, aggregates included (see trim_to_max_entries).
    const auto stored_archive = static_cast<int64_t>(archive);
    const int32_t records = queries.record_count(data.symbol_id, stored_archive);
    bool written = false;
    if (queries.has_symboldata_row(data.symbol, stored_archive)) {
        written = queries.set_symboldata_count(records, data.symbol, stored_archive);
    } else {
        written = queries.add_symboldata_row(data.symbol, records, stored_archive);
    }
    if (written && static_cast<int32_t>(archive) == data.archive) {
        data.count = records;
    } else {
        data.symboldata_generation = -1;
    }
    if (!written) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_HISTORIZE_FAILED", default_domain)
            << data.symbol << "HISTORIZE_DATABASE";
    }
}

int32_t VexoChronovault::max_entries_changed_cleanup_database(std::shared_ptr<ExecuteQueriesEachTick>& queries,
                                                              HistorizeSymbolData data)
{
    TrimProgress progress;
    while (true) {
        slice_turns.wait_for_turn(slice_turn_wait_ms);
        const int64_t began_ms = steady_now_ms();
        bool done = false;
        const bool written = retry_on_lock_conflict([&] {
            // Shared: the loops record between two slices, this symbol
            // too, each in a unit of its own. Held for one attempt only,
            // so that they go on reading while a lock lasts.
            SharedLock store_lock(store_mutex);
            WriteUnit unit(database, recording_mutex, write_failures, units);
            if (unit.conflicted()) {
                return false;
            }
            done = trim_slice(data, queries, progress);
            return true;
        }, lock_conflict_wait.count());
        const int64_t now_ms = steady_now_ms();
        slice_turns.slice_ended(now_ms, now_ms - began_ms);
        if (!written && progress.beyond < 0) {
            throw LockConflictException();  // refused whole: nothing trimmed
        }
        if (written && progress.last_taken > 0) {
            after_slice();
        }
        if (!written) {
            // A lock after some slices leaves the rest to the ring's own
            // trim once its loop has taken the new maxEntries up.
            trim_given_up(progress);
            return progress.result;
        }
        if (done) {
            return progress.result;
        }
    }
}

bool VexoChronovault::trim_slice(HistorizeSymbolData& data, std::shared_ptr<ExecuteQueriesEachTick>& queries,
                                 TrimProgress& progress)
{
    const auto archive = static_cast<uint64_t>(data.archive);
    progress.last_taken = 0;
    if (progress.beyond < 0) {
        const int32_t count = query_series_record_count(database, data.symbol_id, archive);
        progress.result = count - data.max_entries;
        if (count <= data.max_entries) {
            return true;
        }
        progress.beyond = count - data.max_entries;
    } else {
        // Between two slices the series may have been renamed (its rows
        // move on under the new name), detached by a deletion or removed.
        const std::optional<SymboldataRow> row = query_symboldata_row(database, data.symbol_id);
        if (!row || is_detached_name(row->symbol)) {
            progress.result = 0;
            return true;
        }
        data.symbol = row->symbol;
    }
    if (!queries) {
        queries = std::make_shared<ExecuteQueriesEachTick>(database);
    }
    const int32_t taken =
        delete_oldest_entries(std::min(progress.beyond, deletion_slice_rows), data, *queries, archive);
    progress.beyond -= taken;
    progress.last_taken = taken;
    if (progress.beyond > 0 && taken > 0) {
        // True between two slices too, whatever the loops appended meanwhile.
        queries->add_to_symboldata_count(-taken, data.symbol_id, data.archive);
        return false;
    }
    // The surplus counted at the first slice is gone; the loops may have
    // appended past the bound since (still recording with the former one).
    const int32_t count = query_series_record_count(database, data.symbol_id, archive);
    if (count > data.max_entries && taken > 0) {
        progress.beyond = count - data.max_entries;
        queries->add_to_symboldata_count(-taken, data.symbol_id, data.archive);
        return false;
    }
    write_series_count(data, *queries, archive);
    // The symbol's loop, if one runs, reads its count again: once, at the
    // end, for every loop reads all its symbols' counts again then; the
    // slices before kept the stored count true, and a loop's own writes
    // move it by what they add.
    note_symboldata_change();
    progress.result = 0;
    return true;
}

bool VexoChronovault::trim_given_up(const TrimProgress& progress)
{
    if (progress.beyond >= 0) {
        note_symboldata_change();
    }
    return false;
}

void VexoChronovault::after_slice() const
{
    if (after_deletion_slice) {
        after_deletion_slice();
    }
}

void VexoChronovault::recording_log_error(HistorizeSymbolData& data, uint32_t extension_result, bool value_set)
{
    if (data.recording_result == 0 && extension_result == 0 && value_set) {
        // As for log_state: a clean tick during an outage is no recovery.
        if (!write_failures.in_outage()) {
            data.error_logged = false;
        }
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
        // The read succeeded and its rows could not be written: that is the
        // database's failure, not the source's.
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_HISTORIZE_FAILED", domain.c_str())
            << data.symbol << error_name(static_cast<uint32_t>(data.recording_result));
    }
    data.error_logged = true;
}

} // namespace VexoChronovault
