/*
 * Runs the statements that recording needs on each tick, all prepared once in TickStatements and
 * reused from call to call. A method binds its parameters in the order of the statement's
 * placeholders, then runs it through execute for a write or through the row readers for a lookup.
 * Since the statements are shared state of the object, a call has to finish with its statement
 * before the next one binds it. Writes report failure by their result, while several lookups throw
 * when their statement did not prepare.
 */
#include "historize/execute_queries_each_tick.h"

#include "historize/historize_errors.h"
#include "historize/record_time_unit.h"
#include "historize/structure_tree.h"
#include "historize/value_row.h"
#include "tick_statements.h"

using namespace VexoChronovault;

namespace {

// Runs a statement whose parameters are already bound; resets it either way.
bool execute(Query& statement)
{
    return statement.Exec(ExecMode::Reset);
}

// The newest of `statement` for the symbol, or nothing; a statement that did
// not prepare fails as a one-off look-up does.
std::optional<int32_t> newest_of(Query& statement, const std::string& symbol)
{
    if (statement.last_result() != 0) {
        throw HistorizeException(DATABASE);
    }
    statement << symbol;
    // No row gives nothing rather than 0, so each caller decides whether a missing row means 0 or
    // has to be told apart.
    return first_row<int32_t>(statement);
}

} // namespace

ExecuteQueriesEachTick::ExecuteQueriesEachTick(Database& db) : prepared(std::make_unique<TickStatements>(db)) {}

ExecuteQueriesEachTick::~ExecuteQueriesEachTick() = default;

bool ExecuteQueriesEachTick::insert_value_row(const ValueRow& row)
{
    return VexoChronovault::insert_value_row(prepared->insert_value_row, row);
}

bool ExecuteQueriesEachTick::insert_record(const RecordRow& row)
{
    Query& insert = prepared->insert_record;
    insert << row.valueid << row.symbol_id << row.updated_ms << row.filter << row.archive;
    return execute(insert);
}

bool ExecuteQueriesEachTick::update_record(int64_t id, const RecordRow& row)
{
    Query& update = prepared->update_record_by_id;
    if (update.last_result() != 0) {  // the statement did not prepare
        return false;
    }
    // The row's columns are bound in the same order as in insert_record; the id of the record to
    // overwrite comes last.
    update << row.valueid << row.symbol_id << row.updated_ms << row.filter << row.archive << id;
    return execute(update);
}

// Returns at most the rows that exist, so a series with 3 records asked for 10 gives 3 and an
// empty one gives an empty vector. Each record comes with its value id, so that a caller can reach
// both the record and its value tree.
std::vector<OldRecord> ExecuteQueriesEachTick::oldest_records(int32_t symbol_id, int64_t archive, int64_t rows)
{
    Query& oldest = prepared->select_oldest_records;
    oldest << symbol_id << archive << rows;
    std::vector<OldRecord> records;
    read_rows(oldest, [&] {
        OldRecord record;
        oldest >> record.id >> record.value_id;
        records.push_back(record);
        // True asks for the next row; the lookups that need one row return false instead.
        return true;
    });
    return records;
}

std::vector<int64_t> ExecuteQueriesEachTick::oldest_value_ids(int32_t symbol_id, int64_t archive, int64_t rows)
{
    Query& oldest = prepared->select_oldest_valueids;
    oldest << symbol_id << archive << rows;
    std::vector<int64_t> value_ids;
    read_rows(oldest, [&] {
        int64_t value_id = 0;
        oldest >> value_id;
        value_ids.push_back(value_id);
        return true;
    });
    return value_ids;
}

// The value ids of these records have to be read with oldest_value_ids beforehand: once the record
// rows are gone, nothing here leads to their value trees any more.
bool ExecuteQueriesEachTick::delete_oldest_records(int32_t symbol_id, int64_t archive, int64_t rows)
{
    prepared->delete_oldest_records << symbol_id << archive << rows;
    return execute(prepared->delete_oldest_records);
}

int32_t ExecuteQueriesEachTick::record_count(int32_t symbol_id, int64_t archive)
{
    prepared->count_records << symbol_id << archive;
    return single_row(prepared->count_records, int32_t{0});
}

int32_t ExecuteQueriesEachTick::raw_record_count(int32_t symbol_id, int64_t archive)
{
    // Counts the raw level alone, whereas record_count is given no filter and so takes in the
    // aggregates too.
    prepared->count_records_by_filter << symbol_id << static_cast<uint32_t>(RAW_DATA) << archive;
    return single_row(prepared->count_records_by_filter, int32_t{0});
}

