/*
 * Reads the number keywords of a schema and checks values against them. Parsing keeps each limit
 * as a double, plus the exact integer where it was written as one, or as a "$data" reference that
 * is looked up in the root value at each validation. Validation runs minimum and maximum first,
 * because in Correct mode they may move the value, then the numeric exclusive bounds and
 * multipleOf, which only throw, and last the type check. Comparisons go through order_of, so large
 * 64-bit integers are not rounded on the way.
 */
#include "json/schema_number.h"

#include <cmath>
#include <limits>

#include "helper/algorithm/number.h"
#include "helper/algorithm/string.h"
#include "helper/symbol_path.h"
#include "helper/value_navigation.h"
#include "json/exceptions.h"
#include "json/number_order.h"
#include "json/schema_validator.h"

namespace VexoSrv {

// Anything but an object with a text under "$data" gives an empty result instead of an exception,
// so parse_limit can try this first and then go on to read a number.
std::optional<DollarData> DollarData::parse(const rapidjson::Value& value)
{
    if (!value.IsObject())
        return std::nullopt;
    auto data = value.FindMember("$data");
    if (data == value.MemberEnd() || !data->value.IsString())
        return std::nullopt;
    return DollarData{data->value.GetString()};
}

bool compare_optional(const std::optional<DollarDouble>& a, const std::optional<DollarDouble>& b)
{
    // Two absent limits are equal; an absent one never equals a present one.
    if (!a || !b)
        return !a && !b;
    // The integers are compared as well because 2^53 and 2^53 + 1 share one double. It also means
    // that a limit written 5 differs from one written 5.0, which has no integer.
    return Algorithm::compare_double(a->value, b->value) && a->reference == b->reference &&
           a->integer == b->integer;
}

namespace {

// A quotient within 2^-51 of a whole number other than zero counts as whole,
// so decimal factors that binary cannot hold exactly (0.1) still divide their
// multiples; a quotient past the double range is decided by the remainder,
// which is exact.
bool is_multiple(double number, double factor)
{
    // For 0.3 and 0.1 the quotient is 2.9999999999999996, which is 2^-51 below 3 and so just
    // within the tolerance.
    const double quotient = number / factor;
    // 1e308 / 0.1 overflows to infinity and lands here. So does a zero factor: its remainder is
    // NaN, which equals nothing, so no number counts as its multiple.
    if (!std::isfinite(quotient))
        return std::fmod(number, factor) == 0.0;
    const double whole = std::round(quotient);
    // Near zero the tolerance would accept too much: 1e-20 with factor 1 has the quotient 1e-20
    // and is no multiple, while 0 is a multiple of every factor other than zero.
    if (whole == 0.0)
        return quotient == 0.0;
    constexpr double tolerance = 4.440892098500626e-16;
    return std::fabs(quotient - whole) <= tolerance;
}

std::optional<int64_t> written_integer(const rapidjson::Value& value)
{
    // Numbers written with a fraction or exponent, and integers above 2^63 - 1, give nothing here
    // and are compared by their double alone.
    if (value.IsInt64())
        return value.GetInt64();
    return std::nullopt;
}

// A limit as compared: its double, and the integer it was written as.
struct Limit {
    double value;
    // Empty also for a limit found through a reference.
    std::optional<int64_t> integer;
};

// The order of a number value and a limit (the sign of value - limit),
// exact for 64-bit integers on either side: a double alone would take
// 2^53 + 1 for 2^53. Empty when NaN is involved.
std::optional<int> order_of(const Value& value, const Limit& limit)
{
    const bool integral = value.type() == ValueType::Int || value.type() == ValueType::Int64;
    if (integral && limit.integer) {
        const int64_t number = value.get_int64();
        return number < *limit.integer ? -1 : (number > *limit.integer ? 1 : 0);
    }
    if (integral)
        return compare_integer_with_real(value.get_int64(), limit.value);
    // The helper takes the integer first, so here the limit takes that place and the sign is
    // turned round: for value 4.5 and limit 5 it yields 1, and the result is -1, value below
    // limit.
    if (limit.integer) {
        const std::optional<int> reverse = compare_integer_with_real(*limit.integer, value.get_double());
        return reverse ? std::optional<int>(-*reverse) : std::nullopt;
    }
    const double number = value.get_double();
    if (std::isnan(number) || std::isnan(limit.value))
        return std::nullopt;
    return number < limit.value ? -1 : (number > limit.value ? 1 : 0);
}

DollarDouble parse_limit(const rapidjson::Value& value, const std::string& path, const char* keyword)
{
    // The reference has to be tried before the number check, which would refuse its object. The
    // 0.0 is only a filler: limit_of ignores it while a reference is set.
    if (auto reference = DollarData::parse(value))
        return DollarDouble{0.0, std::move(reference), std::nullopt};
    if (!value.IsNumber())
        throw syntax_exception(path, std::string("Invalid ") + keyword);
    return DollarDouble{value.GetDouble(), std::nullopt, written_integer(value)};
}

ExclusiveLimit parse_exclusive(const rapidjson::Value& value, const std::string& path, const char* keyword)
{
    // A boolean says whether the matching minimum or maximum is itself exclusive, while a number
    // is a bound of its own. Whether `flag` is set tells the two forms apart later, so the 0.0
    // stored here must not be used as a bound.
    if (value.IsBool())
        return ExclusiveLimit{0.0, value.GetBool(), std::nullopt};
    if (!value.IsNumber())
        throw syntax_exception(path, std::string("Invalid ") + keyword);
    return ExclusiveLimit{value.GetDouble(), std::nullopt, written_integer(value)};
}

bool same_exclusive(const std::optional<ExclusiveLimit>& a, const std::optional<ExclusiveLimit>& b)
{
    if (!a || !b)
        return !a && !b;
    // The flag keeps "exclusiveMinimum": false apart from "exclusiveMinimum": 0.0, since both
    // store the value 0.0 and no integer.
    return Algorithm::compare_double(a->value, b->value) && a->flag == b->flag && a->integer == b->integer;
}

// The keyword's limit; empty for a reference that designates nothing.
std::optional<Limit> limit_of(const DollarDouble& keyword, const std::string& path, const Value& root)
{
    if (!keyword.reference)
        return Limit{keyword.value, keyword.integer};
    const Value found = keyword.reference->follow_schema_path(keyword.reference->path, path, root, nullptr, nullptr);
    // A null found in the data and a path that leads nowhere look the same here; in both cases the
    // callers skip the keyword.
    if (found.type() == ValueType::Null)
        return std::nullopt;
    return Limit{found.get_double(), std::nullopt};
}

// Below a minimum (`lower`) or above a maximum.
bool violates(const Limit& limit, const Value& value, bool lower, bool exclusive)
{
    // NaN has no order, so it violates no limit.
    const std::optional<int> found = order_of(value, limit);
    if (!found)
        return false;
    const int order = *found;
    // With a minimum of 5 the value 5 has order 0, which violates the limit only when it is
    // exclusive.
    if (lower)
        return exclusive ? order <= 0 : order < 0;
    return exclusive ? order >= 0 : order > 0;
}

// `value` moved to `limit` keeping its type: an integer to the nearest
// integer on the inner side (the limit's own integer where it was written as
// one); empty when that integer does not fit the type.
std::optional<Value> clamped(const Value& value, const Limit& limit, bool lower)
{
    // Going through the double would turn a limit of 2^53 + 1 into 2^53, which is already below a
    // minimum.
    if (value.type() == ValueType::Int64 && limit.integer)
        return Value(static_cast<long long>(*limit.integer));
    // Rounding goes inwards: 2.5 becomes 3 as a minimum and 2 as a maximum.
    const double integral = lower ? std::ceil(limit.value) : std::floor(limit.value);
    if (value.type() == ValueType::Int) {
        // The range is tested before the cast, as converting a double that does not fit is
        // undefined behaviour. The negated form also turns away NaN.
        if (!(integral >= std::numeric_limits<int32_t>::min() && integral <= std::numeric_limits<int32_t>::max()))
            return std::nullopt;
        return Value(static_cast<int>(integral));
    }
    if (value.type() == ValueType::Int64) {
        // 2^63 itself is the first double beyond the range.
        if (!(integral >= -9223372036854775808.0 && integral < 9223372036854775808.0))
            return std::nullopt;
        return Value(static_cast<long long>(integral));
    }
    return Value(limit.value);
}

void check_limit(const std::optional<DollarDouble>& keyword, const std::optional<ExclusiveLimit>& exclusive_keyword,
                 bool lower, const std::string& path, Value& value, const Value& root, ValidationMode mode)
{
    if (!keyword)
        return;
    const std::optional<Limit> limit = limit_of(*keyword, path, root);
    if (!limit)
        return;
    // Only the boolean form makes this limit exclusive; a numeric exclusive bound has no flag and
    // counts as false here.
    const bool exclusive = exclusive_keyword && exclusive_keyword->flag.value_or(false);
    if (!violates(*limit, value, lower, exclusive))
        return;
    if (has_flag(mode, ValidationMode::Correct)) {
        const std::optional<Value> corrected = clamped(value, *limit, lower);
        // A bound of the newer exclusive form on the same side must hold too.
        const bool beyond_bound =
            corrected && exclusive_keyword && !exclusive_keyword->flag &&
            violates(Limit{exclusive_keyword->value, exclusive_keyword->integer}, *corrected, lower, true);
        // The moved value is tested again because it can land on an exclusive limit. For an
        // exclusive minimum of 5 the integer 3 moves to 5, still violates and is reported; for 5.5
        // it moves to 6 and is kept.
        if (corrected && !beyond_bound && !violates(*limit, *corrected, lower, exclusive)) {
            value = *corrected;
            return;
        }
    }
    // The operator states the relation that was found, limit first: minimum 5 with value 3 reads 5
    // > 3.
    const char* op = lower ? (exclusive ? ">=" : ">") : (exclusive ? "<=" : "<");
    throw invalid_range_exception(path, Value(limit->value), op, value);
}

}  // namespace

// Walks the reference down from the root and the current path beside it, step for step. Where a
// step of the reference finds nothing, the current path's step at the same depth is tried instead.
// With the steps items, x, min and the current path items[3].value, an x that is not found in
// items is replaced by 3, so min is read from element 3. The result is a copy, or Null when
// nothing is found.
Value DollarData::follow_schema_path(const std::string& reference, const std::string& current, const Value& root,
                                     std::string* walked, std::string* last) const
{
    // This exit, like the one for invalid paths, leaves `walked` and `last` untouched.
    if (reference.empty())
        return root;
    const std::string target = schema_path_to_tavik_path(reference);
    std::string here = current;
    // Brackets become separators so that an index is a step of its own: items[3] is walked as
    // items, then 3.
    Algorithm::replace_all(here, "[", path_separator());
    Algorithm::replace_all(here, "]", "");
    PathIterator steps(target.c_str());
    std::optional<PathIterator> own_steps;
    if (!here.empty())
        own_steps.emplace(here.c_str());
    if (!steps.valid() || (own_steps && !own_steps->valid()))
        return Value();

    const Value* node = &root;
    std::string out_path;
    std::string out_name;
    while (steps.next()) {
        const std::string step = steps.get_name_or_index();
        // The own path advances on each round, used or not; otherwise the two paths would no
        // longer stand at the same depth.
        const bool has_own = own_steps && own_steps->next();
        if (!node) {
            // The rest is not looked up; the walked path names where it broke off.
            append_path(out_path, step, ValueType::Struct);
            // The walked path ends at this step, but the name runs on to the reference's final
            // one.
            out_name = step;
            while (steps.next())
                out_name = steps.get_name_or_index();
            break;
        }
        const Value* parent = node;
        node = VexoSrv::node(parent, step);
        std::string used = step;
        if (!node && has_own) {
            used = own_steps->get_name_or_index();
            node = VexoSrv::node(parent, used);
        }
        // A step that finds nothing in a Vector, even with the own path's help, is recorded as "*"
        // instead of the name tried.
        append_path(out_path, node || parent->type() != ValueType::Vector ? used : std::string("*"), parent->type());
        out_name = used;
    }
    if (walked && last) {
        *walked = out_path;
        *last = out_name;
    }
    return node ? *node : Value();
}

bool JsonSchemaInteger::isA(const rapidjson::Value& schema, TypeCheck& check)
{
    if (!schema.IsObject())
        return false;
    if (detail::has_any(schema, {"multipleOf", "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum"})) {
        // A later "type" name also sets the value type.
        check.claim(ValueType::Double, SchemaType::Integer, true);
    }
    // Without any of these keywords the schema is still taken when its value type was already Int
    // or Double.
    return check.value_type == ValueType::Int || check.value_type == ValueType::Double;
}

void JsonSchemaInteger::parse(const std::string&, const std::string& path, rapidjson::Value& schema,
                              std::vector<std::string>& handled, SerializationFlags)
{
    if (!schema.IsObject())
        return;
    // A keyword that is absent leaves its member empty, and validation then skips it.
    auto find = [&](const char* keyword) { return detail::take_keyword(schema, keyword, handled); };
    if (const rapidjson::Value* value = find("multipleOf"))
        multipleOf = parse_limit(*value, path, "multipleOf");
    if (const rapidjson::Value* value = find("minimum"))
        minimum = parse_limit(*value, path, "minimum");
    if (const rapidjson::Value* value = find("maximum"))
        maximum = parse_limit(*value, path, "maximum");
    if (const rapidjson::Value* value = find("exclusiveMinimum"))
        exclusiveMinimum = parse_exclusive(*value, path, "exclusiveMinimum");
    if (const rapidjson::Value* value = find("exclusiveMaximum"))
        exclusiveMaximum = parse_exclusive(*value, path, "exclusiveMaximum");
}

bool JsonSchemaInteger::operator==(const JsonSchemaInteger& other) const
{
    return compare_optional(minimum, other.minimum) && compare_optional(maximum, other.maximum) &&
           compare_optional(multipleOf, other.multipleOf) && same_exclusive(exclusiveMaximum, other.exclusiveMaximum) &&
           same_exclusive(exclusiveMinimum, other.exclusiveMinimum);
}

void JsonSchemaInteger::validate(const JsonSchema& node, const std::string& path, Value& value,
                                 JsonSchemaConstPtr owner, const Value& root, ValidationMode mode,
                                 SchemaRecursionCheck& check) const
{
    // Limits say nothing about values of other types, which go straight to the type check.
    const ValueType type = value.type();
    if (type == ValueType::Double || type == ValueType::Int || type == ValueType::Int64) {
        check_limit(minimum, exclusiveMinimum, true, path, value, root, mode);
        check_limit(maximum, exclusiveMaximum, false, path, value, root, mode);
        // Tested even when there is no "maximum", and never corrected: with a bound of 10 the
        // value 10 throws in Correct mode too.
        if (exclusiveMaximum && !exclusiveMaximum->flag &&
            violates(Limit{exclusiveMaximum->value, exclusiveMaximum->integer}, value, false, true))
            throw invalid_range_exception(path, Value(exclusiveMaximum->value), "<=", value);
        if (exclusiveMinimum && !exclusiveMinimum->flag &&
            violates(Limit{exclusiveMinimum->value, exclusiveMinimum->integer}, value, true, true))
            throw invalid_range_exception(path, Value(exclusiveMinimum->value), ">=", value);
        // This sees the value after any correction: 3 with minimum 5 and multipleOf 2 is moved to
        // 5 and then refused.
        if (multipleOf) {
            if (const std::optional<Limit> factor = limit_of(*multipleOf, path, root)) {
                if (!is_multiple(value.get_double(), factor->value))
                    throw invalid_range_exception(path, Value(factor->value), "%", value);
            }
        }
    }
    validate_type(node, path, value, std::move(owner), mode, check);
}

}  // namespace VexoSrv
