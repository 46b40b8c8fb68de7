/*
 * Compares, matches and converts Value trees, and gathers the schema references inside them.
 * Comparisons return a compare_ code rather than a bool, so that values without an order can be
 * reported as compare_unordered. Subset matching, reference collection and the change to Any
 * recurse through nested containers. No state is kept between calls, but make_any rewrites its
 * argument in place and collect_refs adds to the caller's set.
 */
#include "helper/value_utilities.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "VexoSrvExtData.h"
#include "helper/algorithm/number.h"
#include "helper/algorithm/string.h"
#include "helper/http_helper.h"

namespace VexoSrv {

namespace {

bool is_map(const Value& value) {
    return value.type() == ValueType::Map || value.type() == ValueType::Struct;
}

template <class T>
unsigned compare_ordered(T a, T b) {
    return a > b ? compare_greater : (a == b ? compare_equal : compare_less);
}

// One "%d" of a scanf format: white space, a sign and decimal digits. Digits
// beyond the 32-bit range still belong to the number, which keeps the nearer
// end of the range. False, with `text` unmoved, when no digit follows.
bool read_number(const char*& text, int32_t& number) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    // The negative side reaches one further, 2147483648 against 2147483647; negating the 32-bit
    // minimum needs the 64-bit type.
    const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                   : int64_t{std::numeric_limits<int32_t>::max()};
    int64_t magnitude = 0;
    // At the limit the remaining digits are stepped over without arithmetic, so a long number
    // cannot overflow: "99999999999" ends as 2147483647 with all its digits consumed.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (magnitude < limit) magnitude = std::min(limit, magnitude * 10 + (*p - '0'));
    number = static_cast<int32_t>(negative ? -magnitude : magnitude);
    text = p;
    return true;
}

// The numbers of "%d.%d.%d.%d"; those not read stay 0.
void read_ipv4(const char* text, int32_t (&numbers)[4]) {
    // Stops at the first part that does not fit and keeps the earlier ones: "10.2.x" gives 10, 2,
    // 0, 0.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*text != '.') return;
            ++text;
        }
        if (!read_number(text, numbers[i])) return;
    }
}

bool is_schema_list(const std::string& name) { return name == "allOf" || name == "oneOf" || name == "anyOf"; }

// The first fitting prefix in list order wins. It is compared with the raw text and only the rest
// is percent-decoded: with prefix "#/defs/", "#/defs/A%20B" adds "A B".
void add_ref(const std::string& text, const std::vector<std::string>& prefixes, std::set<std::string>& refs) {
    for (const auto& prefix : prefixes) {
        if (Algorithm::starts_with(text, prefix)) {
            refs.insert(Http::url_decode(text.substr(prefix.size())));
            return;
        }
    }
}

}  // namespace

bool types_compatible(ValueType a, ValueType b) {
    const auto is_map_type = [](ValueType t) { return t == ValueType::Map || t == ValueType::Struct; };
    return a == b || (is_map_type(a) && is_map_type(b));
}

// Types must be identical before an order exists: Int 1 against Int64 1 is unordered, yet Null is
// less than a value of another type. Two Nulls or two strings are unordered too.
unsigned compare_values(const Value& a, const Value& b) {
    if (a.type() != b.type()) {
        if (a.type() == ValueType::Null) return compare_less;
        if (b.type() == ValueType::Null) return compare_greater;
        return compare_unordered;
    }
    switch (a.type()) {
        case ValueType::Bool: return compare_ordered(a.get_bool(), b.get_bool());
        case ValueType::Int: return compare_ordered(a.get_int32(), b.get_int32());
        case ValueType::Int64: return compare_ordered(a.get_int64(), b.get_int64());
        case ValueType::Double: {
            const double x = a.get_double(), y = b.get_double();
            if (x > y) return compare_greater;
            return Algorithm::compare_double(x, y) ? compare_equal : compare_less;
        }
        default: return compare_unordered;
    }
}

bool matches_subset(const Value& part, const Value& whole) {
    switch (part.type()) {
        case ValueType::Int: {
            Value converted(part);
            converted.convert(whole.type());
            return converted == whole;
        }
        case ValueType::Vector:
            for (size_t i = 0; i < part.size(); ++i) {
                // Elements pair up by position and whole may be longer: [1, 2] matches [1, 2, 3],
                // but [2] does not.
                const Value* element = whole.at(i);
                if (element == nullptr || !matches_subset(*part.at(i), *element)) return false;
            }
            return true;
        case ValueType::Map:
        case ValueType::Struct:
            for (auto it = part.begin(); it != part.end(); ++it) {
                const Value* member = whole.find(it.name());
                if (member == nullptr || !matches_subset(*it, *member)) return false;
            }
            return true;
        default: return part == whole;
    }
}

unsigned compare_ipv4(const char* a, const char* b) {
    int32_t x[4] = {}, y[4] = {};
    read_ipv4(a, x);
    read_ipv4(b, y);
    for (int i = 0; i < 4; ++i)
        if (x[i] != y[i]) return x[i] > y[i] ? compare_greater : compare_less;
    return compare_equal;
}

void collect_refs(const Value& schema, const std::vector<std::string>& prefixes, std::set<std::string>& refs) {
    if (schema.type() == ValueType::Vector) {
        for (const Value& element : schema)
            if (is_map(element)) collect_refs(element, prefixes, refs);
        return;
    }
    if (!is_map(schema)) return;
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        const Value& member = *it;
        // A "$ref" counts only when its value is a string; a map under that name is walked like
        // other members. Lists are entered only under allOf, oneOf and anyOf, so "enum" entries
        // add nothing.
        if (member.type() == ValueType::String && it.name() == "$ref")
            add_ref(member.get_string(), prefixes, refs);
        else if (member.type() != ValueType::Vector || is_schema_list(it.name()))
            collect_refs(member, prefixes, refs);
    }
}

// JSON numbers cannot express NaN or infinity, hence the three case-sensitive spellings. Other
// input, an Int included, yields a default-constructed Value.
Value double_from_json_value(const Value& value) {
    if (value.type() == ValueType::Double) return value;
    if (value.type() != ValueType::String) return Value();
    const std::string text = value.get_string();
    if (text == "NaN") return Value(std::numeric_limits<double>::quiet_NaN());
    if (text == "Infinity") return Value(std::numeric_limits<double>::infinity());
    if (text == "-Infinity") return Value(-std::numeric_limits<double>::infinity());
    return Value();
}

void make_any(Value& value) {
    if (value.is_container()) {
        // Entries are converted while the container still has its own type; the retagging to Any
        // comes last.
        for (Value& entry : value) make_any(entry);
    } else {
        value.convert(ValueType::String);
    }
    value.set_type(ValueType::Any);
}

}  // namespace VexoSrv
