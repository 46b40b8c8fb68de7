#pragma once
// Reading the settings of a historizedSymbolList entry (its interval and its
// two counts) the one way that the listeners, the store loops, the choice of
// the backup symbol and the requests all share: a value that would be
// refused at the entry's own notification is never read as some number
// elsewhere.

#include <cstdint>
#include <optional>

namespace VexoSrv { class Value; }

namespace VexoChronovault {

// An interval setting (a timespan) in whole milliseconds; nothing when it is
// missing, not a duration or not positive, since such a value would make a
// timer fire without pause.
std::optional<int64_t> interval_ms(const VexoSrv::Value& value);

// A signed 32-bit integer setting. Nothing for anything else (a text that is
// no number, null, a fraction, a bool, a number beyond 32 bits), which the
// host's conversion would read as 0 or cut to some other number.
std::optional<int32_t> int32_setting(const VexoSrv::Value& value);

// A count setting of a historizedSymbolList entry ("maxEntries", "rowLimit"):
// an integer from 0 to 2^31-1. Nothing for anything else, including a
// negative number; a maxEntries read as 0 would trim the symbol's history away.
std::optional<int32_t> count_setting(const VexoSrv::Value& value);

// The count setting of an entry: an entry without the key reads as 0, as the
// host's conversion of a missing member always has (such a symbol records
// nothing); a value that is present must be a count.
std::optional<int32_t> entry_count(const VexoSrv::Value& entry, const char* setting);

// The two counts of an entry.
struct EntryCounts {
    int32_t max_entries = 0;
    int32_t row_limit = 0;
};

// Both counts of the entry, or nothing when either is refused: an entry is
// accepted or refused whole.
std::optional<EntryCounts> entry_counts(const VexoSrv::Value& entry);

} // namespace VexoChronovault
