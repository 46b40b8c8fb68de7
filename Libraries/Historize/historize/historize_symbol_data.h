#pragma once
// One symbol of a store loop. A plain value: every re-armed timer callback
// carries its own copy, so nothing here is shared between threads.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "historize/record_time_unit.h"

class Database;
namespace VexoSrv { class Value; }

namespace VexoChronovault {

struct HistorizeSymbolData {
    // A last_type matching no value type: the next value read is checked
    // against the stored tree.
    static constexpr int32_t unknown_type = -1;

    std::string symbol;              // name, the key of its historizedSymbolList entry
    int32_t symbol_id = 0;           // symboldata rowid of the newest archive; 0 when none
    int32_t max_entries = 0;         // raw records kept per symbol and archive
    bool recording_enabled = false;
    int32_t row_limit = 0;
    uint8_t log_state = 0;           // 0 nothing logged, 1 insert/update failure logged, 2 empty symbol logged
    int32_t last_result = 0;         // host result of the last processed read
    int32_t last_extension_result = 0;
    int32_t archive = 0;             // archive the symbol's rows are written under
    int32_t last_type = 0;           // type of the newest structure row when last examined
    bool is_new = false;             // next value is the first of a recording (flag Start)
    int32_t tick_count = 0;          // reads processed so far
    int32_t recording_result = 0;    // ErrorValue of the last recording
    bool error_logged = false;       // a read error was logged and not yet cleared
    int32_t delete_generation = 0;   // the extension's delete generation as last seen
    // The maxEntries the ring of its archive was last found within; -1 when
    // unknown. Only when it differs from max_entries does an overwrite count
    // the records to trim: counting a long ring every tick costs far more
    // than the tick itself.
    int32_t ring_within = -1;
    // symboldata.count of (symbol, archive) as last read or moved by this
    // record's own ticks; -1 unknown (no row, or to be read again).
    int32_t count = -1;
    // The extension's symboldata generation at which symbol_id and count
    // were read; -1 before the first read.
    int32_t symboldata_generation = -1;
    // Wall-clock milliseconds at which the loop holding the record took the
    // symbol up; 0 for the symbol a loop starts with. What the loop read of
    // the symbol before then was of an earlier stay, which went with the
    // symbol's removal or was handed on, and is no reading of this record.
    int64_t joined_ms = 0;
    // The symbol's own windows in its loop's RecordData; a copy that reaches
    // another loop, or another name, finds its windows there anew.
    WindowsHandle windows;

    // Switches of recording_enabled the loop took up, as (wall-clock
    // milliseconds taken up, the state from then on), oldest first: a
    // reading held from before a switch records by the state it was read
    // in. Emptied once a reading newer than every switch is processed, so
    // empty but for a tick or a lock's length.
    std::vector<std::pair<int64_t, bool>> recording_switches;

    // Takes up a switch of recording_enabled at `now_ms`.
    void switch_recording(bool enabled, int64_t now_ms);
    // Whether the symbol recorded when a reading taken at `read_ms` was read.
    bool recorded_at(int64_t read_ms) const;
    // A reading taken at `read_ms` was processed: switches older than it
    // matter no more.
    void processed_reading(int64_t read_ms);

    // Fills the record from the symbol's historizedSymbolList entry and from
    // the database: name, recording flag, row limit, maximum entries, the
    // symboldata id and archive of its current series (both from one row,
    // SeriesRow), is_new = true and
    // ring_within = -1. The other fields keep their values. Failed binds
    // throw InvalidArgumentException.
    void set_data(Database& db, const VexoSrv::Value& historized_symbol_list, const std::string& name);
};

} // namespace VexoChronovault
