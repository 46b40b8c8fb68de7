// "GetTrendLineWindow": the time span that the axes of a chart cover.

#include "historize/historize_request.h"

#include <algorithm>

#include "helper/database.h"
#include "helper/symbol_path.h"
#include "historize/historize_errors.h"
#include "trend_internal.h"

namespace VexoChronovault {

namespace {

bool axis_has_records(Database& db, int32_t symbol_id, uint64_t archive)
{
    return symbol_id != 0 &&
           detail::query_single_row<int32_t>(
               db, "SELECT 1 FROM record WHERE symbolid = ? AND archived = ? LIMIT 1", symbol_id, archive) == 1;
}

} // namespace

void HistorizeRequestQueries::timeframe_several_symbols(std::optional<int64_t>& merged_start,
                                                        std::optional<int64_t>& merged_end) const
{
    if (!merged_start && !merged_end) {
        merged_start = start;
        merged_end = end;
        return;
    }
    if (merged_start)
        merged_start = std::min(*merged_start, start);
    if (merged_end)
        merged_end = std::max(*merged_end, end);
}

void get_window(Database& db, const VexoSrv::Context& /*context*/, VexoSrv::Command& command)
{
    const VexoSrv::Value& request = command.write_value();
    if (request.type() != VexoSrv::ValueType::Map && request.type() != VexoSrv::ValueType::Struct)
        throw HistorizeException(INVALID_WRITEVALUE);
    VexoSrv::Value& reply = command.read_value();
    reply.set_type(VexoSrv::ValueType::Map);

    const InputStartEnd input{request["xAxisStart"], request["xAxisEnd"]};
    validate_point_in_time(input);

    // An axis without records (never recorded, or not configured at all) has
    // no span of its own: "First" and "Latest" find no row there. It neither
    // stretches the window of the axes that have data nor makes one up, so
    // when no axis has records the reply has no members.
    Query unused;
    std::optional<int64_t> merged_start, merged_end;
    const VexoSrv::Value& entries = request["yAxes"];
    for (auto entry = entries.begin_vector(); entry != entries.end_vector(); ++entry) {
        HistorizeRequestQueries axis(unused);
        axis.symbol = VexoSrv::name_from_path((*entry)["symbol"].get_string().c_str());
        axis.symbol_id = query_request_symboldata_id_by_symbol(db, axis.symbol);
        axis.archive = query_latest_archive_version(db, axis.symbol_id);
        axis.timeframe_per_symbol(db, input);
        if (axis_has_records(db, axis.symbol_id, axis.archive))
            axis.timeframe_several_symbols(merged_start, merged_end);
    }
    if (merged_start)
        reply.insert_or_update("xAxisStart", VexoSrv::Value(detail::timestamp_from_ms(*merged_start)));
    if (merged_end)
        reply.insert_or_update("xAxisEnd", VexoSrv::Value(detail::timestamp_from_ms(*merged_end)));
}

} // namespace VexoChronovault
