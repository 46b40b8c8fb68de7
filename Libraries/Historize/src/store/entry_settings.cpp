/*
 * Turns configuration values into checked numbers, giving nothing for a value that is refused so
 * that callers can tell it from a valid 0. Each check builds on the one before: int32_setting
 * converts, count_setting adds the lower bound, and entry_counts needs both counts of an entry to
 * pass.
 */
#include "historize/entry_settings.h"

#include <cmath>

#include "VexoSrvExtData.h"

namespace VexoChronovault {

std::optional<int64_t> interval_ms(const VexoSrv::Value& value)
{
    // convert changes the value in place, so it works on a copy and the caller's configuration
    // keeps its type.
    VexoSrv::Value duration = value;
    if (!duration.isset() || !duration.convert(VexoSrv::ValueType::TimeSpan)) {
        return std::nullopt;
    }
    const int64_t ms = duration.get_timespan().milliseconds();
    if (ms <= 0) {
        return std::nullopt;
    }
    return ms;
}

std::optional<int32_t> int32_setting(const VexoSrv::Value& value)
{
    if (value.type() == VexoSrv::ValueType::Bool) {
        return std::nullopt;
    }
    if (value.type() == VexoSrv::ValueType::Double) {
        const double number = value.get_double();
        // 2.0 passes and becomes 2; 2.5, NaN and infinity are refused before the conversion sees
        // them.
        if (!std::isfinite(number) || std::trunc(number) != number) {
            return std::nullopt;
        }
    }
    // The host's conversion refuses a number beyond 32 bits and a text that
    // is no whole number, but turns null into 0: null is refused first.
    VexoSrv::Value number = value;
    if (!number.isset() || !number.convert(VexoSrv::ValueType::Int)) {
        return std::nullopt;
    }
    return number.get_int32();
}

std::optional<int32_t> count_setting(const VexoSrv::Value& value)
{
    const std::optional<int32_t> count = int32_setting(value);
    if (!count || *count < 0) {
        return std::nullopt;
    }
    return count;
}

std::optional<int32_t> entry_count(const VexoSrv::Value& entry, const char* setting)
{
    const VexoSrv::Value* const value = entry.find(setting);
    // A missing setting counts as 0, but one that is present and null is refused by count_setting.
    return value == nullptr ? 0 : count_setting(*value);
}

std::optional<EntryCounts> entry_counts(const VexoSrv::Value& entry)
{
    const std::optional<int32_t> max_entries = entry_count(entry, "maxEntries");
    const std::optional<int32_t> row_limit = entry_count(entry, "rowLimit");
    if (!max_entries || !row_limit) {
        return std::nullopt;
    }
    return EntryCounts{*max_entries, *row_limit};
}

} // namespace VexoChronovault
