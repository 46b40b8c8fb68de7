#include "chronovault/tick_windows.h"

#include "historize/value_row.h"

namespace VexoChronovault {

TickWindows::TickWindows(RecordData& data, const std::string& symbol, int32_t max_entries,
                         VexoSrv::Timestamp tick_time)
    : data(data), symbol(symbol), due(data)
{
    data.tick_time = tick_time;
    const int64_t day_ticks = data.ticks[UNIT_DAY];
    for (const auto& [name, ticks] : data.ticks) {
        RecordFilter& windows = data.units[name];
        units.push_back({&name, ticks, &windows, windows.try_emplace(symbol).first});
    }
    due.add_time_unit(day_ticks, own_window(UNIT_SECOND).count, own_window(UNIT_MINUTE).count,
                      own_window(UNIT_HOUR).count, own_window(UNIT_DAY).count, max_entries);
}

HistorizeTimeSpan& TickWindows::window(const Unit& unit, const std::string& key)
{
    return key == symbol ? unit.own->second : (*unit.windows)[key];
}

HistorizeTimeSpan& TickWindows::own_window(const char* unit_name)
{
    for (const Unit& unit : units) {
        if (*unit.name == unit_name) {
            return unit.own->second;
        }
    }
    return data.window(unit_name, symbol);
}

bool TickWindows::aggregated(Filter code) const
{
    const std::string unit_name = RecordTimeUnit::get_prefix(code);
    for (const Unit& unit : units) {
        if (*unit.name == unit_name) {
            return unit.ticks != 0;
        }
    }
    return false;
}

void TickWindows::fold(Filter code, const std::string& key, const VexoSrv::Value& value,
                       const VexoSrv::Command& command, RecordingFlags flags)
{
    if (code != RAW_DATA) {
        return;  // the aggregate rows show the windows the raw row filled
    }
    for (const Unit& unit : units) {
        fold_into_window(window(unit, key), *unit.name != UNIT_SECOND, unit.ticks, value, flags, command,
                         data.tick_time);
    }
}

void TickWindows::fill_row(Filter code, ValueRow& row, const std::string& key, const VexoSrv::Value& value,
                           const VexoSrv::Command& command, RecordingFlags flags)
{
    due.add_value(code, row, key, value, command, flags);
}

RecordingFlags TickWindows::flags_of(Filter code, const std::string& key)
{
    return data.window(RecordTimeUnit::get_prefix(code), key).flags;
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
    for (const Unit& unit : units) {
        if (unit.own->second.count < unit.ticks) {
            count_tick(*unit.windows, unit.own, unit.ticks);
        }
    }
}

} // namespace VexoChronovault
