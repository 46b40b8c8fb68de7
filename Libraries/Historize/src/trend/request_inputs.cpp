// What the two trend-line requests share: the check of the window, the
// resolution of an axis to its symbol id, archive and sub-symbol, the row
// limit and access check of a symbol, and the window's ends in milliseconds.

#include "historize/historize_request.h"

#include "helper/database.h"
#include "helper/error_names.h"
#include "helper/query.h"
#include "helper/symbol_path.h"
#include "historize/accepted_counts.h"
#include "historize/historize_errors.h"
#include "trend_internal.h"

namespace VexoChronovault {

namespace {

constexpr const char* first_keyword = "First";
constexpr const char* latest_keyword = "Latest";
constexpr const char* null_keyword = "Null";

// Keywords are only ever strings: a time or a duration whose text happens to
// read like one must not pass for it.
std::string keyword_of(const VexoSrv::Value& point)
{
    // Other types give an empty string, which equals none of the keywords.
    return point.type() == VexoSrv::ValueType::String ? point.get_string() : std::string();
}

[[noreturn]] void throw_invalid_start_end()
{
    throw HistorizeException(INVALID_START_END);
}

} // namespace

// Rejects only what can be told without the database. First to Latest passes, and so does an
// unknown text, which convert_point_in_time_to_ms refuses later.
void validate_point_in_time(const InputStartEnd& input)
{
    const std::string start = keyword_of(input.start);
    const std::string end = keyword_of(input.end);
    // Has to come before the next test, which a pair of Nulls would also meet: two Nulls cancel
    // the run, a single one is an error.
    if (start == null_keyword && end == null_keyword)
        throw CancelRunException();
    if (start == null_keyword || end == null_keyword || start == latest_keyword || end == first_keyword)
        throw_invalid_start_end();
    // A duration is measured from the other end, so two of them leave the window without a fixed
    // point.
    if (input.start.type() == VexoSrv::ValueType::TimeSpan && input.end.type() == VexoSrv::ValueType::TimeSpan)
        throw_invalid_start_end();
}

// A symbol can have a row per archive; the newest one is taken. Without a row the id is 0.
int32_t query_request_symboldata_id_by_symbol(Database& db, const std::string& symbol)
{
    return detail::query_single_row<int32_t>(
        db, "SELECT rowid FROM symboldata WHERE symbol = ? ORDER BY archived DESC LIMIT 1;", symbol);
}

// Takes the archive of the record with the latest time, which need not be the highest archive
// number. 0 when the symbol has no record.
uint64_t query_latest_archive_version(Database& db, int32_t symbol_id)
{
    return detail::query_single_row<uint64_t>(
        db, "SELECT archived FROM record WHERE symbolid = ? ORDER BY updated DESC LIMIT 1", symbol_id);
}

// Records of every filter code count here, aggregates included. Without a record the answer is 0,
// which a caller cannot tell from a time of 0.
int64_t query_timestamp_of_oldest_record(Database& db, int32_t symbol_id, uint64_t archive)
{
    return detail::query_single_row<int64_t>(
        db, "SELECT updated FROM record WHERE symbolid = ? AND archived = ? ORDER BY updated ASC LIMIT 1",
        symbol_id, archive);
}

int64_t query_timestamp_of_latest_record(Database& db, int32_t symbol_id, uint64_t archive)
{
    return detail::query_single_row<int64_t>(
        db, "SELECT updated FROM record WHERE symbolid = ? AND archived = ? ORDER BY updated DESC LIMIT 1",
        symbol_id, archive);
}

// A symbol absent from the configuration and one configured but without accepted counts fail with
// the same error.
int32_t row_limit_from_config(const VexoSrv::Context& context, const std::string& symbol,
                              VexoSrv::IVexoSrvExtHost* host, const AcceptedCounts& accepted)
{
    const std::string path = "historizedSymbolList" + VexoSrv::path_separator() + symbol;
    const VexoSrv::Value entry = host->get_config_value(context, path.c_str());
    if (entry.type() == VexoSrv::ValueType::Null)
        throw HistorizeException(MISSING_HISTORIZE_SYMBOL, symbol);
    const std::optional<EntryCounts> counts = accepted.for_entry(symbol, entry);
    if (!counts)
        throw HistorizeException(MISSING_HISTORIZE_SYMBOL, symbol);
    return counts->row_limit;
}

// Runs the symbol with the Check option and turns a failure into an exception. The order decides
// which error is reported: missing access first, then the command's own result, and a general host
// failure last.
void check_for_server_error(const VexoSrv::Context& context, const std::string& symbol,
                            VexoSrv::IVexoSrvExtHost* host)
{
    VexoSrv::Command command(symbol);
    command.set_options(VexoSrv::CommandOption::Check);
    const VexoSrv::ErrorValue host_result = host->execute_command(context, command);
    if (host_result == VexoSrv::ErrorValue::INSUFFICIENT_ACCESS)
        throw HistorizeException(INSUFFICIENT_ACCESS);
    if (command.result() == VexoSrv::ErrorValue::INVALID_SUBSYMBOL)
        throw HistorizeException(INVALID_SUBSYMBOL);
    if (command.result() != VexoSrv::ErrorValue::SUCCESS)
        throw HistorizeException(UNEXPECTED, VexoSrv::get_error_string(command.result()).str());
    if (host_result != VexoSrv::ErrorValue::SUCCESS)
        throw HistorizeException(UNEXPECTED, VexoSrv::get_error_string(host_result).str());
}

// Needs archive to be set. When no row matches, structure_id stays as it was and nothing is
// thrown; the caller decides whether the path had to name a member.
void HistorizeRequestQueries::structure_id_of_subsymbol(Database& db, const std::string& path)
{
    if (path.empty())
        return;
    Query lookup(db, "SELECT id FROM structure WHERE path = ? AND archived = ?");
    lookup << path << archive;
    if (lookup.Next()) {
        int64_t id = 0;
        lookup >> id;
        structure_id = id;
    }
}

// For a TimeSpan the result is a length, not a point in time, until calculate_timespan combines it
// with the other end. First and Latest read symbol_id and archive, so both must be set before.
int64_t HistorizeRequestQueries::convert_point_in_time_to_ms(Database& db, const VexoSrv::Value& point)
{
    switch (point.type()) {
    case VexoSrv::ValueType::String: {
        const std::string keyword = point.get_string();
        if (keyword == first_keyword)
            return query_timestamp_of_oldest_record(db, symbol_id, archive);
        if (keyword == latest_keyword)
            return query_timestamp_of_latest_record(db, symbol_id, archive);
        // Reached by Null and by any text that is not a keyword.
        throw_invalid_start_end();
    }
    case VexoSrv::ValueType::DateTime:
        return point.get_timestamp().milliseconds();
    case VexoSrv::ValueType::TimeSpan:
        return point.get_timespan().milliseconds();
    default:
        throw_invalid_start_end();
    }
}

// Replaces the end given as a duration: a start of 3,600,000 ms with an end at 10,000,000 becomes
// 6,400,000. The types come from input, since start and end no longer show which of them is a
// length.
void HistorizeRequestQueries::calculate_timespan(const InputStartEnd& input)
{
    const bool start_is_span = input.start.type() == VexoSrv::ValueType::TimeSpan;
    const bool end_is_span = input.end.type() == VexoSrv::ValueType::TimeSpan;
    // Milliseconds of 64-bit nanosecond times: the sums cannot overflow.
    if (start_is_span && !end_is_span)
        start = end - start;
    else if (!start_is_span && end_is_span)
        end = start + end;
    // Equal ends pass, as the queries include both. A negative duration puts the start after the
    // end and is refused here.
    if (start > end)
        throw_invalid_start_end();
}

void HistorizeRequestQueries::timeframe_per_symbol(Database& db, const InputStartEnd& input)
{
    // Both ends are converted before they are combined, because either may be the one the other is
    // measured from.
    start = convert_point_in_time_to_ms(db, input.start);
    end = convert_point_in_time_to_ms(db, input.end);
    calculate_timespan(input);
}

} // namespace VexoChronovault
