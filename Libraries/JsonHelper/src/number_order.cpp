/*
 * Orders a 64-bit integer against a real without converting the integer to double, which would
 * round above 2^53. The result is negative, zero or positive, and empty for NaN.
 */
#include "json/number_order.h"

#include <cmath>

namespace VexoSrv {

std::optional<int> compare_integer_with_real(int64_t integer, double real)
{
    if (std::isnan(real))
        return std::nullopt;
    constexpr double two_to_63 = 9223372036854775808.0;
    // Range checks precede the cast, which is undefined for reals outside int64_t.
    if (real >= two_to_63)
        return -1;
    if (real < -two_to_63)
        return 1;
    const double whole = std::trunc(real);
    const auto whole_integer = static_cast<int64_t>(whole);
    if (integer != whole_integer)
        return integer < whole_integer ? -1 : 1;
    // Equal whole parts leave the fraction to decide: 5 against 5.5 gives -1, -5 against -5.5
    // gives 1.
    const double fraction = real - whole;
    return fraction > 0 ? -1 : (fraction < 0 ? 1 : 0);
}

}  // namespace VexoSrv
