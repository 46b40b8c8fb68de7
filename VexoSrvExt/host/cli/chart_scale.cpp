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

// Ten to a whole power, exact up to 1e22 (each product is a whole number a
// double holds).
double power_of_ten(int exponent) {
    double result = 1;
    for (int i = 0; i < exponent; ++i) result *= 10;
    return result;
}

// A round value step, factor times ten to the exponent. Its ticks are whole
// multiples computed as one product or quotient of whole numbers, so each is
// the double nearest its decimal text (0.3 and not 0.30000000000000004) and
// compares exactly with the range it has to cover.
struct RoundStep {
    int64_t factor = 1;
    int exponent = 0;

    double at(int64_t index) const {
        const double whole = static_cast<double>(index * factor);
        return exponent >= 0 ? whole * power_of_ten(exponent) : whole / power_of_ten(-exponent);
    }
    // The division is only a guess, off by one at most; the tick itself decides.
    int64_t index_at_or_below(double value) const {
        auto index = static_cast<int64_t>(std::floor(value / at(1)));
        if (at(index + 1) <= value) ++index;
        if (at(index) > value) --index;
        return index;
    }
    int64_t index_at_or_above(double value) const {
        auto index = static_cast<int64_t>(std::ceil(value / at(1)));
        if (at(index - 1) >= value) --index;
        if (at(index) < value) ++index;
        return index;
    }
};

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
    if (!(low <= high) || most < 1 || !std::isfinite(low) || !std::isfinite(high)) return ticks;
    if (low == high) {
        const double pad = low == 0 ? 1 : std::fabs(low) / 10;
        low -= pad;
        high += pad;
    }
    const double raw = (high - low) / most;
    // A span too wide for a double, or too narrow to scale, has no ticks.
    if (!std::isnormal(raw)) return ticks;
    const int exponent = static_cast<int>(std::floor(std::log10(raw)));
    RoundStep step;
    int64_t below = 0, above = 0;
    for (const RoundStep candidate : {RoundStep{1, exponent}, RoundStep{2, exponent}, RoundStep{5, exponent},
                                      RoundStep{1, exponent + 1}}) {
        step = candidate;
        below = step.index_at_or_below(low);
        above = step.index_at_or_above(high);
        if (above - below <= most) break;
    }
    ticks.step = step.at(1);
    ticks.low = step.at(below);
    ticks.high = step.at(above);
    for (int64_t i = below; i <= above; ++i) ticks.at.push_back(step.at(i));
    return ticks;
}

std::string ValueTicks::label(double value) const {
    // As many decimals as the step has (its factor is one digit), so 0.1
    // steps read 0.3 and not 0.30000000000000004.
    const int decimals = static_cast<int>(-std::floor(std::log10(step) + 1e-9));
    return number_text(value, decimals > 0 ? decimals : 0);
}

}  // namespace VexoHost
