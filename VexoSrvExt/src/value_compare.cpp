// Equality and the strict weak order of values, as documented in VexoSrvExtValue.h.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "VexoSrvExtData.h"

namespace VexoSrv {

namespace {

// Uses only operator<, so it serves numbers, enumerations, sizes and records alike. Two values of
// which neither is less count as equal.
template <class T>
int three_way(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Every NaN sorts after +Infinity and equals every other NaN.
int compare_doubles(double a, double b) {
    // Plain < is false for any pair with a NaN, which would make NaN equal to every number and
    // break the order std::sort relies on. Here (NaN, 3.0) gives 1 and (3.0, NaN) gives -1, while
    // -0.0 and 0.0 still tie.
    bool a_nan = std::isnan(a), b_nan = std::isnan(b);
    if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? 1 : -1);
    return three_way(a, b);
}

int compare_bytes(Binary a, Binary b) {
    size_t common = std::min(a.size(), b.size());
    // memcmp needs valid pointers even for zero bytes, so an empty side skips it.
    int c = common ? std::memcmp(a.data(), b.data(), common) : 0;  // memcmp compares unsigned bytes
    if (c != 0) return c < 0 ? -1 : 1;
    // With the common bytes equal, the shorter one sorts first: "a" before "ab".
    return three_way(a.size(), b.size());
}

// Declared early because vectors and maps compare their elements through it, to any depth.
int compare(const Value& a, const Value& b);

int compare_vectors(const Vector<Value>& a, const Vector<Value>& b) {
    size_t common = std::min(a.size(), b.size());
    // The first differing element decides and length only breaks a tie, so [1] < [1, 0] < [2].
    for (size_t i = 0; i < common; ++i)
        if (int c = compare(a[i], b[i])) return c;
    return three_way(a.size(), b.size());
}

// Returns the positions of the members in name order and leaves the map itself in insertion order.
std::vector<size_t> by_name(const Map<Value>& map) {
    std::vector<size_t> order(map.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t x, size_t y) { return map.name_at(x) < map.name_at(y); });
    return order;
}

int compare_maps(const Map<Value>& a, const Map<Value>& b) {
    std::vector<size_t> ia = by_name(a), ib = by_name(b);
    size_t common = std::min(ia.size(), ib.size());
    for (size_t k = 0; k < common; ++k) {
        // At each step the name decides before the value. Since both sides are walked by name,
        // {a:1, b:2} equals {b:2, a:1}.
        if (int c = a.name_at(ia[k]).compare(b.name_at(ib[k]))) return c < 0 ? -1 : 1;
        if (int c = compare(a.value_at(ia[k]), b.value_at(ib[k]))) return c;
    }
    return three_way(ia.size(), ib.size());
}

int compare(const Value& a, const Value& b) {
    // The type ranks before the content, so Int 1 and Int64 1 are never equal. Below this line
    // both sides have the same type, and the getters read what is stored.
    if (a.type() != b.type()) return three_way(a.type(), b.type());
    switch (a.type()) {
    case ValueType::Bool: return three_way(a.get_bool(), b.get_bool());
    case ValueType::Int: return three_way(a.get_int32(), b.get_int32());
    case ValueType::Int64: case ValueType::DateTime: case ValueType::TimeSpan:
        return three_way(a.get_int64(), b.get_int64());
    case ValueType::Double: return compare_doubles(a.get_double(), b.get_double());
    case ValueType::String: case ValueType::Binary: case ValueType::Any: return compare_bytes(a.get_binary(), b.get_binary());
    case ValueType::Vector: return compare_vectors(a.get_vector(), b.get_vector());
    case ValueType::Map: case ValueType::Struct: return compare_maps(a.get_map(), b.get_map());
    case ValueType::Event: return three_way(a.get_event(), b.get_event());
    case ValueType::Message: return three_way(a.get_message(), b.get_message());
    case ValueType::Alarm: return three_way(a.get_alarm(), b.get_alarm());
    default: return 0;
    }
}

}  // namespace

// Both operators rest on the same compare, so a == b holds exactly when neither a < b nor b < a.
bool operator==(const Value& a, const Value& b) { return compare(a, b) == 0; }
bool operator<(const Value& a, const Value& b) { return compare(a, b) < 0; }

}  // namespace VexoSrv
