#include "chart_scale.h"

#include <cmath>

#include "readable_text.h"

namespace VexoHost {
namespace {

constexpr int64_t second = 1000;
constexpr int64_t minute = 60 * second;
constexpr int64_t hour = 60 * minute;
constexpr int64_t day = 24 * hour;

// Steps a clock reader counts in; the first one at least span / most is used.
const int64_t time_steps[] = {1,          2,          5,          10,         20,          50,
                              100,        200,        500,        second,     2 * second,  5 * second,
                              10 * second, 15 * second, 30 * second, minute,   2 * minute,  5 * minute,
                              10 * minute, 15 * minute, 30 * minute, hour,     2 * hour,    3 * hour,
                              6 * hour,   12 * hour,  day,        2 * day,    7 * day,     14 * day,
                              30 * day,   91 * day,   365 * day};

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

TimeTicks time_ticks(int64_t first_ms, int64_t last_ms, int most) {
    TimeTicks ticks;
    if (last_ms < first_ms || most < 1) return ticks;
    const int64_t span = last_ms - first_ms;
    ticks.step_ms = time_steps[sizeof time_steps / sizeof time_steps[0] - 1];
    for (int64_t step : time_steps)
        if (step * most >= span) {
            ticks.step_ms = step;
            break;
        }
    for (int64_t at = floor_div(first_ms + ticks.step_ms - 1, ticks.step_ms) * ticks.step_ms; at <= last_ms;
         at += ticks.step_ms)
        ticks.at_ms.push_back(at);
    return ticks;
}

std::string TimeTicks::label(int64_t ms) const {
    if (step_ms >= day) return date_text(ms).substr(5);
    int decimals = 0;
    if (step_ms % second != 0) decimals = step_ms % 100 == 0 ? 1 : step_ms % 10 == 0 ? 2 : 3;
    if (step_ms % minute == 0) return clock_text(ms, 0).substr(0, 5);
    return clock_text(ms, decimals);
}

ValueTicks value_ticks(double low, double high, int most) {
    ValueTicks ticks;
    if (!(low <= high) || most < 1) return ticks;
    if (low == high) {
        const double pad = low == 0 ? 1 : std::fabs(low) / 10;
        low -= pad;
        high += pad;
    }
    const double raw = (high - low) / most;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    // Whole steps below and above, forgiving the rounding of 0.07 / 0.01.
    auto steps_below = [](double value, double step) { return std::floor(value / step + 1e-9); };
    auto steps_above = [](double value, double step) { return std::ceil(value / step - 1e-9); };
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        ticks.step = factor * power;
        if (steps_above(high, ticks.step) - steps_below(low, ticks.step) <= most) break;
    }
    ticks.low = steps_below(low, ticks.step) * ticks.step;
    ticks.high = steps_above(high, ticks.step) * ticks.step;
    const long count = std::lround((ticks.high - ticks.low) / ticks.step);
    for (long i = 0; i <= count; ++i) ticks.at.push_back(ticks.low + static_cast<double>(i) * ticks.step);
    return ticks;
}

std::string ValueTicks::label(double value) const {
    // As many decimals as the step has (its factor is one digit), so 0.1
    // steps read 0.3 and not 0.30000000000000004.
    const int decimals = static_cast<int>(-std::floor(std::log10(step) + 1e-9));
    return number_text(value, decimals > 0 ? decimals : 0);
}

}  // namespace VexoHost
