/*
 * Keeps one symbol's recording settings and a list of on/off switches, so a reading handled late
 * is judged by the state at its read time. The list empties once readings catch up.
 */
#include "historize/historize_symbol_data.h"

#include <cstdint>

#include "VexoSrvExtData.h"
#include "historize/store_queries.h"

namespace VexoChronovault {

void HistorizeSymbolData::set_data(Database& db, const VexoSrv::Value& historized_symbol_list, const std::string& name)
{
    const VexoSrv::Value& entry = historized_symbol_list[name];
    symbol = name;
    recording_enabled = entry["recordingEnabled"].get_bool();
    row_limit = entry["rowLimit"].get_int32();
    max_entries = entry["maxEntries"].get_int32();
    const SeriesRow series = query_current_series(db, symbol);
    symbol_id = series.symbol_id;
    archive = series.archive;
    is_new = true;
    ring_within = -1;
}

void HistorizeSymbolData::switch_recording(bool enabled, int64_t now_ms)
{
    if (enabled == recording_enabled) {
        return;
    }
    if (recording_switches.empty()) {
        // The state before the first switch, for the readings older than it.
        recording_switches.emplace_back(INT64_MIN, recording_enabled);
    }
    recording_switches.emplace_back(now_ms, enabled);
    recording_enabled = enabled;
}

bool HistorizeSymbolData::recorded_at(int64_t read_ms) const
{
    // Newest first: with off at 100 and on at 200, a reading from 150 skips 200 and gets off.
    for (auto switched = recording_switches.rbegin(); switched != recording_switches.rend(); ++switched) {
        if (switched->first <= read_ms) {
            return switched->second;
        }
    }
    // Reached with an empty list, as the INT64_MIN entry matches any time.
    return recording_enabled;
}

void HistorizeSymbolData::processed_reading(int64_t read_ms)
{
    // Later readings would get the last switch's state, which recording_enabled already holds;
    // this relies on readings being processed in time order.
    if (!recording_switches.empty() && recording_switches.back().first <= read_ms) {
        recording_switches.clear();
    }
}

} // namespace VexoChronovault
