#pragma once
// Which series a configured name records into.

#include <cstdint>

namespace VexoChronovault {

// A name's current series: its symboldata row of the highest archive, whose
// rowid and archive every record row of the series carries. Both are always
// taken from that one row: a symbol id of one row with the archive of
// another would store record rows that no symboldata row reaches.
struct SeriesRow {
    int32_t symbol_id = 0;  // 0 when the name has no symboldata row
    int32_t archive = 0;
};

} // namespace VexoChronovault
