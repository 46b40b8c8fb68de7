#include "historize/record_time_unit.h"

#include <iterator>

#include "helper/database.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_errors.h"
#include "historize/historize_symbol_data.h"

namespace VexoChronovault {

const char* const UNIT_SECOND = "SECOND";
const char* const UNIT_MINUTE = "MINUTE";
const char* const UNIT_HOUR = "HOUR";
const char* const UNIT_DAY = "DAY";

namespace {

enum class Kind { Raw, Minimum, Maximum, Average, Invalid };

Kind kind_of(Filter filter)
{
    switch (filter) {
    case RAW_DATA:
        return Kind::Raw;
    case SECOND_MINIMUM: case MINUTE_MINIMUM: case HOUR_MINIMUM: case DAY_MINIMUM:
        return Kind::Minimum;
    case SECOND_MAXIMUM: case MINUTE_MAXIMUM: case HOUR_MAXIMUM: case DAY_MAXIMUM:
        return Kind::Maximum;
    case MINUTE_AVERAGE: case HOUR_AVERAGE: case DAY_AVERAGE:
        return Kind::Average;
    }
    return Kind::Invalid;
}

bool is_aggregate(Filter filter)
{
    const Kind kind = kind_of(filter);
    return kind == Kind::Minimum || kind == Kind::Maximum || kind == Kind::Average;
}

// Ticks of a unit of `length` ms at the interval; too few ticks to aggregate give 0.
int64_t ticks_per_unit(int64_t interval_ms, int64_t length_ms, int64_t fewest)
{
    if (interval_ms > length_ms)
        return 0;
    const int64_t ticks = length_ms / interval_ms;
    return ticks < fewest ? 0 : ticks;
}

// The value as it counts towards an average: numbers as they are, bool 0 or 1,
// anything else 0.
double average_operand(const VexoSrv::Value& value)
{
    return is_numeric(value.type()) ? value.get_double() : 0.0;
}

int64_t ticks_of(const RecordData& data, const std::string& unit)
{
    const auto it = data.ticks.find(unit);
    return it == data.ticks.end() ? 0 : it->second;
}

// A start or stop flag belongs to whichever of minimum and maximum came first
// (Start) or last (Stop); equal times give it to the minimum.
RecordingFlags flag_for(const HistorizeTimeSpan& w, Kind kind)
{
    if (w.flags == START) {
        const bool minimum_first = w.min_timestamp <= w.max_timestamp;
        return (kind == Kind::Minimum) == minimum_first ? START : NO_FLAG;
    }
    if (w.flags == STOP) {
        const bool minimum_last = w.min_timestamp >= w.max_timestamp;
        return (kind == Kind::Minimum) == minimum_last ? STOP : NO_FLAG;
    }
    return w.flags;
}

void fill_window_row(ValueRow& row, const HistorizeTimeSpan& w, double datum, RecordingFlags flag)
{
    row.value = w.result != 0 ? VexoSrv::Value() : VexoSrv::Value(datum);
    row.flag = static_cast<int32_t>(flag);
    row.result = w.result;
    row.extension_result = w.extension_result;
}

void fold_into_average(HistorizeTimeSpan& w, double n)
{
    w.sum += n;
    ++w.folded;
    w.avg = w.sum / static_cast<double>(w.folded);
}

bool is_member_key(const std::string& key, const std::string& symbol)
{
    if (key.size() <= symbol.size() || key.compare(0, symbol.size(), symbol) != 0)
        return false;
    const char next = key[symbol.size()];
    return next == '[' || key.compare(symbol.size(), 2, "::") == 0;
}

} // namespace

bool is_numeric(VexoSrv::ValueType type)
{
    return type == VexoSrv::ValueType::Bool || type == VexoSrv::ValueType::Int ||
           type == VexoSrv::ValueType::Double || type == VexoSrv::ValueType::Int64;
}

void RecordTicks::set_ticks(int64_t interval_ms)
{
    if (interval_ms <= 0)
        return;
    // A second needs 3 ticks to have a minimum and a maximum worth keeping;
    // the longer units need 2.
    (*this)[UNIT_SECOND] = ticks_per_unit(interval_ms, 1000, 3);
    (*this)[UNIT_MINUTE] = ticks_per_unit(interval_ms, 60000, 2);
    (*this)[UNIT_HOUR] = ticks_per_unit(interval_ms, 3600000, 2);
    (*this)[UNIT_DAY] = ticks_per_unit(interval_ms, 86400000, 2);
}

HistorizeTimeSpan& RecordData::window(const std::string& unit, const std::string& key)
{
    return units[unit][key];
}

void RecordTimeUnit::add_time_unit(int64_t day_ticks, int64_t second_count, int64_t minute_count,
                                   int64_t hour_count, int64_t day_count, int32_t max_entries)
{
    struct Group {
        bool due;
        Filter codes[3];
        size_t size;
    };
    const Group groups[] = {
        {day_ticks >= 259200 && day_ticks / 86400 - 1 == second_count, {SECOND_MAXIMUM, SECOND_MINIMUM}, 2},
        {day_ticks >= 4320 && day_ticks / 1440 - 1 == minute_count,
         {MINUTE_AVERAGE, MINUTE_MAXIMUM, MINUTE_MINIMUM}, 3},
        {day_ticks >= 72 && day_ticks / 24 - 1 == hour_count, {HOUR_AVERAGE, HOUR_MAXIMUM, HOUR_MINIMUM}, 3},
        {day_ticks != 0 && day_ticks - 1 == day_count, {DAY_AVERAGE, DAY_MAXIMUM, DAY_MINIMUM}, 3},
    };
    for (const Group& group : groups) {
        if (static_cast<int64_t>(filters.size()) >= max_entries)
            break;
        if (group.due)
            filters.insert(filters.end(), group.codes, group.codes + group.size);
    }
}

void RecordTimeUnit::add_value(Filter filter, ValueRow& row, const std::string& key, const VexoSrv::Value& value,
                               const VexoSrv::Command& command, RecordingFlags flags)
{
    switch (kind_of(filter)) {
    case Kind::Raw:
        row.value = static_cast<int32_t>(command.result()) != 0 ? VexoSrv::Value() : value;
        row.flag = static_cast<int32_t>(flags);
        row.result = static_cast<int32_t>(command.result());
        row.extension_result = static_cast<int32_t>(command.extension_result());
        break;
    case Kind::Minimum:
        add_minimum(key, row, get_prefix(filter));
        break;
    case Kind::Maximum:
        add_maximum(key, row, get_prefix(filter));
        break;
    case Kind::Average:
        add_average(key, row, get_prefix(filter));
        break;
    case Kind::Invalid:
        break;
    }
}

void RecordTimeUnit::add_minimum(const std::string& key, ValueRow& row, const std::string& unit)
{
    const HistorizeTimeSpan& w = data.window(unit, key);
    fill_window_row(row, w, w.min, flag_for(w, Kind::Minimum));
}

void RecordTimeUnit::add_maximum(const std::string& key, ValueRow& row, const std::string& unit)
{
    const HistorizeTimeSpan& w = data.window(unit, key);
    fill_window_row(row, w, w.max, flag_for(w, Kind::Maximum));
}

void RecordTimeUnit::add_average(const std::string& key, ValueRow& row, const std::string& unit)
{
    const HistorizeTimeSpan& w = data.window(unit, key);
    fill_window_row(row, w, w.avg, NO_FLAG);
}

void RecordTimeUnit::value_id(Database& db, Filter filter, const std::string& key)
{
    value_id(filter, db.insert_id(), key);
}

void RecordTimeUnit::value_id(Filter filter, int64_t id, const std::string& key)
{
    if (!is_aggregate(filter))
        return;
    HistorizeTimeSpan& w = data.window(get_prefix(filter), key);
    switch (kind_of(filter)) {
    case Kind::Minimum: w.min_root_valueid = id; break;
    case Kind::Maximum: w.max_root_valueid = id; break;
    case Kind::Average: w.avg_root_valueid = id; break;
    default: break;
    }
}

void RecordTimeUnit::set_value_id(Filter filter, int64_t id, const std::string& key)
{
    if (filter == RAW_DATA) {
        data.raw_valueid = id;
        return;
    }
    if (!is_aggregate(filter))
        return;
    HistorizeTimeSpan& w = data.window(get_prefix(filter), key);
    switch (kind_of(filter)) {
    case Kind::Minimum: w.min_valueid = id; break;
    case Kind::Maximum: w.max_valueid = id; break;
    case Kind::Average: w.avg_valueid = id; break;
    default: break;
    }
}

RecordTarget record_target(RecordData& data, Filter filter, const std::string& symbol, int64_t tick_ms)
{
    if (filter == RAW_DATA)
        return {data.raw_valueid, tick_ms};
    const Kind kind = kind_of(filter);
    if (kind == Kind::Invalid)
        return {0, tick_ms};
    const HistorizeTimeSpan& w = data.window(RecordTimeUnit::get_prefix(filter), symbol);
    // A window that never took a time (it held no numeric value) is dated by the tick.
    auto dated = [tick_ms](VexoSrv::Timestamp t) { return t.nanoseconds() == 0 ? tick_ms : t.milliseconds(); };
    switch (kind) {
    case Kind::Minimum: return {w.min_valueid, dated(w.min_timestamp)};
    case Kind::Maximum: return {w.max_valueid, dated(w.max_timestamp)};
    default: return {w.avg_valueid, tick_ms};
    }
}

int32_t RecordTimeUnit::update_record(Filter filter, ExecuteQueriesEachTick& statements,
                                      const HistorizeSymbolData& symbol, int64_t id, int64_t updated, RecordData& data)
{
    const RecordTarget target = record_target(data, filter, symbol.symbol, updated);
    const RecordRow row{target.valueid, symbol.symbol_id, target.updated_ms, static_cast<uint32_t>(filter),
                        symbol.archive};
    return statements.update_record(id, row) ? SUCCESS : DATABASE;
}

std::string RecordTimeUnit::get_prefix(Filter filter)
{
    switch (filter) {
    case SECOND_MINIMUM: case SECOND_MAXIMUM:
        return UNIT_SECOND;
    case MINUTE_AVERAGE: case MINUTE_MINIMUM: case MINUTE_MAXIMUM:
        return UNIT_MINUTE;
    case HOUR_AVERAGE: case HOUR_MINIMUM: case HOUR_MAXIMUM:
        return UNIT_HOUR;
    case DAY_AVERAGE: case DAY_MINIMUM: case DAY_MAXIMUM:
        return UNIT_DAY;
    default:
        return "INVALID";
    }
}

int32_t RecordTimeUnit::result_text(Filter filter, const VexoSrv::Command& command, const std::string& key)
{
    if (!is_aggregate(filter))
        return static_cast<int32_t>(command.result());
    return data.window(get_prefix(filter), key).result;
}

int32_t RecordTimeUnit::extension_result_text(Filter filter, const VexoSrv::Command& command,
                                              const std::string& key)
{
    if (!is_aggregate(filter))
        return static_cast<int32_t>(command.extension_result());
    return data.window(get_prefix(filter), key).extension_result;
}

void create_min_max_avg(RecordData& data, Filter filter, VexoSrv::Value value, const std::string& key,
                        std::pair<std::string, int64_t> unit, RecordingFlags flags, const VexoSrv::Command& command,
                        VexoSrv::Timestamp sampled)
{
    HistorizeTimeSpan& w = data.window(unit.first, key);
    if (filter != RAW_DATA)
        return;
    fold_into_window(w, unit.first != UNIT_SECOND, unit.second, value, flags, command, sampled);
}

void fold_into_window(HistorizeTimeSpan& w, bool averaged, int64_t ticks, const VexoSrv::Value& value,
                      RecordingFlags flags, const VexoSrv::Command& command, VexoSrv::Timestamp sampled)
{
    if (ticks <= 0 || w.count >= ticks)
        return;
    const double n = average_operand(value);
    const double v = value.get_double();  // the host's conversion; null gives 0
    const int32_t result = static_cast<int32_t>(command.result());
    const int32_t extension_result = static_cast<int32_t>(command.extension_result());

    const bool failed_read = value.type() == VexoSrv::ValueType::Null;
    if (!w.open) {
        // First value of the window.
        w.open = true;
        w.max = w.min = v;
        w.max_timestamp = w.min_timestamp = sampled;
        w.flags = flags;
        w.result = result;
        w.extension_result = extension_result;
        w.sum = 0.0;
        w.folded = 0;
        w.avg = 0.0;
        if (averaged && !failed_read)
            fold_into_average(w, n);
        return;
    }
    if (failed_read && w.flags == NO_FLAG) {
        // A failed read: the window keeps it and takes nothing more this cycle.
        w.max = w.min = w.avg = v;
        w.max_timestamp = w.min_timestamp = sampled;
        w.result = result;
        w.extension_result = extension_result;
    }
    // A flagged window does not take a failed read over, nor does the read
    // count towards its average or its extremes.
    if (w.result != 0 || failed_read)
        return;
    if (averaged)
        fold_into_average(w, n);
    // A flagged value takes the maximum (even a smaller one) and marks the
    // window, once; the mark never stops a larger (smaller) value from
    // becoming the maximum (minimum), so the extremes stay the window's own.
    const bool marks_window = flags != NO_FLAG && w.flags == NO_FLAG;
    if (v > w.max || marks_window) {
        w.max = v;
        w.max_timestamp = sampled;
    }
    if (v < w.min) {
        w.min = v;
        w.min_timestamp = sampled;
    }
    if (marks_window)
        w.flags = flags;
}

// The value itself is not needed: the window was started by the tick's fold,
// and a restarted window is set anew by the next one.
void reset_min_max(RecordData& data, const VexoSrv::Value&, const std::string& key, const std::string& unit)
{
    RecordFilter& windows = data.units[unit];
    count_tick(windows, windows.try_emplace(key).first, ticks_of(data, unit));
}

void count_tick(RecordFilter& windows, RecordFilter::iterator own, int64_t ticks)
{
    const std::string& key = own->first;
    HistorizeTimeSpan& w = own->second;
    ++w.count;
    if (ticks > 0 && w.count >= ticks) {
        w.count = 0;  // the unit is complete: the next value starts a new window
        w.open = false;
    }

    // Members of a structured symbol are folded under their paths; they follow
    // the symbol's window so that their aggregates cover the same ticks.
    for (auto it = std::next(own); it != windows.end() && it->first.compare(0, key.size(), key) == 0; ++it) {
        if (is_member_key(it->first, key)) {
            it->second.count = w.count;
            if (w.count == 0)
                it->second.open = false;
        }
    }
}

} // namespace VexoChronovault
