#include "historize/record_time_unit.h"

#include <atomic>
#include <iterator>
#include <stdexcept>

#include "helper/database.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_errors.h"
#include "historize/historize_symbol_data.h"

namespace VexoChronovault {

namespace {

size_t level_or_throw(const std::string& unit)
{
    const std::optional<size_t> level = level_named(unit);
    if (!level)
        throw std::out_of_range("no aggregate level named " + unit);
    return *level;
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

// A start or stop flag belongs to whichever of minimum and maximum came first
// (Start) or last (Stop); equal times give it to the minimum.
RecordingFlags flag_for(const HistorizeTimeSpan& w, CodeKind kind)
{
    if (w.flags == START) {
        const bool minimum_first = w.min_timestamp <= w.max_timestamp;
        return (kind == CodeKind::Minimum) == minimum_first ? START : NO_FLAG;
    }
    if (w.flags == STOP) {
        const bool minimum_last = w.min_timestamp >= w.max_timestamp;
        return (kind == CodeKind::Minimum) == minimum_last ? STOP : NO_FLAG;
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
    for (size_t level = 0; level < LEVEL_COUNT; ++level) {
        const AggregateLevel& l = AGGREGATE_LEVELS[level];
        per_level[level] = ticks_per_unit(interval_ms, l.length_ms, l.fewest_ticks);
    }
}

int64_t& RecordTicks::operator[](const std::string& unit)
{
    return per_level[level_or_throw(unit)];
}

int64_t RecordTicks::at(const std::string& unit) const
{
    return per_level[level_or_throw(unit)];
}

bool RecordTicks::empty() const
{
    for (const int64_t ticks : per_level) {
        if (ticks != 0)
            return false;
    }
    return true;
}

uint64_t WindowsOwner::next()
{
    // Only ever compared for equality: distinct values are all it needs.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

HistorizeTimeSpan& RecordData::window(const std::string& unit, const std::string& key)
{
    return window(level_or_throw(unit), key);
}

RecordWindows::iterator RecordData::own_windows(const std::string& symbol, WindowsHandle& handle)
{
    if (handle.owner != owner.value() || handle.own->first != symbol) {
        handle.own = windows.try_emplace(symbol).first;
        handle.owner = owner.value();
    }
    return handle.own;
}

void RecordTimeUnit::add_time_unit(int64_t coarsest_ticks, const std::array<int64_t, LEVEL_COUNT>& counts,
                                   int32_t max_entries)
{
    const int64_t coarsest_length = AGGREGATE_LEVELS[COARSEST_LEVEL].length_ms;
    for (size_t level = 0; level < LEVEL_COUNT; ++level) {
        if (static_cast<int64_t>(filters.size()) >= max_entries)
            break;
        // The level's ticks as set_ticks computes them for the same interval:
        // the integer divisions nest.
        const AggregateLevel& l = AGGREGATE_LEVELS[level];
        const int64_t ticks = coarsest_ticks / (coarsest_length / l.length_ms);
        if (ticks < l.fewest_listed || ticks - 1 != counts[level])
            continue;
        // The minimum last: an overwrite restarts the level's cycle with it.
        if (l.averaged())
            filters.push_back(l.average);
        filters.push_back(l.maximum);
        filters.push_back(l.minimum);
    }
}

void RecordTimeUnit::add_value(Filter filter, ValueRow& row, const std::string& key, const VexoSrv::Value& value,
                               const VexoSrv::Command& command, RecordingFlags flags)
{
    switch (meaning_of(filter).kind) {
    case CodeKind::Raw:
        row.value = static_cast<int32_t>(command.result()) != 0 ? VexoSrv::Value() : value;
        row.flag = static_cast<int32_t>(flags);
        row.result = static_cast<int32_t>(command.result());
        row.extension_result = static_cast<int32_t>(command.extension_result());
        break;
    case CodeKind::Minimum:
        add_minimum(key, row, get_prefix(filter));
        break;
    case CodeKind::Maximum:
        add_maximum(key, row, get_prefix(filter));
        break;
    case CodeKind::Average:
        add_average(key, row, get_prefix(filter));
        break;
    case CodeKind::Invalid:
        break;
    }
}

void RecordTimeUnit::add_minimum(const std::string& key, ValueRow& row, const std::string& unit)
{
    const HistorizeTimeSpan& w = data.window(unit, key);
    fill_window_row(row, w, w.min, flag_for(w, CodeKind::Minimum));
}

void RecordTimeUnit::add_maximum(const std::string& key, ValueRow& row, const std::string& unit)
{
    const HistorizeTimeSpan& w = data.window(unit, key);
    fill_window_row(row, w, w.max, flag_for(w, CodeKind::Maximum));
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
    const CodeMeaning code = meaning_of(filter);
    if (!code.aggregate())
        return;
    HistorizeTimeSpan& w = data.window(code.level, key);
    switch (code.kind) {
    case CodeKind::Minimum: w.min_root_valueid = id; break;
    case CodeKind::Maximum: w.max_root_valueid = id; break;
    case CodeKind::Average: w.avg_root_valueid = id; break;
    default: break;
    }
}

void RecordTimeUnit::set_value_id(Filter filter, int64_t id, const std::string& key)
{
    if (filter == RAW_DATA) {
        data.raw_valueid = id;
        return;
    }
    const CodeMeaning code = meaning_of(filter);
    if (!code.aggregate())
        return;
    HistorizeTimeSpan& w = data.window(code.level, key);
    switch (code.kind) {
    case CodeKind::Minimum: w.min_valueid = id; break;
    case CodeKind::Maximum: w.max_valueid = id; break;
    case CodeKind::Average: w.avg_valueid = id; break;
    default: break;
    }
}

RecordTarget record_target(RecordData& data, Filter filter, const std::string& symbol, int64_t tick_ms)
{
    if (filter == RAW_DATA)
        return {data.raw_valueid, tick_ms};
    const CodeMeaning code = meaning_of(filter);
    if (!code.aggregate())
        return {0, tick_ms};
    const HistorizeTimeSpan& w = data.window(code.level, symbol);
    // A window that never took a time (it held no numeric value) is dated by the tick.
    auto dated = [tick_ms](VexoSrv::Timestamp t) { return t.nanoseconds() == 0 ? tick_ms : t.milliseconds(); };
    switch (code.kind) {
    case CodeKind::Minimum: return {w.min_valueid, dated(w.min_timestamp)};
    case CodeKind::Maximum: return {w.max_valueid, dated(w.max_timestamp)};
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
    const CodeMeaning code = meaning_of(filter);
    return code.aggregate() ? AGGREGATE_LEVELS[code.level].unit : "INVALID";
}

int32_t RecordTimeUnit::result_text(Filter filter, const VexoSrv::Command& command, const std::string& key)
{
    const CodeMeaning code = meaning_of(filter);
    if (!code.aggregate())
        return static_cast<int32_t>(command.result());
    return data.window(code.level, key).result;
}

int32_t RecordTimeUnit::extension_result_text(Filter filter, const VexoSrv::Command& command,
                                              const std::string& key)
{
    const CodeMeaning code = meaning_of(filter);
    if (!code.aggregate())
        return static_cast<int32_t>(command.extension_result());
    return data.window(code.level, key).extension_result;
}

void create_min_max_avg(RecordData& data, Filter filter, VexoSrv::Value value, const std::string& key,
                        std::pair<std::string, int64_t> unit, RecordingFlags flags, const VexoSrv::Command& command,
                        VexoSrv::Timestamp sampled)
{
    const std::optional<size_t> level = level_named(unit.first);
    if (filter != RAW_DATA || !level)
        return;
    fold_into_window(data.window(*level, key), AGGREGATE_LEVELS[*level].averaged(), unit.second, value, flags,
                     command, sampled);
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
    const std::optional<size_t> level = level_named(unit);
    if (!level)
        return;
    count_tick(data.windows, data.windows.try_emplace(key).first, *level, data.ticks[*level]);
}

void count_tick(RecordWindows& windows, RecordWindows::iterator own, size_t level, int64_t ticks)
{
    const std::string& key = own->first;
    HistorizeTimeSpan& w = own->second[level];
    ++w.count;
    if (ticks > 0 && w.count >= ticks) {
        w.count = 0;  // the unit is complete: the next value starts a new window
        w.open = false;
    }

    // Members of a structured symbol are folded under their paths; they follow
    // the symbol's window so that their aggregates cover the same ticks.
    for (auto it = std::next(own); it != windows.end() && it->first.compare(0, key.size(), key) == 0; ++it) {
        if (is_member_key(it->first, key)) {
            HistorizeTimeSpan& member = it->second[level];
            member.count = w.count;
            if (w.count == 0)
                member.open = false;
        }
    }
}

} // namespace VexoChronovault
