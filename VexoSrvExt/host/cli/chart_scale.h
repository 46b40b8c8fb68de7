#pragma once
// Where the trend chart puts its ticks: at round clock times on the time
// axis and at round numbers (1, 2 or 5 times a power of ten) on a value
// axis, about as many as the axis has room for.

#include <cstdint>
#include <string>
#include <vector>

namespace VexoHost {

struct TimeTicks {
    int64_t step_ms = 0;
    std::vector<int64_t> at_ms;  // inside [first, last], ascending
    // The tick's text: a clock time with as many decimals as the step needs,
    // the month and day in front where the ticks are days apart.
    std::string label(int64_t ms) const;
};

// Ticks between first_ms and last_ms (UTC milliseconds), at most `most` of them.
TimeTicks time_ticks(int64_t first_ms, int64_t last_ms, int most);

struct ValueTicks {
    double low = 0;   // the axis' ends, widened to whole steps
    double high = 0;
    double step = 0;
    // low, low + step, ..., high; each tick is the double nearest the
    // number its label reads, so the ends compare exactly with the range.
    std::vector<double> at;
    std::string label(double value) const;
};

// Ticks over [low, high], at most `most` steps; an empty range (low == high)
// is widened around its value. No ticks for a range that is not finite.
ValueTicks value_ticks(double low, double high, int most);

}  // namespace VexoHost
