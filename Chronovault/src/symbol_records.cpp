// Small operations around the loop and symbol records: a symbol's symboldata
// row, its server domain, loop names and the start/finish log lines.

#include "chronovault/VexoChronovault.h"

#include "chronovault/host_config.h"
#include "chronovault/write_unit.h"
#include "helper/algorithm/number.h"
#include "helper/log.h"
#include "historize/store_queries.h"

namespace VexoChronovault {

bool VexoChronovault::symboldata_add_update_entry(const std::string& symbol)
{
    WriteUnit unit(database, recording_mutex, write_failures, units);
    if (unit.conflicted()) {
        return false;
    }
    note_symboldata_change();
    // The name's current series keeps its row, its count set to what its
    // ring holds, aggregates included: with its raw rows alone the ring
    // would grow past maxEntries by its aggregate rows. A name without one
    // starts its first.
    const SeriesRow series = query_current_series(database, symbol);
    if (series.symbol_id == 0) {
        query_symboldata_add_entry(database, 0, symbol, 0);
        return true;
    }
    // The archive is the series row's own, not its newest record's: a series
    // a rename has just opened holds no record, and that look-up would answer
    // 0, zeroing the first series' count and leaving this one's as it was.
    const auto archive = static_cast<uint64_t>(series.archive);
    query_symboldata_update_count(database, query_series_record_count(database, series.symbol_id, archive), symbol,
                                  archive);
    return true;
}

std::string VexoChronovault::get_domain(const std::string& symbol)
{
    // The symbol's own entry first: a listener calls this per notification,
    // and SYMBOLS holds every symbol of the server.
    const VexoSrv::Context server = context_for_domain(server_domain);
    const VexoSrv::Value own = read_config(host, server, "SYMBOLS::" + symbol + "::DOMAIN");
    if (own.isset()) {
        return own.get_string();
    }
    const VexoSrv::Value symbols = read_config(host, server, "SYMBOLS");
    return symbols[symbol]["DOMAIN"].get_string();
}

std::string VexoChronovault::unique_timer_name(const std::string& loop_domain, int64_t interval)
{
    return loop_domain + "_" + VexoSrv::Algorithm::to_string(static_cast<long long>(interval));
}

void VexoChronovault::log_start_and_finish_recording(const char* message, const std::string& symbol,
                                                     int64_t interval, int32_t max_entries)
{
    VexoSrv::Log(VexoSrv::Severity::Info, message, domain.c_str())
        << symbol << VexoSrv::Algorithm::to_string(static_cast<long long>(interval))
        << VexoSrv::Algorithm::to_string(max_entries);
}

} // namespace VexoChronovault
