// Random values: a value drawn to fit a schema, for test data. The node looks
// through "enum", "$ref" and the combinators, then its primary family draws
// what its keywords allow. Every draw goes through the process-wide
// generator, so a test that reseeds it gets the same values again.
//
// Choices where the behaviour was left open:
//   * One top-level call builds at most detail::max_default_elements (the
//     bound of get_default) array elements, map members, characters and
//     random bytes in all; a schema asking for more ("maxItems" of
//     4294967295 under RandomMode::Valid, say) fails with RANGE_MISMATCH
//     naming the keyword instead of exhausting memory.
//   * Counts and lengths are read as the unsigned numbers the parser stored.
//   * Array elements are drawn with a fresh recursion check, so a reference
//     back into the array's own schema is followed again at every level;
//     draws nested deeper than max_random_depth fail with RECURSION instead
//     of overflowing the stack.
//   * "uniqueItems" redraws an element at most max_unique_draws times; an item
//     schema that cannot give that many distinct values fails with UNIQUE
//     naming "uniqueItems" instead of drawing forever.
//   * A combinator member whose type resolves to "any" does not convert the
//     value (converting to "any" would turn it into text).

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "helper/iso8601.h"
#include "helper/random.h"
#include "helper/symbol_path.h"
#include "json/exceptions.h"
#include "json/schema_array.h"
#include "json/schema_number.h"
#include "json/schema_object.h"
#include "json/schema_string.h"
#include "json/schema_validator.h"
#include "build_budget.h"
#include "json_equality.h"
#include "schema_date_time.h"
#include "schema_formats.h"

