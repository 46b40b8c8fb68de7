#pragma once
// Time-unit aggregation of one store loop: the ticks that make up each
// aggregate level (aggregate_levels.h) at the loop's interval, the window
// that accumulates one level for one value key, and the binding of aggregate
// value rows and record rows.
//
// Cycle of a unit with T ticks: a window starts with the first value folded
// after a restart and takes the values of T consecutive ticks. The unit falls
// due on the T-th tick (add_time_unit): its value rows and its record rows are
// written on that tick from the complete window, whichever path (append or
// overwrite) the tick takes, and reset_min_max then restarts the window. The
// windows of a structured symbol's members (keyed by member path) follow the
// symbol's own window, so their aggregates describe the same unit.
//
// Thread safety: a RecordData belongs to one store loop and is touched only by
// that loop's ticks, which never overlap; nothing here takes a lock.
// Failures: none of the window operations fails; binders throw the statement's
// InvalidArgumentException for a failed bind.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VexoSrvExtData.h"
#include "historize/aggregate_levels.h"
#include "historize/value_row.h"

class Database;
class ExecuteQueriesEachTick;

namespace VexoChronovault {

struct HistorizeSymbolData;

// Stored in value.flag.
enum RecordingFlags : uint8_t {
    NO_FLAG = 0,
    START = 1,  // first value after a recording started or resumed
    STOP = 2,   // last value before the extension shut down
};

// Whether values of this type enter the time-unit windows (bool counts as 0/1).
bool is_numeric(VexoSrv::ValueType type);

// Ticks per unit of every aggregate level at one interval, indexed by the
// level; 0 means the level is not aggregated.
struct RecordTicks {
    std::array<int64_t, LEVEL_COUNT> per_level{};

    // Fills every level for an interval in milliseconds; an interval of 0
    // or below changes nothing.
    void set_ticks(int64_t interval_ms);

    int64_t& operator[](size_t level) { return per_level[level]; }
    int64_t operator[](size_t level) const { return per_level[level]; }
    // By unit name; std::out_of_range for a name that is no level's.
    int64_t& operator[](const std::string& unit);
    int64_t at(const std::string& unit) const;
    // No level is aggregated.
    bool empty() const;
};

// The window of one unit for one value key.
struct HistorizeTimeSpan {
    double max = std::numeric_limits<double>::lowest();
    double min = std::numeric_limits<double>::max();
    double avg = 0;                // mean of the values folded so far
    double sum = 0;                // their sum and number: a failed read adds to neither
    int64_t folded = 0;
    VexoSrv::Timestamp min_timestamp;
    VexoSrv::Timestamp max_timestamp;
    RecordingFlags flags = NO_FLAG;
    int32_t result = 0;            // non-zero: the window holds a failed read
    int32_t extension_result = 0;
    int64_t count = 0;             // ticks counted into the window
    // A value was folded since the window last restarted. A member's window
    // whose member was missing at the restart (a failed read of the whole
    // symbol) starts with the member's next value, not with stale extremes.
    bool open = false;
    int64_t avg_root_valueid = 0;  // last value row inserted under the average code
    int64_t min_root_valueid = 0;
    int64_t max_root_valueid = 0;
    int64_t max_valueid = 0;       // root of the unit's last maximum value tree
    int64_t min_valueid = 0;
    int64_t avg_valueid = 0;
};

// The windows of one value key, one per aggregate level.
using LevelWindows = std::array<HistorizeTimeSpan, LEVEL_COUNT>;
// Windows by value key: a symbol's name, or a member's path below it (which
// sorts right after the symbol's own name and its other members).
using RecordWindows = std::map<std::string, LevelWindows>;

// Where a symbol's own windows sit in its loop's RecordData, kept in the
// loop's record of the symbol so that a tick reaches them without a search.
// It holds only for the RecordData whose `owner` it names, and only while
// the entry's key is still the symbol's name.
struct WindowsHandle {
    uint64_t owner = 0;
    RecordWindows::iterator own;
};

// Tells one RecordData from every other, copies included; a move passes it on.
// Windows are never erased from a RecordData, so a handle whose owner
// matches points at a live entry.
class WindowsOwner {
public:
    WindowsOwner() : id(next()) {}
    WindowsOwner(const WindowsOwner&) : id(next()) {}
    WindowsOwner(WindowsOwner&& other) noexcept : id(other.id) { other.id = next(); }
    WindowsOwner& operator=(const WindowsOwner&)
    {
        id = next();
        return *this;
    }
    WindowsOwner& operator=(WindowsOwner&& other) noexcept
    {
        id = other.id;
        other.id = next();
        return *this;
    }
    uint64_t value() const { return id; }

private:
    static uint64_t next();
    uint64_t id;
};

// Aggregation state of one store loop; a plain value moved into each re-arm.
struct RecordData {
    RecordTicks ticks;
    RecordWindows windows;
    int64_t raw_valueid = 0;  // root of the last raw value tree
    // Read time of the tick being written: the time of its raw record, and so
    // of every minimum and maximum the tick's value becomes.
    VexoSrv::Timestamp tick_time;
    WindowsOwner owner;

