#pragma once
// The figures of the "Diagnostics" request that the store computes: record
// counts, the recording time the configuration keeps, and the per-symbol
// size estimate that the store loops refresh.
//
// Thread safety: no lock of its own; runs on the shared main connection.
// Failures: a statement that yields no row, or NULL, gives 0; a failed bind
// throws InvalidArgumentException. Nothing else is thrown.

#include <cstdint>
#include <string>
#include <utility>

#include "VexoSrvExtApi.h"
#include "VexoSrvExtData.h"

class Database;

namespace VexoChronovault {

class AcceptedCounts;

// Estimated bytes that the symbol's max_entries stored values take, with the
// fixed share of a symbol; 0 when the symbol has no stored structure or
// max_entries is not positive.
std::pair<std::string, double> get_estimated_size_per_symbol(Database& db, const std::string& symbol,
                                                             int32_t max_entries);
// The same for a symbol whose root structure type (`type`, 0 when none) the
// caller has read already.
double estimated_size_per_symbol(Database& db, const std::string& symbol, int32_t type, int32_t max_entries);
// Value type of the symbol's root structure row in its newest archive; 0 when none.
int32_t query_structure_type_by_symbol(Database& db, const std::string& symbol);
// Member rows below the symbol (paths beginning with the symbol name and
// "::"), in every archive. Wildcards in the name match only themselves.
uint32_t query_structure_count_rows_by_path(Database& db, const std::string& symbol);
uint32_t query_structure_count_rows_by_path_by_type(Database& db, const std::string& symbol, int32_t type);
// The longest interval x maxEntries of the recording symbols.
// A symbol's counts are those AcceptedCounts gives for its entry; one that
// never had accepted counts in this process takes no part.
VexoSrv::Timespan get_recording_time(const VexoSrv::Context& context, VexoSrv::IVexoSrvExtHost* host,
                                     const AcceptedCounts& accepted);
int32_t query_record_count(Database& db);
// The highest value row id present.
uint64_t query_record_count_lifetime(Database& db);

} // namespace VexoChronovault
