#pragma once
// The order of a 64-bit integer and a double, exact over the whole 64-bit
// range: converting either to the other's type would round (a double cannot
// hold every 64-bit integer).
// Thread safety: stateless and reentrant.

#include <cstdint>
#include <optional>

namespace VexoSrv {

// The sign of integer - real; empty for NaN.
std::optional<int> compare_integer_with_real(int64_t integer, double real);

}  // namespace VexoSrv
