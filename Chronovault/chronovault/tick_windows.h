#pragma once
// The aggregate windows of one symbol through one tick, in the order the tick
// uses them: the codes due (from the symbol's window counts, before anything
// is written), the fold of each numeric value of the tick into every unit's
// window, the value rows and record targets of the due codes, and the
// restart that counts the tick into the windows once it is recorded.
// `recording` drives one per symbol and tick; nothing else touches a loop's
// windows while it runs.
//
// The symbol's own windows (one per aggregate level) are reached through the
// handle kept in the symbol's record, without a search, and the tick's count
// walks its members' windows from there; only the windows of a structured
// symbol's members are looked up by path, once per member value.
//
// Thread safety: works on the loop's RecordData, which only that loop's
// ticks touch, one at a time; takes no lock.
// Failures: none; rewrite_record reports a failed statement as DATABASE.

#include <cstdint>
#include <string>
#include <vector>

#include "VexoSrvExtData.h"
#include "historize/record_time_unit.h"

class ExecuteQueriesEachTick;

namespace VexoChronovault {

struct HistorizeSymbolData;
struct ValueRow;

class TickWindows {
public:
    // Lists the codes due for `symbol` at a tick read at `tick_time`; at most
    // its max_entries codes are listed, level by level, as RecordTimeUnit does.
    TickWindows(RecordData& data, HistorizeSymbolData& symbol, VexoSrv::Timestamp tick_time);

    TickWindows(const TickWindows&) = delete;
    TickWindows& operator=(const TickWindows&) = delete;

    // RAW_DATA first, then the aggregate codes due at this tick.
    const std::vector<Filter>& codes() const { return due.filters; }
    // Whether the unit of an aggregate code is aggregated at the loop's interval.
    bool aggregated(Filter code) const;

    // Folds a numeric (or failed) read of `key`, the symbol or one of its
    // members, into every unit's window; only the raw code's rows fold.
    void fold(Filter code, const std::string& key, const VexoSrv::Value& value, const VexoSrv::Command& command,
              RecordingFlags flags);
    // The datum, flag and results of a numeric value row of the code.
    void fill_row(Filter code, ValueRow& row, const std::string& key, const VexoSrv::Value& value,
                  const VexoSrv::Command& command, RecordingFlags flags);
    // The flag an aggregate row of a value that does not fold carries.
    RecordingFlags flags_of(Filter code, const std::string& key);
    // The results stored with a value row of the code.
    int32_t result(Filter code, const VexoSrv::Command& command, const std::string& key);
    int32_t extension_result(Filter code, const VexoSrv::Command& command, const std::string& key);
    // Keeps the id of the value row just written for `key`: in the key's
    // window when the row's value went through the windows (`numeric`), and
    // as the code's tree when the row is its root (`root`).
    void keep_row_id(Filter code, const std::string& key, int64_t id, bool numeric, bool root);

    // The tree and time a record row of the code points at.
    RecordTarget target(Filter code, int64_t tick_ms);
    // Rewrites record row `id` for the code (the ring's overwrite).
    int32_t rewrite_record(Filter code, ExecuteQueriesEachTick& statements, const HistorizeSymbolData& symbol,
                           int64_t id, int64_t tick_ms);

    // Counts the tick into the symbol's window of every aggregated unit; a
    // window that has counted its unit restarts, its members' with it.
    void restart();

private:
    LevelWindows& windows_of(const std::string& key);

    RecordData& data;
    const std::string& symbol;
    RecordWindows::iterator own;  // valid through the tick: windows are never erased
    RecordTimeUnit due;
};

} // namespace VexoChronovault
