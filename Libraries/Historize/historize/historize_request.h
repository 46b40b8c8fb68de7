#pragma once
// The trend-line requests "GetTrendLineData" and "GetTrendLineWindow".
//
// Both carry a time window ("xAxisStart", "xAxisEnd") and a list of axes
// ("yAxes", each naming a historized symbol, optionally with a sub-symbol
// path). get_data answers the recorded points of every axis, read at the
// aggregation level that suits the display width and reduced to the
// extremes of each bucket; get_window answers the time span that the axes
// cover.
//
// Thread safety: runs on the host's request thread against the shared main
// connection (serialized); no lock of the extension is taken.
// Failures: everything is thrown: HistorizeException with the extension's
// error code, CancelRunException when both ends of the window are "Null",
// InvalidArgumentException from the statements. What was written into the
// command's read value before a failure stays there.

#include <cstdint>
#include <optional>
#include <string>

#include "VexoSrvExtApi.h"
#include "VexoSrvExtData.h"

class Database;
class Query;

namespace VexoChronovault {

class AcceptedCounts;

// The two ends of the requested window, copied once per request.
struct InputStartEnd {
    VexoSrv::Value start;
    VexoSrv::Value end;
};

// The (minimum, maximum) filter codes of the aggregation level being read.
struct FilterData {
    int32_t minimum = 0;
    int32_t maximum = 0;

    // The unit name of an aggregate level, or "RAW_DATA"; any other name
    // leaves the pair unchanged.
    void set_min_max(const std::string& level);
};

// One fetched row of a data statement.
struct NodeDatabaseData {
    int64_t updated = 0;
    double value = 0.0;
    int32_t result = 0;
    int32_t flag = 0;
};

// One bucket of the reduction: the extremes of its unflagged data rows, the
// last error row, and the flagged row that ended it.
struct SortDataMinMax {
    std::optional<int64_t> minimum_time;
    std::optional<double> minimum_value;
    std::optional<int64_t> maximum_time;
    std::optional<double> maximum_value;
    std::optional<int64_t> error_time;
    int32_t error_result = 0;
    int32_t flag = 0;
    // The row with a Start or Stop flag that ended the bucket; it is always
    // emitted as its own point, after the bucket's other points.
    std::optional<NodeDatabaseData> flagged;
};

// Which raw points just outside the window an axis gets.
enum NodePosition : int32_t {
    NODE_NONE = 0,
    NODE_BEFORE_START = 1,
    NODE_AFTER_END = 2,
    NODE_BOTH = 3,
};

// The state of one axis of a request. A fresh one is built for every axis.
class HistorizeRequestQueries {
public:
    explicit HistorizeRequestQueries(Query& request_query) : query(request_query) {}

    // ---- window and symbol (request inputs)

    // Sets structure_id to the structure row of the full axis path in the
    // symbol's archive; an empty path or a path naming only the symbol
    // leaves it empty.
    void structure_id_of_subsymbol(Database& db, const std::string& path);
    // Milliseconds of one end of the window: a Timestamp, a Timespan (the
    // bare duration), "First" or "Latest". Anything else throws
    // INVALID_START_END.
    int64_t convert_point_in_time_to_ms(Database& db, const VexoSrv::Value& point);
    // Places a Timespan end relative to the other end and refuses a start
    // after the end (INVALID_START_END).
    void calculate_timespan(const InputStartEnd& input);
    // convert_point_in_time_to_ms for start, then end, then calculate_timespan.
    void timeframe_per_symbol(Database& db, const InputStartEnd& input);
    // Folds this axis into the merged window of a window request.
    void timeframe_several_symbols(std::optional<int64_t>& merged_start,
                                   std::optional<int64_t>& merged_end) const;

    // ---- level choice and statements (data request)

    // Chooses the aggregation level, prepares the data statement of that
    // level and returns its row count in the window. Throws
    // UNABLE_TO_OPTIMIZE when a level finer than the coarsest exceeds the row
    // limit before any coarser level had rows.
    int32_t get_optimized_data(Database& db, int32_t display_width, int32_t row_limit);
    int32_t query_filtered_count(Database& db);
    int32_t query_raw_count(Database& db);
    void query_filtered_symbol_data(Database& db);
    void query_filtered_subsymbol_data(Database& db);
    void query_raw_symbol_data(Database& db);
    void query_raw_subsymbol_data(Database& db);
    // The sub-symbol form when the axis has a structure id, else the symbol form.
    void get_filtered_data(Database& db);
    void get_raw_data(Database& db);

