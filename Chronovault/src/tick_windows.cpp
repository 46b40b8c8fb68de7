/*
 * Folds a tick's raw values into one window per aggregate level and fills the rows from those
 * windows. The windows stay in RecordData, keyed by symbol name for the root and by path for
 * members. For each value, insert_value calls fold, then fill_row, then result, and after the
 * insert keep_row_id. The raw code has to come before the aggregate codes, since it alone changes
 * the windows.
 */
#include "chronovault/tick_windows.h"

#include <array>

#include "historize/historize_symbol_data.h"
#include "historize/value_row.h"

namespace VexoChronovault {

TickWindows::TickWindows(RecordData& data, HistorizeSymbolData& symbol_data, VexoSrv::Timestamp tick_time)
    : data(data), symbol(symbol_data.symbol), own(data.own_windows(symbol_data.symbol, symbol_data.windows)),
      due(data)
{
    data.tick_time = tick_time;
    std::array<int64_t, LEVEL_COUNT> counts{};
    for (size_t level = 0; level < LEVEL_COUNT; ++level) {
        counts[level] = own->second[level].count;
    }
    // The counts come from the root symbol's windows, so its members follow the same level
    // boundaries.
    due.add_time_unit(data.ticks[COARSEST_LEVEL], counts, symbol_data.max_entries);
}

LevelWindows& TickWindows::windows_of(const std::string& key)
{
    // The root's entry was looked up once in the constructor; other keys cost a lookup per call.
    return key == symbol ? own->second : data.windows[key];
}

bool TickWindows::aggregated(Filter code) const
{
    const CodeMeaning meaning = meaning_of(code);
    return meaning.aggregate() && data.ticks[meaning.level] != 0;
}

void TickWindows::fold(Filter code, const std::string& key, const VexoSrv::Value& value,
                       const VexoSrv::Command& command, RecordingFlags flags)
{
    if (code != RAW_DATA) {
        return;  // the aggregate rows show the windows the raw row filled
    }
    LevelWindows& windows = windows_of(key);
    for (size_t level = 0; level < LEVEL_COUNT; ++level) {
        // A failed read arrives here too, with a null value, so the command is passed along for
        // its result.
        fold_into_window(windows[level], AGGREGATE_LEVELS[level].averaged(), data.ticks[level], value, flags,
                         command, data.tick_time);
    }
}

void TickWindows::fill_row(Filter code, ValueRow& row, const std::string& key, const VexoSrv::Value& value,
                           const VexoSrv::Command& command, RecordingFlags flags)
{
    due.add_value(code, row, key, value, command, flags);
}

RecordingFlags TickWindows::flags_of(Filter code, const std::string& key)
{
    const CodeMeaning meaning = meaning_of(code);
    return meaning.aggregate() ? windows_of(key)[meaning.level].flags : NO_FLAG;
}

int32_t TickWindows::result(Filter code, const VexoSrv::Command& command, const std::string& key)
{
    return due.result_text(code, command, key);
}

int32_t TickWindows::extension_result(Filter code, const VexoSrv::Command& command, const std::string& key)
{
    return due.extension_result_text(code, command, key);
}

void TickWindows::keep_row_id(Filter code, const std::string& key, int64_t id, bool numeric, bool root)
{
    if (numeric) {
        due.value_id(code, id, key);
    }
    // A numeric root takes both branches, a container root only this one, and a numeric member
    // only the one above.
    if (root) {
        due.set_value_id(code, id, key);
    }
}

RecordTarget TickWindows::target(Filter code, int64_t tick_ms)
{
    return record_target(data, code, symbol, tick_ms);
}

int32_t TickWindows::rewrite_record(Filter code, ExecuteQueriesEachTick& statements,
                                    const HistorizeSymbolData& symbol_data, int64_t id, int64_t tick_ms)
{
    return RecordTimeUnit::update_record(code, statements, symbol_data, id, tick_ms, data);
}

void TickWindows::restart()
{
    for (size_t level = 0; level < LEVEL_COUNT; ++level) {
        const int64_t ticks = data.ticks[level];
        // With ticks at 60, a count of 59 is passed to count_tick, while 60 is left alone.
        if (own->second[level].count < ticks) {
            count_tick(data.windows, own, level, ticks);
        }
    }
}

} // namespace VexoChronovault
