// Defaults: the value a schema prescribes when nothing is given. The node
// looks through "$ref" and the combinators, then its primary family adds what
// its keywords prescribe.
//
// Choices where the behaviour was left open:
//   * An explicit default is kept: the families fill only null or missing
//     parts of the value (a text family only an empty text), so
//     {"type": "array", "default": [1, 2]} stays [1, 2].
//   * One top-level call builds at most max_default_elements array elements
//     (copies of an element default included); a schema asking for more
//     fails with RANGE_MISMATCH naming the keyword instead of exhausting
//     memory.
//   * A combinator with exactly one defaulted member gives that member's
//     default as it reported it; the members after it, which share the
//     accumulator, do not convert it to their own types.

#include <cstdint>
#include <string>
#include <utility>

#include "helper/conversions.h"
#include "json/exceptions.h"
#include "json/schema_array.h"
#include "json/schema_number.h"
#include "json/schema_object.h"
#include "json/schema_string.h"
#include "json/schema_validator.h"
#include "build_budget.h"
#include "schema_formats.h"

namespace VexoSrv {

namespace {

struct DefaultWalk {};
using DefaultBudget = BuildBudget<DefaultWalk>;

// The entries of a value and of all its containers.
uint64_t entry_count(const Value& value)
{
    if (!value.is_container())
        return 0;
    uint64_t count = value.size();
    for (const Value& entry : value)
        count += entry_count(entry);
    return count;
}

}  // namespace

namespace detail {

void charge_default_elements(const JsonSchema& node, const char* keyword, uint64_t count)
{
    DefaultBudget::charge(node, keyword, count);
}

}  // namespace detail

bool JsonSchema::get_default(Value& value, SerializationFlags flags, SchemaRecursionCheck& check) const
{
    DefaultBudget::Scope scope;
    const ValueType target_type = type(DepthOptions::Full, nullptr);

    if (!ref.empty()) {
        if (JsonSchemaConstPtr target = resolve_ref(source, ref, nullptr)) {
            SchemaRecursionCheck::Visitor visitor(check);
            visitor.visit(target->recursion_key(), target);
            if (!visitor.repeated)
                return target->get_default(value, flags, check);
        }
    }

    bool found = false;
    if (default_value) {
        value = *default_value;
        found = true;
        if (!default_value->isset())
            return true;
    }

    Value accumulator;
    for (const auto& [kind, members] : combinators) {
        if (kind == "allOf" && !type_family) {
            Value local;
            for (const JsonSchemaPtr& member : members) {
                if (member->default_value) {
                    value = *member->default_value;
                    if (target_type != ValueType::Any && value.type() != target_type)
                        value.convert(target_type);
                    return true;
                }
                const bool merging = (local.type() == ValueType::Map || local.type() == ValueType::Struct) &&
                                     (target_type == ValueType::Map || target_type == ValueType::Struct);
                if (!local.isset() || merging)
                    member->get_default(local, flags, check);
            }
            value = local;
            return false;
        }
        int defaulted = 0;
        Value chosen;
        for (const JsonSchemaPtr& member : members) {
            if (!member->get_default(accumulator, flags, check))
                continue;
            if (++defaulted > 1)
                break;
            chosen = accumulator;
        }
        if (defaulted == 1) {
            value = std::move(chosen);
            found = true;
        } else {
            value.set_type(accumulator.type());
            found = false;
        }
    }

    if (combinators.empty() && target_type != ValueType::Any && value.type() != target_type) {
        value.convert(target_type);
        if (value.type() != target_type)
            value.set_type(target_type);
    }

    if (type_family)
        type_family->get_default(*this, value, flags, check);

    if (!convert.empty() && javascript_conversion(value, convert))
        return true;

    if (enum_values && !enum_values->empty() && value.type() == enum_values->front().type()) {
        bool listed = false;
        for (const Value& entry : *enum_values)
            listed = listed || entry == value;
        if (!listed)
            value = enum_values->front();
    }
    return found;
}

bool JsonSchema::get_default(Value& value) const
{
    SchemaRecursionCheck check;
    return get_default(value, SerializationFlags::None, check);
}

// ---- the families

void JsonSchemaObject::get_default(const JsonSchema& node, Value& target, SerializationFlags flags,
                                   SchemaRecursionCheck& check)
{
    if (additional_properties && additional_properties->schema && target.type() != ValueType::Null) {
        for (Value& member : target)
            if (!member.isset())
                additional_properties->schema->get_default(member, flags, check);
    }
    const ValueType own = node.type(DepthOptions::Reference, nullptr);
    if (own != ValueType::Map && own != ValueType::Struct)
        return;
    auto visit = [&](const std::string& name, const JsonSchema& schema) {
        Value* member = target.find(name);
        if (!member || !member->isset()) {
            Value filled;
            schema.get_default(filled, flags, check);
            target.insert_or_update(name, std::move(filled));
        } else if (member->type() != schema.type(DepthOptions::Full, nullptr)) {
            schema.convert_type(member);
        }
    };
    if (has_flag(flags, SerializationFlags::CompactStorage)) {
        for (const auto& [name, schema] : properties)
            if (schema->get_boolean_field("allowImplicitAccess", true) && !schema->is_function())
                visit(name, *schema);
    } else if (required) {
        for (const std::string& name : *required) {
            const auto listed = properties.find(name);
            if (listed != properties.end())
                visit(name, *listed->second);
        }
    }
}

void JsonSchemaArray::get_default(const JsonSchema& node, Value& target, SerializationFlags flags,
                                  SchemaRecursionCheck& check)
{
    // An explicit default of another kind (from a combinator member) is kept.
    if (target.isset() && target.type() != ValueType::Vector)
        return;
    if (min_items && target.size() < *min_items) {
        detail::charge_default_elements(node, "minItems", *min_items - target.size());
        while (target.size() < *min_items)
            target.push_back(Value());
    }
    Value element;
    if (items.schema)
        items.schema->get_default(element, flags, check);
    else if (!items.list.empty())
        items.list.front()->get_default(element, flags, check);
    if (!element.isset())
        return;
    const uint64_t copy_size = 1 + entry_count(element);
    for (Value& entry : target) {
        if (entry.isset())
            continue;
        detail::charge_default_elements(node, "minItems", copy_size);
        entry = element;
    }
}

void JsonSchemaString::get_default(const JsonSchema& node, Value& target, SerializationFlags,
                                   SchemaRecursionCheck&)
{
    const ValueType own = node.type(DepthOptions::Reference, nullptr);
    if (own == ValueType::Any || !target.empty())
        return;
    target.set_type(own);
    if (!format)
        return;
    const detail::SchemaFormat* known = detail::find_format(*format);
    if (known && known->loopback)
        target = Value(known->loopback);
}

void JsonSchemaInteger::get_default(const JsonSchema& node, Value& target, SerializationFlags,
                                    SchemaRecursionCheck&)
{
    const ValueType own = node.type(DepthOptions::Reference, nullptr);
    if (own != ValueType::Any && !target.isset())
        target.set_type(own);
}

}  // namespace VexoSrv
