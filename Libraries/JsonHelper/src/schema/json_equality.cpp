#include "json_equality.h"

#include <cmath>

#include "helper/hash_helper.h"
#include "json/number_order.h"

namespace VexoSrv::detail {

namespace {

bool is_object(const Value& value)
{
    return value.type() == ValueType::Map || value.type() == ValueType::Struct;
}

// A member's share of its object's hash; the shares are added, so the order
// of the members does not matter.
uint32_t member_share(const std::string& name, const Value& member)
{
    uint32_t seed = Hash::get_hash(name);
    Hash::hashlist(seed, static_cast<int32_t>(json_hash(member)));
    return seed;
}

// The same names with equal values, in whatever order.
bool same_members(const Map<Value>& left, const Map<Value>& right)
{
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i) {
        const Value* other = right.find(left.name_at(i));
        if (!other || !same_json(left.value_at(i), *other))
            return false;
    }
    return true;
}

}  // namespace

bool same_json(const Value& a, const Value& b)
{
    // A map schema relabels the object it reads as a Map; the constant it is
    // compared with stays a Struct, and both are one JSON object.
    if (is_object(a) && is_object(b))
        return same_members(a.get_map(), b.get_map());
    if (a.type() != b.type())
        return false;
    if (a.type() == ValueType::Vector) {
        const Vector<Value>& left = a.get_vector();
        const Vector<Value>& right = b.get_vector();
        if (left.size() != right.size())
            return false;
        for (size_t i = 0; i < left.size(); ++i)
            if (!same_json(left[i], right[i]))
                return false;
        return true;
    }
    return a == b;
}

bool same_number(const Value& a, const Value& b)
{
    auto is_integer = [](const Value& value) {
        return value.type() == ValueType::Int || value.type() == ValueType::Int64;
    };
    if (is_integer(a) && is_integer(b))
        return a.get_int64() == b.get_int64();
    if (is_integer(a) && b.type() == ValueType::Double)
        return compare_integer_with_real(a.get_int64(), b.get_double()) == 0;
    if (a.type() == ValueType::Double && is_integer(b))
        return compare_integer_with_real(b.get_int64(), a.get_double()) == 0;
    return a.type() == ValueType::Double && b.type() == ValueType::Double && a.get_double() == b.get_double();
}

bool same_compared(const Value& a, const Value& b)
{
    return same_json(a, b) || same_number(a, b);
}

uint32_t compared_hash(const Value& value)
{
    // A real with a whole value in the 64-bit range hashes as that integer,
    // which is all that same_number can take it for; 2^63 itself is the
    // first double beyond the range.
    if (value.type() == ValueType::Double) {
        const double number = value.get_double();
        if (std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return Hash::get_hash(static_cast<int64_t>(number));
        return json_hash(value);
    }
    if (value.type() == ValueType::Int || value.type() == ValueType::Int64)
        return Hash::get_hash(value.get_int64());
    return json_hash(value);
}

uint32_t json_hash(const Value& value)
{
    if (value.type() == ValueType::Vector) {
        uint32_t seed = Hash::get_hash(static_cast<int64_t>(ValueType::Vector));
        for (const Value& element : value.get_vector())
            Hash::hashlist(seed, static_cast<int32_t>(json_hash(element)));
        return seed;
    }
    if (is_object(value)) {
        uint32_t sum = 0;
        const Map<Value>& members = value.get_map();
        for (size_t i = 0; i < members.size(); ++i)
            sum += member_share(members.name_at(i), members.value_at(i));
        // One seed for Map and Struct, which same_json takes as equal.
        uint32_t seed = Hash::get_hash(static_cast<int64_t>(ValueType::Struct));
        Hash::hashlist(seed, static_cast<int32_t>(sum));
        return seed;
    }
    return Hash::get_hash(value);
}

}  // namespace VexoSrv::detail