namespace VexoSrv {

namespace {

constexpr uint32_t max_unique_draws = 100;
// Nested get_random calls of one top-level draw; far beyond any schema that
// does not refer to itself.
constexpr uint32_t max_random_depth = 256;

struct RandomWalk {};
using RandomBudget = BuildBudget<RandomWalk>;

// Counts `count` more entries against the bound; beyond it throws
// RANGE_MISMATCH at the node's path naming `keyword`.
void charge(const JsonSchema& node, const char* keyword, uint64_t count)
{
    RandomBudget::charge(node, keyword, count);
}

bool valid(detail::RandomMode mode)
{
    return has_flag(mode, detail::RandomMode::Valid);
}

// The size bounds [low, high) of a count: the schema's limits under
// RandomMode::Valid, else 0 up to the default size.
std::pair<uint64_t, uint64_t> size_bounds(detail::RandomMode mode, const std::optional<uint32_t>& minimum,
                                          const std::optional<uint32_t>& maximum, uint64_t plain, uint64_t large)
{
    const uint64_t low = valid(mode) && minimum ? *minimum : 0;
    uint64_t high = has_flag(mode, detail::RandomMode::Large) ? large : plain;
    if (valid(mode) && maximum)
        high = *maximum;
    return {low, high};
}

// A count drawn within the bounds and charged against the budget, naming the
// minimum's keyword when the minimum decided it.
uint64_t draw_count(const JsonSchema& node, std::pair<uint64_t, uint64_t> bounds, const char* min_keyword,
                    const char* max_keyword)
{
    const uint64_t count = Random::random_size_t(bounds.first, bounds.second);
    charge(node, bounds.first > 0 && count == bounds.first ? min_keyword : max_keyword, count);
    return count;
}

// The number keyword's limit for the value at `path`; empty when its
// reference designates nothing.
std::optional<double> random_limit(const DollarDouble& keyword, const std::string& path, const Value& root)
{
    if (!keyword.reference)
        return keyword.value;
    const Value found = keyword.reference->follow_schema_path(keyword.reference->path, path, root, nullptr, nullptr);
    if (!found.isset())
        return std::nullopt;
    return found.get_double();
}

// Nanoseconds between the format bounds, read by `to_ns`; the whole 64-bit
// range when neither is given.
template <typename ToNs>
int64_t random_time(const std::optional<std::string>& minimum, const std::optional<std::string>& maximum,
                    ToNs to_ns)
{
    if (!minimum && !maximum)
        return Random::random_int64();
    const int64_t low = minimum ? to_ns(*minimum) : std::numeric_limits<int64_t>::min();
    const int64_t high = maximum ? to_ns(*maximum) : std::numeric_limits<int64_t>::max();
    return Random::random_int64(low, high);
}

}  // namespace

void JsonSchema::get_random(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path,
                            const Value& root, Value& value, SchemaRecursionCheck& check) const
{
    RandomBudget::Scope scope;
    if (RandomBudget::depth() > max_random_depth)
        throw general_exception(path, ErrorValue::RECURSION, "");
    // An empty "enum" takes no value: the draw is left to the rest of the schema.
    if (valid(mode) && enum_values && !enum_values->empty()) {
        value = (*enum_values)[Random::random_size_t(0, enum_values->size())];
        return;
    }

    if (!ref.empty()) {
        if (JsonSchemaConstPtr target = resolve_ref(source, ref, owner)) {
            SchemaRecursionCheck::Visitor visitor(check);
            visitor.visit(target->recursion_key(), target);
            if (!visitor.repeated)
                target->get_random(mode, owner, path, root, value, check);
        }
    }

    std::optional<ValueType> member_type;
    for (const auto& combinator : combinators) {
        for (const JsonSchemaPtr& member : combinator.second) {
            if (!member->type_inferred) {
                SchemaRecursionCheck fresh;
                JsonSchemaConstPtr declaring;
                member_type = member->type(declaring, nullptr, fresh);
            }
            member->get_random(mode, owner, path, root, value, check);
            if (valid(mode) && member_type && *member_type != ValueType::Any)
                JsonSchemaInteger::force_conversion(value, *member_type);
        }
    }

    if (type_family)
        type_family->get_random(mode, owner, path, root, *this, value, check);
}

namespace detail {

void get_random(RandomMode, JsonSchemaConstPtr, const std::string&, const Value&, const JsonSchema& node,
                Value& target, SchemaRecursionCheck&)
{
    if (target.isset())
        return;
    const ValueType own = node.type(DepthOptions::Reference, nullptr);
    if (own == ValueType::Any)
        return;
    target.set_type(own);
    if (own == ValueType::Bool)
        target = Value(Random::random_uint32(0, 2) == 1);
}

}  // namespace detail

// ---- the families

void JsonSchemaObject::get_random(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path,
                                  const Value& root, const JsonSchema& node, Value& target,
                                  SchemaRecursionCheck& check)
{
    const ValueType own = node.type(DepthOptions::Reference, owner);
    target.set_type(own);
    auto fill = [&](const std::string& name, const JsonSchema& schema) {
        std::string child = path;
        append_path(child, name, own);
        Value& member = target.insert(name, Value());
        schema.get_random(mode, owner, child, root, member, check);
    };
    if (own == ValueType::Struct) {
        for (const auto& [name, schema] : properties)
            fill(name, *schema);
        return;
    }
    if (own != ValueType::Map || !additional_properties || !additional_properties->schema)
        return;
    const JsonSchema& additional = *additional_properties->schema;
    const uint64_t count =
        draw_count(node, size_bounds(mode, min_properties, max_properties, 10, 50), "minProperties", "maxProperties");
    for (uint64_t index = 0; index < count; ++index)
        fill(std::to_string(index), additional);
    if (!valid(mode) || !required)
        return;
    for (const std::string& name : *required)
        fill(name, additional);
    for (const auto& [name, schema] : properties)
        fill(name, *schema);
}

Value JsonSchemaArray::random_child(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path,
                                    const Value& root) const
{
    Value child;
    SchemaRecursionCheck check;
    if (items.schema)
        items.schema->get_random(mode, std::move(owner), path, root, child, check);
    else if (!items.list.empty())
        items.list.front()->get_random(mode, std::move(owner), path, root, child, check);
    return child;
}

void JsonSchemaArray::get_random(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path,
                                 const Value& root, const JsonSchema& node, Value& target, SchemaRecursionCheck&)
{
    target.set_type(ValueType::Vector);
    const uint64_t count =
        draw_count(node, size_bounds(mode, min_items, max_items, 10, 50), "minItems", "maxItems");
    while (target.size() < count)
        target.push_back(Value());
    const bool unique = unique_items.value_or(false);
    std::set<uint32_t> drawn;
    uint64_t index = 0;
    for (Value& element : target) {
        std::string child_path = path;
        append_path(child_path, index++);
        Value value = random_child(mode, owner, child_path, root);
        if (unique) {
            uint32_t draws = 1;
            while (!drawn.insert(detail::compared_hash(value)).second) {
                if (draws++ == max_unique_draws)
                    throw general_exception(child_path, ErrorValue::UNIQUE, "uniqueItems");
                value = random_child(mode, owner, child_path, root);
            }
        }
        if (element.type() != value.type())
            element = std::move(value);
    }
}

void JsonSchemaInteger::force_conversion(Value& value, ValueType type)
{
    if (type == ValueType::Int) {
        const double number = value.get_double();
        if (number > 2147483647.0)
            value = Value(std::numeric_limits<int32_t>::max());
        else if (number < -2147483648.0)
            value = Value(std::numeric_limits<int32_t>::min());
        value = Value(static_cast<int>(value.get_int32()));
    } else if (type == ValueType::Int64) {
        value = Value(static_cast<long long>(value.get_int64()));
    } else {
        value.convert(type);
    }
}

void JsonSchemaInteger::get_random(detail::RandomMode mode, JsonSchemaConstPtr, const std::string& path,
                                   const Value& root, const JsonSchema& node, Value& target, SchemaRecursionCheck&)
{
    const ValueType own = node.type(DepthOptions::Reference, nullptr);
    const bool integer = own == ValueType::Int;
    std::optional<double> low = integer ? -2147483648.0 : std::numeric_limits<double>::min();
    std::optional<double> high = integer ? 2147483647.0 : std::numeric_limits<double>::max();
    if (minimum)
        low = random_limit(*minimum, path, root);
    if (!low)
        return;
    if (maximum)
        high = random_limit(*maximum, path, root);
    if (!high)
        return;
    if (!target.isset() || target.get_double() < *low || target.get_double() > *high)
        target = Value(Random::random_double(*low, *high));
    if (valid(mode) && own != ValueType::Any)
        force_conversion(target, own);
}

void JsonSchemaString::get_random(detail::RandomMode mode, JsonSchemaConstPtr, const std::string&, const Value&,
                                  const JsonSchema& node, Value& target, SchemaRecursionCheck&)
{
    if (target.isset())
        return;
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const auto bounds = size_bounds(mode, minLength, maxLength, 500, 1000);
    const uint64_t count = draw_count(node, bounds, "minLength", "maxLength");
    std::string text;
    text.reserve(count);
    for (uint64_t index = 0; index < count; ++index)
        text += alphabet[Random::random_uint32(0, 62)];
    target = Value(text);
    const detail::SchemaFormat* known = valid(mode) && format ? detail::find_format(*format) : nullptr;
    if (!known)
        return;
    if (known->loopback) {
        target = Value(known->loopback);
    } else if (known->random_bytes) {
        charge(node, "maxLength", bounds.second);
        target = Value(Random::random_bytes(bounds.second));
    } else if (known->value_type == ValueType::DateTime) {
        target = Value(Timestamp(random_time(formatMinimum, formatMaximum, detail::date_time_ns)));
    } else if (known->value_type == ValueType::TimeSpan) {
        target = Value(Timespan(random_time(formatMinimum, formatMaximum,
                                            [](const std::string& text) { return duration_iso_to_ns(text); })));
    } else if (known->value_type == ValueType::Int64) {
        target = Value(static_cast<long long>(Random::random_int64()));
    }
}

}  // namespace VexoSrv
