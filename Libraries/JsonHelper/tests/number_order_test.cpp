// The exact order of a 64-bit integer and a double where converting either
// to the other's type would round: at the ends of the 64-bit range, where
// ±2^63 is a double but only -2^63 an integer, and beyond 2^53.

#include "json/number_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
constexpr double two_to_63 = 9223372036854775808.0;
constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

TEST(NumberOrder, IntegerAgainstDoubleIsExact)
{
    struct Case {
        const char* label;
        int64_t integer;
        double real;
        std::optional<int> sign;
    };
    // The doubles next to 2^63 lie 1024 below it and 2048 above it.
    const double below_two_to_63 = std::nextafter(two_to_63, 0.0);
    const Case cases[] = {
        {"INT64_MAX below 2^63, which it rounds to", int64_max, two_to_63, -1},
        {"INT64_MAX above the double below 2^63", int64_max, below_two_to_63, 1},
        {"INT64_MAX below the double above 2^63", int64_max, std::nextafter(two_to_63, infinity), -1},
        {"INT64_MAX - 1023 against 2^63 - 1024", int64_max - 1023, below_two_to_63, 0},
        {"INT64_MIN equals -2^63", int64_min, -two_to_63, 0},
        {"INT64_MIN + 1 above -2^63", int64_min + 1, -two_to_63, 1},
        {"INT64_MIN above the double below -2^63", int64_min, std::nextafter(-two_to_63, -infinity), 1},
        {"INT64_MIN below the double above -2^63", int64_min, std::nextafter(-two_to_63, 0.0), -1},
        {"INT64_MIN + 1024 equals -2^63 + 1024", int64_min + 1024, std::nextafter(-two_to_63, 0.0), 0},
        {"2^53 + 1 above 2^53, which it rounds to", (int64_t{1} << 53) + 1, 9007199254740992.0, 1},
        {"0 below 0.5", 0, 0.5, -1},
        {"0 above -0.5", 0, -0.5, 1},
        {"-1 below -0.5", -1, -0.5, -1},
        {"0 equals -0.0", 0, -0.0, 0},
        {"INT64_MAX below infinity", int64_max, infinity, -1},
        {"INT64_MIN above minus infinity", int64_min, -infinity, 1},
        {"no order with NaN", 0, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(VexoSrv::compare_integer_with_real(c.integer, c.real), c.sign) << c.label;
}
