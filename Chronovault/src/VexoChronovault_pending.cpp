// Placeholder bodies of the store loops, the configuration listeners and the
// request commands: they accept and do nothing, so that the plug-in links and
// loads while those parts are written.

#include "chronovault/VexoChronovault.h"

#include "historize/historize_symbol_data.h"
#include "historize/record_time_unit.h"

namespace VexoChronovault {

// The command group is left exactly as the host handed it over, with no command in it answered.
void VexoChronovault::on_request(VexoSrv::Context, VexoSrv::CommandGroup*) {}

VexoSrv::ResultPair VexoChronovault::on_change(VexoSrv::Context, const char*, const char*) { return {}; }

// The value arrives by non-const reference, so a handler could alter what gets stored; this one
// leaves it as it came.
VexoSrv::ResultPair VexoChronovault::before_change(VexoSrv::Context, const char*, VexoSrv::Value&, const char*)
{
    return {};
}

VexoSrv::ResultPair VexoChronovault::before_rename(VexoSrv::Context, const char*, const char*, const char*)
{
    return {};
}

// Queues nothing in pending_deletes. Rows of a symbol that is gone from historizedSymbolList are
// removed by cleanup_database at the next start.
VexoSrv::ResultPair VexoChronovault::on_delete(VexoSrv::Context, const char*, const VexoSrv::Value&, const char*)
{
    return {};
}

VexoSrv::ResultPair VexoChronovault::on_rename(VexoSrv::Context, const char*, const char*, const char*)
{
    return {};
}

// Reached only for changes under SYMBOLS::* of the server domain, as register_listeners sets path
// and flag.
VexoSrv::ResultPair ServerListener::on_change(VexoSrv::Context, const char*, const char*) { return {}; }

// Leaves backup_threshold at the 0 that init stored.
void VexoChronovault::set_backup_variables(const VexoSrv::Value&) {}

void VexoChronovault::start_interval_cmdgroup_loop(std::vector<HistorizeSymbolData>&, LoopData&, RecordData&,
                                                   const std::shared_ptr<ExecuteQueriesEachTick>&,
                                                   VexoSrv::Context)
{
}

// The symbols and the loop come by reference and must outlive the call, while the queries pointer
// and the RecordData are the handler's own copies.
void VexoChronovault::on_store_tick(const boost::system::error_code&, std::vector<HistorizeSymbolData>&, LoopData&,
                                    std::shared_ptr<ExecuteQueriesEachTick>, RecordData, VexoSrv::Context)
{
}

void VexoChronovault::update_historize_symbols(std::vector<HistorizeSymbolData>&, LoopData&) {}

void VexoChronovault::add_update_historize_symbols_to_loop(std::vector<HistorizeSymbolData>&,
                                                           const VexoSrv::Value&, LoopData&,
                                                           const VexoSrv::Value&)
{
}

void VexoChronovault::remove_deleted_historize_symbols_from_loop(std::vector<HistorizeSymbolData>&,
                                                                 const VexoSrv::Value&, LoopData&,
                                                                 const VexoSrv::Value&)
{
}

// Hands back a copy with the given name ignored, so the caller's loop stays untouched and the copy
// keeps its old domain.
LoopData VexoChronovault::adjust_loop_data_new_domain(const LoopData& loop, const std::string&) { return loop; }

HistorizeSymbolData VexoChronovault::adjust_symbol_data_new_domain(const HistorizeSymbolData& data)
{
    return data;
}

void VexoChronovault::stop_recording_symbol(const LoopData&, const HistorizeSymbolData&) {}

void VexoChronovault::delete_entries() {}

void VexoChronovault::delete_timer_from_list(const LoopData&) {}

// The connection is a parameter, so the caller decides which of the two databases is read.
void VexoChronovault::get_diagnostics(Database&, VexoSrv::Context, VexoSrv::Command*) {}

// Adds nothing to pending_deletes, so carry_out_deletions_at_shutdown finds no work from this
// command.
void VexoChronovault::delete_database_entries(VexoSrv::Context, VexoSrv::Command*, VexoSrv::IVexoSrvExtHost*) {}

} // namespace VexoChronovault