bool ExecuteQueriesEachTick::has_record_of_value(int32_t symbol_id, int64_t archive, int64_t value_id)
{
    prepared->select_record_of_value << symbol_id << archive << value_id;
    return single_row(prepared->select_record_of_value, int32_t{0}) != 0;
}

// Lends the two prepared delete statements to delete_subsymbols_value and passes its result on: 0,
// or 12 when a delete failed and the root row stayed.
int32_t ExecuteQueriesEachTick::remove_value_tree(int64_t root_id, bool structured)
{
    return delete_subsymbols_value(root_id, prepared->delete_value_tree, prepared->delete_value_row, structured);
}

int32_t ExecuteQueriesEachTick::symboldata_id(const std::string& symbol)
{
    return newest_of(prepared->select_symboldata_id, symbol).value_or(0);
}

// Uses the same statement as symboldata_id but reads both columns of its first row, so the id and
// the archive belong together. Without a row the result keeps symbol_id 0 and archive 0.
SeriesRow ExecuteQueriesEachTick::current_series(const std::string& symbol)
{
    Query& select = prepared->select_symboldata_id;
    if (select.last_result() != 0) {
        throw HistorizeException(DATABASE);
    }
    select << symbol;
    SeriesRow series;
    read_rows(select, [&] {
        select >> series.symbol_id >> series.archive;
        return false;
    });
    return series;
}

// Nothing means that the symbol has no row for this archive; a row whose count is 0 gives 0.
std::optional<int32_t> ExecuteQueriesEachTick::symboldata_count(const std::string& symbol, int64_t archive)
{
    prepared->select_symboldata_count << symbol << archive;
    return first_row<int32_t>(prepared->select_symboldata_count);
}

bool ExecuteQueriesEachTick::has_symboldata_row(const std::string& symbol, int64_t archive)
{
    Query& select = prepared->select_symboldata_symbol;
    select << symbol << archive;
    bool has_row = false;
    read_rows(select, [&] {
        has_row = true;
        return false;
    });
    return has_row;
}

// Changes the count by an increment and finds the row by its id, so the caller needs no symbol
// name; set_symboldata_count writes an absolute count and finds the row by name.
bool ExecuteQueriesEachTick::add_to_symboldata_count(int32_t increment, int32_t symbol_id, int64_t archive)
{
    prepared->update_symboldata_count_by_rowid << increment << symbol_id << archive;
    return execute(prepared->update_symboldata_count_by_rowid);
}

bool ExecuteQueriesEachTick::set_symboldata_count(int32_t count, const std::string& symbol, int64_t archive)
{
    prepared->update_symboldata_count << count << symbol << archive;
    return execute(prepared->update_symboldata_count);
}

bool ExecuteQueriesEachTick::add_symboldata_row(const std::string& symbol, int32_t count, int64_t archive)
{
    prepared->insert_symboldata << symbol << count << archive;
    return execute(prepared->insert_symboldata);
}

// Gives 0 without a root row, which looks the same as a stored type 0; stored_structure keeps the
// two apart.
int32_t ExecuteQueriesEachTick::root_type(const std::string& symbol)
{
    prepared->select_structure_root_type << symbol;
    return single_row(prepared->select_structure_root_type, int32_t{0});
}

std::optional<StoredStructure> ExecuteQueriesEachTick::stored_structure(const std::string& symbol)
{
    // The root row decides whether there is a stored structure at all. Once it is found, a missing
    // archive on either side just reads as 0, and the caller gets both archives to compare.
    const std::optional<int32_t> type = newest_of(prepared->select_structure_root_type, symbol);
    if (!type) {
        return std::nullopt;
    }
    StoredStructure stored;
    stored.root_type = *type;
    stored.symboldata_archive = newest_of(prepared->select_symboldata_archive, symbol).value_or(0);
    stored.structure_archive = newest_of(prepared->select_structure_archive, symbol).value_or(0);
    return stored;
}

int64_t ExecuteQueriesEachTick::structure_id_by_path(const std::string& path, int64_t archive)
{
    prepared->select_structure_id_by_path << path << archive;
    // 0 stands for no structure row at this path and archive.
    return single_row(prepared->select_structure_id_by_path, int64_t{0});
}

void ExecuteQueriesEachTick::insert_structure(const VexoSrv::Value& value, const std::string& symbol, uint64_t archive,
                                              bool update)
{
    // No parent id and an empty path make the value the root node of the symbol's tree.
    write_structure(prepared->structures, value, symbol, archive, update, std::nullopt, "");
}
