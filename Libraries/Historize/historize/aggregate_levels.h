#pragma once
// The aggregate levels of a store loop, finest first: the one definition of
// their unit names, lengths, thresholds and the record codes they write.
// Recording (ticks per unit, windows, due codes, value and record rows) and
// the trend-line reader (which level answers a display width) both walk this
// table, so a level is added by its codes below and one row of the table.
//
// Thread safety: constants only.
// Failures: none; a code or name that is no level's is reported as such.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace VexoChronovault {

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

// Unit names: the names a level is known by outside the store (requests,
// log texts, the legacy filter column).
inline constexpr const char* UNIT_SECOND = "SECOND";
inline constexpr const char* UNIT_MINUTE = "MINUTE";
inline constexpr const char* UNIT_HOUR = "HOUR";
inline constexpr const char* UNIT_DAY = "DAY";

struct AggregateLevel {
    const char* unit;
    int64_t length_ms;
    // Fewer ticks per unit than this at the loop's interval: the level is
    // not aggregated (its windows neither fold nor count).
    int64_t fewest_ticks;
    // Fewer ticks per unit than this: the level still counts its ticks but
    // its codes are never due, so no aggregate row is written.
    int64_t fewest_listed;
    // RAW_DATA where the level keeps no average (its windows then sum nothing).
    Filter average;
    Filter maximum;
    Filter minimum;

    constexpr bool averaged() const { return average != RAW_DATA; }
};

// Finest first; a level's index here is its index in every per-level array.
// A second needs 3 ticks to have a minimum and a maximum worth keeping, the
// longer units 2; the codes of units shorter than a day are listed only from
// 3 ticks on.
inline constexpr AggregateLevel AGGREGATE_LEVELS[] = {
    {UNIT_SECOND, 1000, 3, 3, RAW_DATA, SECOND_MAXIMUM, SECOND_MINIMUM},
    {UNIT_MINUTE, 60000, 2, 3, MINUTE_AVERAGE, MINUTE_MAXIMUM, MINUTE_MINIMUM},
    {UNIT_HOUR, 3600000, 2, 3, HOUR_AVERAGE, HOUR_MAXIMUM, HOUR_MINIMUM},
    {UNIT_DAY, 86400000, 2, 1, DAY_AVERAGE, DAY_MAXIMUM, DAY_MINIMUM},
};

inline constexpr size_t LEVEL_COUNT = std::size(AGGREGATE_LEVELS);
inline constexpr size_t COARSEST_LEVEL = LEVEL_COUNT - 1;

// The due codes derive every level's ticks from the coarsest level's by
// integer division, which gives what set_ticks computes only when each
// level's length divides the next coarser one's.
constexpr bool lengths_nest()
{
    for (size_t level = 1; level < LEVEL_COUNT; ++level) {
        const int64_t finer = AGGREGATE_LEVELS[level - 1].length_ms;
        if (finer <= 0 || AGGREGATE_LEVELS[level].length_ms % finer != 0 ||
            AGGREGATE_LEVELS[level].length_ms <= finer)
            return false;
    }
    return true;
}
static_assert(lengths_nest(), "aggregate levels go finest first, each length a multiple of the finer one's");

// A code names one figure of one level; RAW_DATA stands only for a missing average.
constexpr bool codes_distinct()
{
    uint64_t seen = uint64_t{1} << RAW_DATA;
    const auto take = [&seen](Filter code) {
        if (code >= 64 || (seen & (uint64_t{1} << code)) != 0)
            return false;
        seen |= uint64_t{1} << code;
        return true;
    };
    for (const AggregateLevel& l : AGGREGATE_LEVELS) {
        if ((l.averaged() && !take(l.average)) || !take(l.maximum) || !take(l.minimum))
            return false;
    }
    return true;
}
static_assert(codes_distinct(), "every aggregate code belongs to one figure of one level");

// What a code stands for: the raw read, or one figure of one level.
enum class CodeKind { Raw, Average, Maximum, Minimum, Invalid };

struct CodeMeaning {
    CodeKind kind = CodeKind::Invalid;
    size_t level = 0;  // meaningful for Average, Maximum and Minimum

    constexpr bool aggregate() const
    {
        return kind == CodeKind::Average || kind == CodeKind::Maximum || kind == CodeKind::Minimum;
    }
};

constexpr CodeMeaning meaning_of(Filter code)
{
    if (code == RAW_DATA)
        return {CodeKind::Raw, 0};
    for (size_t level = 0; level < LEVEL_COUNT; ++level) {
        const AggregateLevel& l = AGGREGATE_LEVELS[level];
        if (code == l.average)
            return {CodeKind::Average, level};
        if (code == l.maximum)
            return {CodeKind::Maximum, level};
        if (code == l.minimum)
            return {CodeKind::Minimum, level};
    }
    return {};
}

// The level of a unit name; nothing for any other name.
constexpr std::optional<size_t> level_named(std::string_view unit)
{
    for (size_t level = 0; level < LEVEL_COUNT; ++level) {
        if (unit == AGGREGATE_LEVELS[level].unit)
            return level;
    }
    return std::nullopt;
}

} // namespace VexoChronovault
