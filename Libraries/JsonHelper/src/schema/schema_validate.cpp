// The validation engine: conversion rule, schema-valued values, references,
// combinators, functions, the type step and "enum", then the families.
//
// Choices made where the rules alone would go wrong:
//   * "oneOf" and "anyOf" members run on copies of the value; the copy of the
//     member that matched replaces the value whole, so a correction that
//     removed something is not merged back into the uncorrected original.
//   * A real number is accepted for an integer type only when it is integral
//     and fits 32 bits, in every mode; it then becomes an integer.
//   * A value validated as a schema is parsed without registering any of its
//     "definitions": client values never change the shared registry.
//   * A null value matches only a null "enum" entry.
//   * "anyOf" is evaluated also beside "oneOf": the combinators are kept side
//     by side, and a value must satisfy each of them.
//   * A "oneOf" matched by a literal true member leaves the type step out,
//     as "anyOf" does: that member asks for no type. A node with a type of
//     its own checks it beside its combinators all the same.
//   * Inside trials only a plain mismatch selects the next alternative; a
//     reference that repeats or resolves nowhere ends the validation.
//   * A reference met again at the same depth of the value fails at once,
//     and the repeated references of one validation are bounded by the size
//     of its value: recursive combinators cannot take exponential time.
//   * The keyword families beside the primary one check values of their own
//     type only, and only of a type the node allows.

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "definition_staging.h"
#include "json_equality.h"
#include "helper/algorithm/number.h"
#include "helper/conversions.h"
#include "json/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_string.h"
#include "json/schema_validator.h"

