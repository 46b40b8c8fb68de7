#include "historize/historize_symbol_data.h"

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

} // namespace VexoChronovault
