#pragma once
// Value comparison for round trips through JSON text: equal as host values,
// Doubles bit for bit (NaN matches NaN). doubles_match allows a few units in
// the last place, for readers of number texts that do not round correctly.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "VexoSrvExtValue.h"

namespace json_test {

inline bool doubles_match(double a, double b)
{
    if (a == b || (std::isnan(a) && std::isnan(b)))
        return true;
    if (std::signbit(a) != std::signbit(b) || std::isinf(a) || std::isinf(b))
        return false;
    int64_t x = 0;
    int64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return (x > y ? x - y : y - x) <= 4;
}

inline bool same_double(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

inline bool values_match(const VexoSrv::Value& a, const VexoSrv::Value& b)
{
    if (a.type() != b.type())
        return false;
    if (a.type() == VexoSrv::ValueType::Double)
        return same_double(a.get_double(), b.get_double());
    if (!a.is_container())
        return a == b;
    if (a.size() != b.size())
        return false;
    for (VexoSrv::ConstIterator x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x.name() != y.name() || !values_match(x.value(), y.value()))
            return false;
    return true;
}

}  // namespace json_test
