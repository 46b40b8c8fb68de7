#pragma once
// Time-unit aggregation of one store loop: the filter codes that tag every
// record row, the ticks that make up a second, minute, hour and day at the
// loop's interval, the window that accumulates one unit for one value key,
// and the binding of aggregate value rows and record rows.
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

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VexoSrvExtData.h"
#include "historize/value_row.h"

class Database;
class ExecuteQueriesEachTick;

namespace VexoChronovault {

struct HistorizeSymbolData;

// Code of a record row (record.filter). The numbers are stored; never change them.
enum Filter : uint32_t {
    RAW_DATA = 0,
    SECOND_MINIMUM = 1,
    SECOND_MAXIMUM = 2,
    MINUTE_AVERAGE = 3,
    MINUTE_MINIMUM = 4,
    MINUTE_MAXIMUM = 5,
    HOUR_AVERAGE = 6,
    HOUR_MINIMUM = 7,
    HOUR_MAXIMUM = 8,
    DAY_AVERAGE = 9,
    DAY_MINIMUM = 10,
    DAY_MAXIMUM = 11,
};

// Stored in value.flag.
enum RecordingFlags : uint8_t {
    NO_FLAG = 0,
    START = 1,  // first value after a recording started or resumed
    STOP = 2,   // last value before the extension shut down
};

// Whether values of this type enter the time-unit windows (bool counts as 0/1).
bool is_numeric(VexoSrv::ValueType type);

// Unit names, the keys of RecordTicks and RecordData::units.
extern const char* const UNIT_SECOND;
extern const char* const UNIT_MINUTE;
extern const char* const UNIT_HOUR;
extern const char* const UNIT_DAY;

// Ticks per unit name at one interval; 0 means the unit is not aggregated.
// Iterates "DAY", "HOUR", "MINUTE", "SECOND".
struct RecordTicks : std::map<std::string, int64_t> {
    // Fills the four units for an interval in milliseconds; an interval of 0
    // or below changes nothing.
    void set_ticks(int64_t interval_ms);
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

using RecordFilter = std::map<std::string, HistorizeTimeSpan>;

// Aggregation state of one store loop; a plain value copied into each re-arm.
struct RecordData {
    RecordTicks ticks;
    std::map<std::string, RecordFilter> units;
    int64_t raw_valueid = 0;  // root of the last raw value tree
    // Read time of the tick being written: the time of its raw record, and so
    // of every minimum and maximum the tick's value becomes.
    VexoSrv::Timestamp tick_time;

    // Find-or-create: reading a window creates it with its initial values.
    HistorizeTimeSpan& window(const std::string& unit, const std::string& key);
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
    void add_time_unit(int64_t day_ticks, int64_t second_count, int64_t minute_count,
                       int64_t hour_count, int64_t day_count, int32_t max_entries);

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

// Folds one raw value into the window of (unit, key). Aggregate codes do not
// change a window. `sampled` is the time the value was read (the tick's time,
// which dates its raw record); minimum and maximum keep the time of their own
// value. The average is the mean of the values folded: a failed read that the
// window does not take over adds nothing to it.
void create_min_max_avg(RecordData& data, Filter filter, VexoSrv::Value value, const std::string& key,
                        std::pair<std::string, int64_t> unit, RecordingFlags flags,
                        const VexoSrv::Command& command, VexoSrv::Timestamp sampled);

// Counts the tick into the window of (unit, key) once the symbol's value has
// been recorded; a window that has counted its unit's ticks restarts, and the
// windows of the symbol's members (keys below key + "::" or key + "[") are
// brought to the same count.
void reset_min_max(RecordData& data, const VexoSrv::Value& value, const std::string& key, const std::string& unit);

// The two steps above on a window already found, for a caller that keeps the
// windows of a symbol at hand through its tick: `averaged` is false for the
// second only, `ticks` the unit's ticks, `windows` the unit's windows that
// hold `own`, the window of the symbol itself. Its members' windows sort
// right after it, so count_tick walks them from `own` without a search.
void fold_into_window(HistorizeTimeSpan& w, bool averaged, int64_t ticks, const VexoSrv::Value& value,
                      RecordingFlags flags, const VexoSrv::Command& command, VexoSrv::Timestamp sampled);
void count_tick(RecordFilter& windows, RecordFilter::iterator own, int64_t ticks);

} // namespace VexoChronovault