namespace VexoSrv {

namespace {

// More nested repetitions of one reference than this fail with RECURSION.
constexpr uint32_t max_repetitions = 20;

// The repeated reference visits one validation may make: a floor, and a
// share for every member and element of the value. Far beyond what a value
// needs, far below what takes a second.
constexpr uint64_t repeated_visits_base = 1000;
constexpr uint64_t repeated_visits_per_node = 50;

// The values a value holds, itself included.
uint64_t count_nodes(const Value& value)
{
    uint64_t count = 0;
    std::vector<const Value*> open{&value};
    while (!open.empty()) {
        const Value* next = open.back();
        open.pop_back();
        ++count;
        if (next->type() == ValueType::Vector) {
            for (const Value& element : next->get_vector())
                open.push_back(&element);
        } else if (next->type() == ValueType::Map || next->type() == ValueType::Struct) {
            const Map<Value>& members = next->get_map();
            for (size_t k = 0; k < members.size(); ++k)
                open.push_back(&members.value_at(k));
        }
    }
    return count;
}

// The mode combinator members are tried with.
ValidationMode member_mode(ValidationMode mode)
{
    return mode & ~(ValidationMode::AllowMissingRequired | ValidationMode::Nested);
}

bool is_string_like(ValueType type)
{
    return type != ValueType::String && JsonSchemaString::is_string_type(type);
}

// Whether the type step converts a value of type `actual` to `expected`. An
// integer is a number as it stands: made a real, it would no longer equal the
// integers of a "const" or "enum" checked after it.
bool converts(ValueType actual, ValueType expected, ValidationMode mode)
{
    if (actual == ValueType::Int)
        return expected == ValueType::TimeSpan && !has_flag(mode, ValidationMode::MatchOnly);
    if (actual == ValueType::Double)
        return expected == ValueType::Int;
    if (actual == ValueType::Struct)
        return expected == ValueType::Map || expected == ValueType::Event || expected == ValueType::Message ||
               expected == ValueType::Alarm;
    if (actual == ValueType::Map)
        return expected == ValueType::Struct;
    if (actual == ValueType::Any)
        return true;
    if (actual == ValueType::String)
        return is_string_like(expected);
    // A 64-bit integer is a JSON number: it is a text only where an "int64"
    // format made it one, and that schema expects the integer itself.
    return expected == ValueType::String && is_string_like(actual) && actual != ValueType::Int64;
}

// The data family a value of the type belongs to; Base for null and booleans.
SchemaType kind_of(ValueType type)
{
    switch (type) {
    case ValueType::Int:
    case ValueType::Int64:
    case ValueType::Double: return SchemaType::Integer;
    case ValueType::String:
    case ValueType::Binary:
    case ValueType::DateTime:
    case ValueType::TimeSpan: return SchemaType::String;
    case ValueType::Vector: return SchemaType::Array;
    case ValueType::Map:
    case ValueType::Struct:
    case ValueType::Event:
    case ValueType::Message:
    case ValueType::Alarm: return SchemaType::Object;
    default: return SchemaType::Base;
    }
}

// Whether an extra family checks a value of type `actual`. The keyword
// families beside the primary one meet only values of their own type, and
// only of a type the node allows: a value of another type than "type" names
// fails the type check, not their keywords.
bool meets(const JsonSchema& node, const IJsonSchemaBase& family, ValueType actual)
{
    const SchemaType kind = family.type();
    if (kind != SchemaType::Object && kind != SchemaType::Array && kind != SchemaType::Integer &&
        kind != SchemaType::String)
        return true;
    if (kind_of(actual) != kind)
        return false;
    if (node.type_inferred)
        return true;
    for (ValueType allowed : node.types)
        if (kind_of(allowed) == kind)
            return true;
    return false;
}

// A node read from a literal true or false schema: its value type names no
// type a value must have.
bool is_literal(const JsonSchema& node)
{
    return node.type_family && node.type_family->type() == SchemaType::Boolean;
}

// What the "allOf" members say of a call: whether the node is a function
// (the last "function" flag found) and the schema of the value it takes (the
// last "writeValue" found), reading until both are found.
void declared_call(const std::vector<JsonSchemaPtr>& members, bool& function, JsonSchemaConstPtr& write)
{
    for (const auto& member : members) {
        const Value* flag = member->get_field_internal("function");
        if (flag && flag->type() == ValueType::Bool)
            function = flag->get_bool();
        if (member->write_value_schema)
            write = member->write_value_schema;
        if (function && write)
            break;
    }
}

// A real that stands for an integer: integral and within 32 bits.
bool integral_int32(double number)
{
    return Algorithm::is_integer(number) && number >= std::numeric_limits<int32_t>::min() &&
           number <= std::numeric_limits<int32_t>::max();
}

}  // namespace

std::string JsonSchema::recursion_key() const
{
    return full_dependency_name.empty() ? source + "#" : full_dependency_name;
}

ResultPair JsonSchema::validate(Value& value, ValidationMode mode) const
{
    try {
        validate_throws(value, value, mode);
    } catch (const general_exception& e) {
        return ResultPair(e.error, e.message);
    } catch (const std::runtime_error& e) {
        return ResultPair(ErrorValue::SCHEMA, e.what());
    }
    return ResultPair();
}

void JsonSchema::validate_throws(Value& value, const Value& root, ValidationMode mode) const
{
    validate_throws(value, root, mode, std::string());
}

void JsonSchema::validate_throws(Value& value, const Value& root, ValidationMode mode, const std::string& path) const
{
    JsonSchemaConstPtr owner = shared_from_this();
    SchemaRecursionCheck check;
    check.repeated_budget = repeated_visits_base + repeated_visits_per_node * count_nodes(root);
    validate_throws_child(value, nullptr, owner, root, mode, path, check);
}

void JsonSchema::validate_throws(Value& value, JsonSchemaConstPtr owner, const Value& root, ValidationMode mode,
                                 const std::string& path, SchemaRecursionCheck& check) const
{
    validate_throws_child(value, nullptr, std::move(owner), root, mode, path, check);
}

void JsonSchema::validate_throws_child(Value& value, const Value* child, JsonSchemaConstPtr owner, const Value& root,
                                       ValidationMode mode, const std::string& path,
                                       SchemaRecursionCheck& check) const
{
    if (!convert.empty() && !javascript_conversion(value, convert))
        throw conversion_exception(path, convert);

    if (ref_kind == RefKind::MetaSchema)
        check_schema_text(value);
    if (is_schema_ref(check))
        return;

    if (!ref.empty()) {
        validate_ref_target(value, owner, root, mode, path, check);
        return;
    }

    const auto one_of = combinators.find("oneOf");
    const auto any_of = combinators.find("anyOf");
    // A node that names or implies a type of its own checks it beside its
    // combinators; only a node without one takes its type from the members.
    const bool own_type = value_type != ValueType::Any && !is_literal(*this);
    bool type_due = own_type || (one_of == combinators.end() && any_of == combinators.end());
    if (one_of != combinators.end()) {
        const JsonSchema& matched = match_one_of(one_of->second, value, owner, root, mode, path, check);
        // A literal true member accepts everything: its null value type names
        // no type the value must have.
        type_due = own_type ||
                   (!is_literal(matched) && matched.types.empty() && matched.value_type == ValueType::Null);
    }
    if (any_of != combinators.end()) {
        match_any_of(any_of->second, value, owner, root, mode, path, check);
        type_due = own_type;
    }

    bool function = false;
    JsonSchemaConstPtr write;
    const auto all_of = combinators.find("allOf");
    if (all_of != combinators.end()) {
        declared_call(all_of->second, function, write);
        if (function && !has_flag(mode, ValidationMode::IgnoreFunction)) {
            if (!write)
                throw invalid_type_exception(path, std::string("void"), value.type());
        } else {
            for (const auto& member : all_of->second)
                member->validate_throws_child(value, nullptr, owner, root, mode | ValidationMode::Nested, path,
                                              check);
        }
    }

    for (const auto& family : families)
        if (meets(*this, *family, value.type()))
            family->validate(*this, path, value, owner, root, mode | ValidationMode::Nested, check);

    if ((function || get_boolean_field("function", false)) && !has_flag(mode, ValidationMode::IgnoreFunction)) {
        validate_written_value(write ? write : write_value_schema, value, owner, root, mode, path, check);
        return;
    }

    if (type_due)
        check_type(value, mode, path, check);
    if (enum_values)
        check_enum(value, path);

    if (type_family)
        type_family->validate_one_child(*this, path, value, child, owner, root, mode & ~ValidationMode::Nested,
                                        check);
}

void JsonSchema::check_schema_text(const Value& value) const
{
    std::string text;
    json_encode(value, text, JsonFormat::Compact);
    DefinitionStaging discarded(DefinitionStaging::Discard);
    from_string_throws(source, text, SerializationFlags::None, "");
}

void JsonSchema::validate_ref_target(Value& value, const JsonSchemaConstPtr& owner, const Value& root,
                                     ValidationMode mode, const std::string& path, SchemaRecursionCheck& check) const
{
    JsonSchemaConstPtr target = resolve_ref(source, ref, owner);
    if (!target)
        throw general_exception(path, ErrorValue::INVALID_PATH, "");
    // A target is known by its name and the reference that leads to it: nodes
    // without a name of their own (the document's root, its single items
    // schema) share one, and a chain from one of them to another repeats
    // nothing.
    const std::string key = target->recursion_key() + " " + ref;
    SchemaRecursionCheck::Visitor visitor(check);
    visitor.visit(key, target);
    // The same target met again at the same depth of the value has not
    // stepped into the value since: it would only ever meet itself again.
    SchemaRecursionCheck::Visitor place(check);
    place.visit(key + "@" + std::to_string(check.value_depth), target);
    if (place.repeated || (visitor.repeated && (check.counter > max_repetitions ||
                                                ++check.repeated_visits > check.repeated_budget)))
        throw general_exception(path, ErrorValue::RECURSION, "");
    target->validate_throws_child(value, nullptr, owner, root, mode, path, check);
}

const JsonSchema& JsonSchema::match_one_of(const std::vector<JsonSchemaPtr>& members, Value& value,
                                           const JsonSchemaConstPtr& owner, const Value& root, ValidationMode mode,
                                           const std::string& path, SchemaRecursionCheck& check) const
{
    std::optional<Value> matched;
    const JsonSchema* matched_member = nullptr;
    std::string last_error;
    for (const auto& member : members) {
        Value copy = value;
        try {
            member->validate_throws_child(copy, nullptr, owner, root, member_mode(mode) | ValidationMode::MatchOnly,
                                          "", check);
        } catch (const general_exception& e) {
            if (!detail::is_mismatch(e))
                throw;
            last_error = e.message;
            continue;
        }
        if (matched)
            throw general_exception(path, ErrorValue::MULTIPLE_MATCHES, "");
        matched = std::move(copy);
        matched_member = member.get();
    }
    if (!matched)
        throw general_exception(path, ErrorValue::NO_MATCHES, last_error);
    value = std::move(*matched);
    return *matched_member;
}

void JsonSchema::match_any_of(const std::vector<JsonSchemaPtr>& members, Value& value,
                              const JsonSchemaConstPtr& owner, const Value& root, ValidationMode mode,
                              const std::string& path, SchemaRecursionCheck& check) const
{
    for (const auto& member : members) {
        Value copy = value;
        try {
            member->validate_throws_child(copy, nullptr, owner, root, member_mode(mode), path, check);
        } catch (const general_exception& e) {
            if (!detail::is_mismatch(e))
                throw;
            continue;
        }
        value = std::move(copy);
        return;
    }
    throw general_exception(path, ErrorValue::NO_MATCHES, "");
}

void JsonSchema::validate_written_value(const JsonSchemaConstPtr& write, Value& value,
                                        const JsonSchemaConstPtr& owner, const Value& root, ValidationMode mode,
                                        const std::string& path, SchemaRecursionCheck& check) const
{
    if (write) {
        write->validate_throws_child(value, nullptr, owner, root, mode | ValidationMode::Nested, path, check);
        return;
    }
    if (has_flag(mode, ValidationMode::RejectVoid) && value.type() != ValueType::Null)
        throw invalid_type_exception(path, std::string("void"), value.type());
}

void JsonSchema::check_type(Value& value, ValidationMode mode, const std::string& path,
                            SchemaRecursionCheck& check) const
{
    // The caller's check goes along: type resolution may test members by
    // validating them, which must not start the count anew.
    JsonSchemaConstPtr declaring;
    const ValueType expected = type(declaring, &value, check);
    const ValueType actual = value.type();
    if (!declaring) {
        JsonSchemaConstPtr unused;
        const ValueType plain = type(unused, nullptr, check);
        if (plain != ValueType::Any)
            throw invalid_type_exception(path, plain, actual);
        return;
    }
    if (expected == ValueType::Any || expected == actual || actual == ValueType::Null ||
        !converts(actual, expected, mode))
        return;
    if (actual == ValueType::Double && expected == ValueType::Int && !integral_int32(value.get_double())) {
        // Left to the families in trial mode or when a type list also
        // names numbers, refused otherwise: a fraction or an out-of-range
        // real is never an integer.
        if (!has_flag(mode, ValidationMode::MatchOnly) && !types.count(actual))
            throw invalid_type_exception(path, expected, actual);
        return;
    }
    if (type_family)
        type_family->convert(path, value, expected);
    value.convert(expected);
    if (value.type() != expected)
        throw invalid_type_exception(path, expected, value.type());
}

namespace {

// The host's conversion cuts a fraction off, which would let 1.5 meet an
// entry 1; a real with a fraction meets no integer entry.
bool drops_a_fraction(const Value& value, ValueType entry_type)
{
    if (entry_type != ValueType::Int && entry_type != ValueType::Int64)
        return false;
    if (value.type() != ValueType::Double)
        return false;
    const double number = value.get_double();
    return std::isfinite(number) && std::trunc(number) != number;
}

} // namespace

void JsonSchema::check_enum(const Value& value, const std::string& path) const
{
    for (const Value& entry : *enum_values) {
        if (detail::same_json(entry, value))
            return;
        if (entry.type() == ValueType::Null || value.type() == ValueType::Null)
            continue;
        if (drops_a_fraction(value, entry.type()))
            continue;
        Value copy = value;
        if (copy.convert(entry.type()) && detail::same_json(copy, entry))
            return;
    }
    throw general_exception(path, ErrorValue::ENUM_VALUE_MISMATCH,
                            value.type() == ValueType::Null
                                ? "Expected an enum value but did not get any value. (" + this->path + ")"
                                : value.get_string());
}

namespace detail {

bool is_mismatch(const general_exception& error)
{
    switch (error.error) {
    case ErrorValue::SYNTAX:  // a value that should be a schema text
    case ErrorValue::INVALID_TYPE:
    case ErrorValue::TYPE_MISMATCH:
    case ErrorValue::RANGE_MISMATCH:
    case ErrorValue::INVALID_FIELD:
    case ErrorValue::REQUIRED_FIELD:
    case ErrorValue::UNEXPECTED_FIELD:
    case ErrorValue::ENUM_VALUE_MISMATCH:
    case ErrorValue::ARRAY_RANGE_MISMATCH:
    case ErrorValue::STRING_LENGTH_MISMATCH:
    case ErrorValue::MULTIPLE_MATCHES:
    case ErrorValue::NO_MATCHES:
    case ErrorValue::UNIQUE:
    case ErrorValue::FORMAT:
    case ErrorValue::TYPE_MISSING:
    case ErrorValue::EXCLUDED:
    case ErrorValue::REGEX:  // a text the pattern does not match
        return true;
    default:
        return false;
    }
}

void validate_type(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                   ValidationMode mode, SchemaRecursionCheck&)
{
    const ValueType actual = value.type();
    if (!node.types.empty()) {
        if (node.types.count(actual))
            return;
        // Every entry of a type list counts as the single type would: an
        // integer is a number, an integral real an integer, and so on.
        for (ValueType allowed : node.types) {
            if (kind_of(allowed) != kind_of(actual) || kind_of(actual) == SchemaType::Base)
                continue;
            if (allowed == ValueType::Int && actual == ValueType::Double) {
                if (!integral_int32(value.get_double()))
                    continue;
                value.convert(ValueType::Int);
            }
            return;
        }
        throw invalid_type_exception(path, *node.types.begin(), actual);
    }
    SchemaRecursionCheck fresh;
    const ValueType expected = node.type(DepthOptions::Reference, std::move(owner), fresh);
    const bool passes =
        expected == ValueType::Any || expected == actual || node.type_inferred ||
        ((actual == ValueType::Int || actual == ValueType::Int64) && expected == ValueType::Double) ||
        (has_flag(mode, ValidationMode::IgnoreFunction) && actual == ValueType::Int64 &&
         expected == ValueType::Binary);
    if (!passes)
        throw invalid_type_exception(path, expected, actual);
}

}  // namespace detail

}  // namespace VexoSrv