    // Find-or-create: reading a window creates it with its initial values.
    HistorizeTimeSpan& window(size_t level, const std::string& key) { return windows[key][level]; }
    // By unit name; std::out_of_range for a name that is no level's.
    HistorizeTimeSpan& window(const std::string& unit, const std::string& key);
    // The symbol's own windows: through the handle while it holds, else
    // found or created by name, and the handle set to them.
    RecordWindows::iterator own_windows(const std::string& symbol, WindowsHandle& handle);
};

// What a record row of one code refers to: its value tree and its time.
struct RecordTarget {
    int64_t valueid = 0;
    int64_t updated_ms = 0;
};

// The codes to write for one symbol at one tick.
struct RecordTimeUnit {
    std::vector<Filter> filters{RAW_DATA};
    RecordData& data;

    explicit RecordTimeUnit(RecordData& record_data) : data(record_data) {}

    // Appends the aggregate codes due at this tick: a unit is due when its
    // window has counted one tick less than the unit's ticks. A group is
    // considered only while fewer than max_entries codes are listed.
    // `coarsest_ticks` are the ticks of the coarsest level, from which every
    // level's ticks follow; `counts` the symbol's window counts per level.
    void add_time_unit(int64_t coarsest_ticks, const std::array<int64_t, LEVEL_COUNT>& counts,
                       int32_t max_entries);

    // Sets the datum, flag, result and extension result of a value row of
    // the code: the read for RAW_DATA, the window's figure for an aggregate.
    void add_value(Filter filter, ValueRow& row, const std::string& key, const VexoSrv::Value& value,
                   const VexoSrv::Command& command, RecordingFlags flags);
    void add_minimum(const std::string& key, ValueRow& row, const std::string& unit);
    void add_maximum(const std::string& key, ValueRow& row, const std::string& unit);
    void add_average(const std::string& key, ValueRow& row, const std::string& unit);

    // Keeps the id of the value row just inserted under an aggregate code.
    void value_id(Database& db, Filter filter, const std::string& key);
    void value_id(Filter filter, int64_t id, const std::string& key);
    // Keeps the root row id of a value tree: raw_valueid for RAW_DATA, the
    // window's min/max/avg_valueid for aggregate codes.
    void set_value_id(Filter filter, int64_t id, const std::string& key);

    // Rewrites record row `id` for the code (overwrite path); 0, or DATABASE
    // when the statement failed. Leaves the window's count alone: the cycle
    // is restarted by reset_min_max only.
    static int32_t update_record(Filter filter, ExecuteQueriesEachTick& statements, const HistorizeSymbolData& symbol,
                                 int64_t id, int64_t updated, RecordData& data);

    // Unit name of a code; "INVALID" for RAW_DATA and unknown codes.
    static std::string get_prefix(Filter filter);

    // Result codes stored with a value row of the code.
    int32_t result_text(Filter filter, const VexoSrv::Command& command, const std::string& key);
    int32_t extension_result_text(Filter filter, const VexoSrv::Command& command, const std::string& key);
};

// The value tree and time a record row of the code points at: RAW_DATA the
// last raw tree and the tick's time; minimum and maximum codes the window's
// tree and the time of the value kept as minimum or maximum; average codes
// the window's tree and the tick's time.
RecordTarget record_target(RecordData& data, Filter filter, const std::string& symbol, int64_t tick_ms);

// The one fold and the one count of a window. create_min_max_avg and
// reset_min_max below are their forms by unit name; a tick of a store loop
// calls these two on windows it already holds.
//
// Folds one raw value into a window of a level with `ticks` ticks; `averaged`
// is the level's. `sampled` is the time the value was read (the tick's time,
// which dates its raw record); minimum and maximum keep the time of their own
// value. The average is the mean of the values folded: a failed read that the
// window does not take over adds nothing to it.
void fold_into_window(HistorizeTimeSpan& w, bool averaged, int64_t ticks, const VexoSrv::Value& value,
                      RecordingFlags flags, const VexoSrv::Command& command, VexoSrv::Timestamp sampled);
// Counts the tick into the `level` window of `own`, the symbol's entry; a
// window that has counted its level's ticks restarts, and the windows of the
// symbol's members (keys below its name + "::" or + "[", which sort right
// after it) are brought to the same count without a search.
void count_tick(RecordWindows& windows, RecordWindows::iterator own, size_t level, int64_t ticks);

// fold_into_window on the window of (unit, key); only RAW_DATA rows fold, and
// a unit that is no level's folds nothing.
void create_min_max_avg(RecordData& data, Filter filter, VexoSrv::Value value, const std::string& key,
                        std::pair<std::string, int64_t> unit, RecordingFlags flags,
                        const VexoSrv::Command& command, VexoSrv::Timestamp sampled);

// count_tick on the window of (unit, key) with the loop's ticks of the unit,
// once the symbol's value has been recorded.
void reset_min_max(RecordData& data, const VexoSrv::Value& value, const std::string& key, const std::string& unit);

} // namespace VexoChronovault