    // ---- points (data request)

    // Appends the last raw point before the start (while the axis vector is
    // empty) or the first raw point after the end.
    void add_node_beyond_requested_timespan(Database& db, VexoSrv::Value& axis);
    // Appends one point per remaining row.
    void add_unsorted_data(VexoSrv::Value& axis);
    // Reduces the row_count rows to the extremes of each bucket.
    void add_sorted_data(VexoSrv::Value& axis, uint64_t display_width, uint64_t row_count);
    // add_sorted_data when the rows outnumber the display width, else
    // add_unsorted_data; false when there are no rows.
    bool min_max(VexoSrv::Value& axis, int32_t display_width, int32_t row_count);

    Query& query;
    FilterData filter;
    std::optional<int64_t> structure_id;
    int64_t start = 0;
    int64_t end = 0;
    int32_t symbol_id = 0;
    std::string symbol;
    uint64_t archive = 0;

private:
    bool fetch_row(NodeDatabaseData& row);
    // Binds the key (symbol or structure id), the level's codes, the window
    // and the archive, in the order of the count and data statements.
    void bind_level_window(Query& statement, int64_t key, bool raw) const;
    void prepare_data_statement(Database& db, const char* sql, bool raw);
    int32_t count_rows(Database& db, const char* sql, bool raw);
};

// ---- request inputs

// Refuses the window's forms that no axis can resolve; both ends "Null"
// throws CancelRunException.
void validate_point_in_time(const InputStartEnd& input);
int32_t query_request_symboldata_id_by_symbol(Database& db, const std::string& symbol);
uint64_t query_latest_archive_version(Database& db, int32_t symbol_id);
int64_t query_timestamp_of_oldest_record(Database& db, int32_t symbol_id, uint64_t archive);
int64_t query_timestamp_of_latest_record(Database& db, int32_t symbol_id, uint64_t archive);
// "rowLimit" of the symbol's "historizedSymbolList" entry, or the one last
// accepted when the entry's counts are refused (AcceptedCounts); a missing
// entry, or one whose counts were never accepted, throws
// MISSING_HISTORIZE_SYMBOL with the symbol name.
int32_t row_limit_from_config(const VexoSrv::Context& context, const std::string& symbol,
                              VexoSrv::IVexoSrvExtHost* host, const AcceptedCounts& accepted);
// Asks the host whether the request's context may read the symbol.
void check_for_server_error(const VexoSrv::Context& context, const std::string& symbol,
                            VexoSrv::IVexoSrvExtHost* host);

// ---- the two requests

void get_data(Database& db, const VexoSrv::Context& context, VexoSrv::Command& command,
              VexoSrv::IVexoSrvExtHost* host, const AcceptedCounts& accepted);
void get_window(Database& db, const VexoSrv::Context& context, VexoSrv::Command& command);

// ---- point builders

// Appends the point to the axis and clears it. A point that repeats the
// axis's last reading (same "x" and "y" or "error") is not appended again; a
// flag it carries that the last point lacks moves onto the last point.
void append_point(VexoSrv::Value& axis, VexoSrv::Value& point);
// "x", then "y" or "error", then "flags".
void set_node_data(VexoSrv::Value& point, const NodeDatabaseData& row);
// "flags" = "Start" (1) or "Stop" (2); nothing for other flags.
void add_flag(VexoSrv::Value& point, int32_t flag);
// Folds one row into the bucket.
void sort(SortDataMinMax& bucket, const NodeDatabaseData& row);
// Emits one bucket: the error point or the extremes in time order, then the
// flagged row.
void add_sorted_node(VexoSrv::Value& axis, VexoSrv::Value& point, SortDataMinMax& bucket);
void add_minimum_node(VexoSrv::Value& axis, VexoSrv::Value& point, const SortDataMinMax& bucket);
void add_maximum_node(VexoSrv::Value& axis, VexoSrv::Value& point, const SortDataMinMax& bucket);
void add_error_node(VexoSrv::Value& axis, VexoSrv::Value& point, const SortDataMinMax& bucket);

NodePosition additional_node_location(const InputStartEnd& input);
bool node_based_on_start(VexoSrv::ValueType start_type);
NodePosition node_based_on_end(VexoSrv::ValueType end_type, NodePosition position);

} // namespace VexoChronovault
