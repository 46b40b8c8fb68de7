// "GetTrendLineData": the points of every axis, read at the aggregation level
// whose row count suits the display width and the symbol's row limit.
//
// Counting decides the level before any row is read, so an axis carries
// about as many points as the display width however long the window is.

#include "historize/historize_request.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "helper/database.h"
#include "helper/query.h"
#include "helper/symbol_path.h"
#include "historize/aggregate_levels.h"
#include "historize/historize_errors.h"
#include "trend_internal.h"

namespace VexoChronovault {

namespace {

constexpr const char* raw_level = "RAW_DATA";

// The rows of a structured symbol's member, one per record. The shutdown
// flags only the root row of a symbol's newest value, so a member reads the
// Stop flag from its root: files written before, without flagged members,
// answer it too. Its own flag is kept otherwise, for the Start of the first
// value and for the aggregates, whose flags are the member's own.
#define MEMBER_ROWS                                                                                                \
    "SELECT rd.updated, v.value, v.result, CASE root.flag WHEN 2 THEN 2 ELSE v.flag END FROM record AS rd "      \
    "LEFT JOIN value AS v ON rd.valueid = v.root_valueid JOIN value AS root ON root.id = rd.valueid"

// A count read before the rows may be outdated by the time they are read;
// reserving is only a hint and must not allocate for a runaway count.
constexpr uint64_t max_reserved_points = 1 << 16;

// A path that reaches below the symbol must name a member recorded in the
// symbol's archive; reading the whole symbol in its place would answer
// values the caller did not ask for.
void require_known_subsymbol(const HistorizeRequestQueries& axis, const std::string& path)
{
    if (!axis.structure_id && path != axis.symbol)
        throw HistorizeException(INVALID_SUBSYMBOL);
}

VexoSrv::Value& append_axis(VexoSrv::Value& reply)
{
    VexoSrv::Value& axes = reply["axesData"];
    axes.set_type(VexoSrv::ValueType::Vector);
    return axes.push_back(VexoSrv::Value(VexoSrv::ValueType::Vector));
}

} // namespace

void FilterData::set_min_max(const std::string& level)
{
    if (level == raw_level) {
        minimum = maximum = RAW_DATA;
        return;
    }
    if (const std::optional<size_t> found = level_named(level)) {
        minimum = static_cast<int32_t>(AGGREGATE_LEVELS[*found].minimum);
        maximum = static_cast<int32_t>(AGGREGATE_LEVELS[*found].maximum);
    }
}

void HistorizeRequestQueries::bind_level_window(Query& statement, int64_t key, bool raw) const
{
    statement << key;
    if (raw)
        statement << int32_t{0};
    else
        statement << filter.minimum << filter.maximum;
    statement << start << end << archive;
}

int32_t HistorizeRequestQueries::count_rows(Database& db, const char* sql, bool raw)
{
    // Counted over the whole symbol's records, sub-symbol or not.
    Query count(db, sql);
    bind_level_window(count, symbol_id, raw);
    int32_t rows = 0;
    if (count.Next())
        count >> rows;
    return rows;
}

int32_t HistorizeRequestQueries::query_filtered_count(Database& db)
{
    return count_rows(db,
                      "SELECT COUNT(record.id) FROM record WHERE symbolid = ? AND (filter = ? OR filter = ?) "
                      "AND updated >= ? AND updated <= ? AND archived = ?",
                      false);
}

int32_t HistorizeRequestQueries::query_raw_count(Database& db)
{
    return count_rows(db,
                      "SELECT COUNT(record.[id]) FROM record WHERE symbolid = ? AND filter = ? AND updated >= ? "
                      "AND updated <= ? AND archived = ?",
                      true);
}

void HistorizeRequestQueries::prepare_data_statement(Database& db, const char* sql, bool raw)
{
    query.set(db, sql);
    bind_level_window(query, structure_id ? *structure_id : symbol_id, raw);
    if (!raw)
        query << filter.minimum << filter.maximum;
}

void HistorizeRequestQueries::query_filtered_symbol_data(Database& db)
{
    // "+rd.updated" orders as "rd.updated" does, but keeps the planner from
    // walking every level of the symbol's window in time order through
    // (symbolid, archived, updated) just to save sorting the few rows of the
    // level that (symbolid, archived, filter, updated) finds.
    prepare_data_statement(db,
                           "SELECT rd.updated, v.value, v.result, v.flag FROM record AS rd LEFT JOIN value AS v "
                           "ON v.id = rd.valueid WHERE rd.symbolid = ? AND (filter = ? OR filter = ?) AND "
                           "rd.updated >= ? AND rd.updated <= ? AND archived = ? ORDER BY CASE rd.filter WHEN ? "
                           "THEN 1 WHEN ? THEN 1 ELSE 0 END, +rd.updated ",
                           false);
}

void HistorizeRequestQueries::query_filtered_subsymbol_data(Database& db)
{
    prepare_data_statement(db,
                           MEMBER_ROWS " WHERE v.structureid= ? AND (filter = ? OR filter = ?) "
                           "AND rd.updated >= ? AND rd.updated <= ? AND archived = ? ORDER BY CASE rd.filter "
                           "WHEN ? THEN 1 WHEN ? THEN 1 ELSE 0 END, rd.updated;",
                           false);
}

void HistorizeRequestQueries::query_raw_symbol_data(Database& db)
{
    prepare_data_statement(db,
                           "SELECT rd.updated, v.value, v.result, v.flag FROM record AS rd LEFT JOIN value AS v "
                           "ON v.id = rd.valueid WHERE rd.symbolid = ? AND filter =  ? AND rd.updated >= ? AND "
                           "rd.updated <= ? AND archived = ? ORDER BY rd.updated ",
                           true);
}

void HistorizeRequestQueries::query_raw_subsymbol_data(Database& db)
{
    prepare_data_statement(db,
                           MEMBER_ROWS " WHERE v.structureid= ? AND rd.filter = ? AND "
                           "rd.updated >= ? AND rd.updated <= ? AND archived = ? ORDER BY rd.updated;",
                           true);
}

void HistorizeRequestQueries::get_filtered_data(Database& db)
{
    if (structure_id)
        query_filtered_subsymbol_data(db);
    else
        query_filtered_symbol_data(db);
}

void HistorizeRequestQueries::get_raw_data(Database& db)
{
    if (structure_id)
        query_raw_subsymbol_data(db);
    else
        query_raw_symbol_data(db);
}

int32_t HistorizeRequestQueries::get_optimized_data(Database& db, int32_t display_width, int32_t row_limit)
{
    // Coarsest first, the raw rows last: the first level with enough rows
    // for the width wins.
    std::vector<std::string> levels;
    for (size_t level = LEVEL_COUNT; level-- > 0;) {
        levels.emplace_back(AGGREGATE_LEVELS[level].unit);
    }
    levels.emplace_back(raw_level);
    const std::string coarsest_level = levels.front();
    std::string best_level = coarsest_level;
    int32_t best_count = 0;
    for (const std::string& level : levels) {
        const bool raw = level == raw_level;
        int32_t count = 0;
        if (raw) {
            count = query_raw_count(db);
        } else {
            filter.set_min_max(level);
            count = query_filtered_count(db);
        }
        if (count > row_limit && level != coarsest_level) {
            if (best_count == 0)
                throw HistorizeException(UNABLE_TO_OPTIMIZE);
            filter.set_min_max(best_level);
            get_filtered_data(db);
            return best_count;
        }
        if (count >= display_width && !raw) {
            get_filtered_data(db);
            return count;
        }
        if (raw) {
            filter.set_min_max(raw_level);
            get_raw_data(db);
            return std::max(count, 0);
        }
        if (count > best_count) {
            best_level = level;
            best_count = count;
        }
    }
    return 0;  // not reached: the raw level always returns
}

bool HistorizeRequestQueries::fetch_row(NodeDatabaseData& row)
{
    if (!query.Next())
        return false;
    query >> row.updated >> row.value >> row.result >> row.flag;
    return true;
}

void HistorizeRequestQueries::add_node_beyond_requested_timespan(Database& db, VexoSrv::Value& axis)
{
    static constexpr const char* statements[2][2] = {
        // before the start, after the end
        {"SELECT rd.updated, v.value, v.result, v.flag FROM record AS rd LEFT JOIN value AS v ON v.id = "
         "rd.valueid WHERE rd.symbolid = ? AND rd.updated < ?  AND filter = ?  AND archived = ? ORDER BY "
         "rd.updated DESC LIMIT 1 ",
         "SELECT rd.updated, v.value, v.result, v.flag FROM record AS rd LEFT JOIN value AS v ON v.id = "
         "rd.valueid WHERE rd.symbolid = ? AND rd.updated > ? AND filter = ? AND archived = ? ORDER BY "
         "rd.updated LIMIT 1 "},
        {MEMBER_ROWS " WHERE v.structureid= ? AND rd.updated < ?  AND filter = ?  AND archived = ? ORDER BY "
                     "rd.updated DESC LIMIT 1 ",
         MEMBER_ROWS " WHERE v.structureid= ? AND rd.updated > ? AND filter = ? AND archived = ? ORDER BY "
                     "rd.updated LIMIT 1 "},
    };
    const bool before_start = axis.size() == 0;
    Query neighbour(db, statements[structure_id ? 1 : 0][before_start ? 0 : 1]);
    if (structure_id)
        neighbour << *structure_id;
    else
        neighbour << symbol_id;
    neighbour << (before_start ? start : end) << int32_t{0} << archive;
    if (!neighbour.Next())
        return;
    NodeDatabaseData row;
    neighbour >> row.updated >> row.value >> row.result >> row.flag;
    VexoSrv::Value point(VexoSrv::ValueType::Map);
    set_node_data(point, row);
    append_point(axis, point);
}

void HistorizeRequestQueries::add_unsorted_data(VexoSrv::Value& axis)
{
    VexoSrv::Value point(VexoSrv::ValueType::Map);
    NodeDatabaseData row;
    while (fetch_row(row)) {
        set_node_data(point, row);
        append_point(axis, point);
    }
}

void HistorizeRequestQueries::add_sorted_data(VexoSrv::Value& axis, uint64_t display_width, uint64_t row_count)
{
    // A width of 1 has no half; it is answered as one bucket.
    const uint64_t half_width = std::max<uint64_t>(display_width / 2, 1);
    const uint64_t bucket_rows = row_count / half_width + 1;
    VexoSrv::Value point(VexoSrv::ValueType::Map);
    uint64_t consumed = 0;
    bool rows_left = true;
    while (rows_left && consumed < row_count) {
        SortDataMinMax bucket;
        uint64_t steps = 0;
        while (steps < bucket_rows) {
            ++steps;
            NodeDatabaseData row;
            if (!fetch_row(row)) {
                rows_left = false;
                break;
            }
            sort(bucket, row);
            if (bucket.flagged)
                break;
        }
        consumed += steps;
        add_sorted_node(axis, point, bucket);
    }
}

bool HistorizeRequestQueries::min_max(VexoSrv::Value& axis, int32_t display_width, int32_t row_count)
{
    if (row_count <= 0)
        return false;
    const auto width = static_cast<uint32_t>(display_width);
    const auto rows = static_cast<uint32_t>(row_count);
    if (width != 0 && width < rows) {
        axis.reserve(std::min<uint64_t>(width, max_reserved_points) + 1);
        add_sorted_data(axis, width, rows);
    } else {
        axis.reserve(std::min<uint64_t>(rows, max_reserved_points) + 1);
        add_unsorted_data(axis);
    }
    return true;
}

void get_data(Database& db, const VexoSrv::Context& context, VexoSrv::Command& command,
              VexoSrv::IVexoSrvExtHost* host, const AcceptedCounts& accepted)
{
    const VexoSrv::Value& request = command.write_value();
    if (request.type() != VexoSrv::ValueType::Map && request.type() != VexoSrv::ValueType::Struct)
        throw HistorizeException(INVALID_WRITEVALUE);
    VexoSrv::Value& reply = command.read_value();
    reply = VexoSrv::Value(VexoSrv::ValueType::Map);

    const int32_t display_width = request["displayWidth"].get_int32();
    const InputStartEnd input{request["xAxisStart"], request["xAxisEnd"]};
    validate_point_in_time(input);

    const NodePosition neighbours = additional_node_location(input);
    Query data_query;
    bool found = false;
    const VexoSrv::Value& axes = request["yAxes"];
    for (auto entry = axes.begin_vector(); entry != axes.end_vector(); ++entry) {
        const std::string path = (*entry)["symbol"].get_string();
        HistorizeRequestQueries axis(data_query);
        axis.symbol = VexoSrv::name_from_path(path.c_str());
        axis.symbol_id = query_request_symboldata_id_by_symbol(db, axis.symbol);
        axis.archive = query_latest_archive_version(db, axis.symbol_id);
        const int32_t row_limit = row_limit_from_config(context, axis.symbol, host, accepted);
        check_for_server_error(context, axis.symbol, host);
        axis.timeframe_per_symbol(db, input);
        axis.structure_id_of_subsymbol(db, path);
        require_known_subsymbol(axis, path);

        const int32_t row_count = axis.get_optimized_data(db, display_width, row_limit);
        VexoSrv::Value& points = append_axis(reply);
        if (neighbours & NODE_BEFORE_START)
            axis.add_node_beyond_requested_timespan(db, points);
        if (!axis.min_max(points, display_width, row_count)) {
            points.clear();
            continue;
        }
        found = true;
        if (neighbours & NODE_AFTER_END)
            axis.add_node_beyond_requested_timespan(db, points);
    }
    if (!found)
        throw HistorizeException(NODATA_FOUND);
}

} // namespace VexoChronovault
