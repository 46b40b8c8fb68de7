// The families' own keywords written back into a serialised schema, and the
// definitions their child schemas use.
//
// A family chosen by its first type name keeps the node's whole type list:
// "type" is written as the list whenever the node has one, so a schema of
// ["integer", "string"] does not come back as "integer" alone.

#include <limits>

#include "json/number_order.h"
#include "json/schema_array.h"
#include "json/schema_const.h"
#include "json/schema_number.h"
#include "json/schema_object.h"
#include "json/schema_string.h"
#include "json/schema_validator.h"
#include "schema_formats.h"

namespace VexoSrv {

namespace {

// target[keyword] = the schema's form.
void write_schema(const JsonSchema& schema, const char* keyword, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check)
{
    // The child is written straight into the member that insert returns, so nothing is copied
    // afterwards. A child with no keywords of its own still leaves its keyword behind, holding an
    // empty struct, because JsonSchema::to_value sets the struct type before anything else.
    schema.to_value(target.insert(keyword, Value()), flags, check);
}

// A struct with one member per child, named by the child's own name.
void write_named_schemas(const std::map<std::string, JsonSchemaPtr>& schemas, const char* keyword, Value& target,
                         SerializationFlags flags, SchemaRecursionCheck& check)
{
    // An empty map writes no keyword at all, so an empty "properties" in the source does not come
    // back as an empty struct.
    if (schemas.empty())
        return;
    Value& members = target.insert(keyword, Value(ValueType::Struct));
    // The map's key is ignored here; the member is called after the child's `name`, which must
    // therefore be set before writing. Entries must not be null, since they are dereferenced
    // untested.
    for (const auto& entry : schemas)
        write_schema(*entry.second, entry.second->name.c_str(), members, flags, check);
}

// Order and duplicates are kept, and an empty vector gives an empty list rather than no value.
Value names_value(const std::vector<std::string>& names)
{
    Value list(ValueType::Vector);
    for (const std::string& name : names)
        list.push_back(Value(name));
    return list;
}

void write_count(const std::optional<uint32_t>& count, const char* keyword, Value& target)
{
    // Absence is what suppresses the keyword, not zero: a count of 0 is written as 0. At the top
    // of the int range, 2147483647 takes the first branch and 2147483648 the second, where a cast
    // to int could not hold it.
    if (!count)
        return;
    // Counts beyond the 32-bit signed range stay positive.
    if (*count <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        target.insert(keyword, Value(static_cast<int>(*count)));
    else
        target.insert(keyword, Value(static_cast<long long>(*count)));
}

// A limit as written: the 64-bit integer it was read from where its double
// rounded it (beyond 2^53), else its double.
Value limit_value(double value, const std::optional<int64_t>& integer)
{
    // For example 9007199254740993 (2^53 + 1) has no exact double and is held as 9007199254740992,
    // so the two differ and the integer is written. For 10 and 10.0 they compare equal and the
    // double is written.
    if (integer && compare_integer_with_real(*integer, value) != 0)
        return Value(static_cast<long long>(*integer));
    return Value(value);
}

Value dollar_double_value(const DollarDouble& number)
{
    // A reference takes precedence over the number: it is written back as a struct with the single
    // member "$data", and `value` and `integer` are then not looked at.
    if (!number.reference)
        return limit_value(number.value, number.integer);
    Value reference(ValueType::Struct);
    reference.insert("$data", Value(number.reference->path));
    return reference;
}

void write_dollar_double(const std::optional<DollarDouble>& number, const char* keyword, Value& target)
{
    if (number)
        target.insert(keyword, dollar_double_value(*number));
}

void write_exclusive(const std::optional<ExclusiveLimit>& limit, const char* keyword, Value& target)
{
    // The keyword has two forms in JSON Schema: a flag that modifies "minimum" or "maximum", or a
    // limit of its own. A flag that is set wins, even when it is false, and `value` is only
    // written without one.
    if (limit)
        target.insert(keyword, limit->flag ? Value(*limit->flag) : limit_value(limit->value, limit->integer));
}

void write_text(const std::optional<std::string>& text, const char* keyword, Value& target)
{
    // Only a missing text is left out; an empty one that was given is still written, unlike
    // "pattern" in JsonSchemaString.
    if (text)
        target.insert(keyword, Value(*text));
}

void used_by(const JsonSchemaPtr& schema, std::set<std::string>& names, const std::vector<std::string>& sources,
             SchemaRecursionCheck& check)
{
    // The null test lives here so that callers can pass optional children as they are.
    if (schema)
        schema->used_definitions(names, sources, check);
}

}  // namespace

void JsonSchemaBoolean::to_value(const JsonSchema&, Value& target, SerializationFlags, SchemaRecursionCheck&) const
{
    // A boolean schema is the bare value, not a struct, so this assigns to `target` as a whole and
    // drops whatever JsonSchema::to_value had put there before calling the family.
    target = Value(value);
}

void JsonSchemaConditional::to_value(const JsonSchema&, Value& target, SerializationFlags flags,
                                     SchemaRecursionCheck& check) const
{
    // The table holds pointers to the members, so no shared pointer is copied. Each part is
    // written when present, even an "if" on its own, which used_definitions passes over.
    const std::pair<const char*, const JsonSchemaPtr*> parts[] = {
        {"if", &if_schema}, {"then", &then_schema}, {"else", &else_schema}};
    for (const auto& part : parts)
        if (*part.second)
            write_schema(**part.second, part.first, target, flags, check);
}

void JsonSchemaConditional::used_definitions(const JsonSchema&, std::set<std::string>& names,
                                             const std::vector<std::string>& sources,
                                             SchemaRecursionCheck& check) const
{
    // As validation: without "then" and "else", "if" decides nothing.
    if (!if_schema || (!then_schema && !else_schema))
        return;
    // One of "then" and "else" may still be null at this point; used_by skips it.
    used_by(if_schema, names, sources, check);
    used_by(then_schema, names, sources, check);
    used_by(else_schema, names, sources, check);
}

void JsonSchemaObject::to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                                SchemaRecursionCheck& check) const
{
    // This writes the node's type list if it has one, else "object", and nothing when the type was
    // inferred. When this family is not the primary one, JsonSchema::to_value puts back the
    // earlier "type" or removes this one.
    detail::write_type(node, target, "object");
    // A set `allowed` wins over a schema, and with neither the keyword is omitted.
    if (additional_properties) {
        if (additional_properties->allowed)
            target.insert("additionalProperties", Value(*additional_properties->allowed));
        else if (additional_properties->schema)
            write_schema(*additional_properties->schema, "additionalProperties", target, flags, check);
    }
    if (property_names)
        write_schema(*property_names, "propertyNames", target, flags, check);
    write_named_schemas(properties, "properties", target, flags, check);
    write_named_schemas(pattern_properties, "patternProperties", target, flags, check);
    // The test is for presence, so an empty "required" comes back as an empty list.
    if (required)
        target.insert("required", names_value(*required));
    if (!dependencies.empty()) {
        Value& members = target.insert("dependencies", Value(ValueType::Struct));
        for (const auto& [key, dependency] : dependencies) {
            // The kind decides the form: 0 is a single property name written as a string, 1 a list
            // of names, and anything else a schema. A missing schema adds no member, but
            // "dependencies" itself has already been inserted.
            if (dependency.kind == 0) {
                members.insert(key, Value(dependency.property));
            } else if (dependency.kind == 1) {
                members.insert(key, names_value(dependency.properties));
            } else if (dependency.schema) {
                // Each schema dependency is tracked on its own check, so a reference open on
                // `check` does not count as repeated inside it.
                SchemaRecursionCheck fresh;
                write_schema(*dependency.schema, key.c_str(), members, flags, fresh);
            }
        }
    }
    write_count(min_properties, "minProperties", target);
    write_count(max_properties, "maxProperties", target);
}

void JsonSchemaObject::used_definitions(const JsonSchema&, std::set<std::string>& names,
                                        const std::vector<std::string>& sources, SchemaRecursionCheck& check) const
{
    for (const auto& entry : properties)
        used_by(entry.second, names, sources, check);
    for (const auto& entry : pattern_properties)
        used_by(entry.second, names, sources, check);
    // `schema` is null when only `allowed` was given, which used_by tolerates.
    if (additional_properties)
        used_by(additional_properties->schema, names, sources, check);
}

void JsonSchemaArray::items_to_value(const array_items_type& items, const char* keyword, const JsonSchema&,
                                     Value& target, SerializationFlags flags, SchemaRecursionCheck& check)
{
    // "items" and "contains" share this code. A single schema wins and is written as the keyword's
    // value directly; otherwise a non-empty list becomes a vector, and an empty one writes
    // nothing.
    if (items.schema) {
        write_schema(*items.schema, keyword, target, flags, check);
        return;
    }
    if (items.list.empty())
        return;
    Value& list = target.insert(keyword, Value(ValueType::Vector));
    // The position in the vector is the position in `items.list`, so no entry may be skipped, and
    // none may be null.
    for (const auto& schema : items.list)
        schema->to_value(list.push_back(Value()), flags, check);
}

void JsonSchemaArray::to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                               SchemaRecursionCheck& check) const
{
    detail::write_type(node, target, "array");
    items_to_value(items, "items", node, target, flags, check);
    items_to_value(contains, "contains", node, target, flags, check);
    if (additional_items) {
        // Here the schema is looked at first, the reverse of "additionalProperties", and with
        // neither part set the keyword is written as true.
        if (additional_items->schema)
            write_schema(*additional_items->schema, "additionalItems", target, flags, check);
        else
            target.insert("additionalItems", Value(additional_items->allowed.value_or(true)));
    }
    write_count(min_items, "minItems", target);
    write_count(max_items, "maxItems", target);
    if (unique_items)
        target.insert("uniqueItems", Value(*unique_items));
}

void JsonSchemaArray::used_definitions(const JsonSchema&, std::set<std::string>& names,
                                       const std::vector<std::string>& sources, SchemaRecursionCheck& check) const
{
    if (items.schema)
        used_by(items.schema, names, sources, check);
    else if (!items.list.empty())
        used_by(items.list.front(), names, sources, check);
}

void JsonSchemaInteger::to_value(const JsonSchema& node, Value& target, SerializationFlags,
                                 SchemaRecursionCheck&) const
{
    // With a type list, write_type writes the list and ignores the name passed. Without one, Int
    // gives "integer" and Double "number"; for another resolved type no "type" is written, so
    // number limits alone do not turn the node into a number schema.
    const ValueType type = node.type(DepthOptions::Reference, nullptr);
    if (!node.types.empty() || type == ValueType::Int || type == ValueType::Double)
        detail::write_type(node, target, type == ValueType::Int ? "integer" : "number");
    write_dollar_double(minimum, "minimum", target);
    write_dollar_double(maximum, "maximum", target);
    write_exclusive(exclusiveMinimum, "exclusiveMinimum", target);
    write_exclusive(exclusiveMaximum, "exclusiveMaximum", target);
    write_dollar_double(multipleOf, "multipleOf", target);
}

void JsonSchemaString::to_value(const JsonSchema& node, Value& target, SerializationFlags,
                                SchemaRecursionCheck&) const
{
    detail::write_type(node, target, "string");
    // A format that was given is written unchanged; only without one is it derived from the node's
    // value type, and a null result means that type has no format to write.
    if (format) {
        target.insert("format", Value(*format));
    } else if (const char* derived = detail::format_of_value_type(node.value_type)) {
        target.insert("format", Value(derived));
    }
    write_count(minLength, "minLength", target);
    write_count(maxLength, "maxLength", target);
    // An empty pattern matches every string, so leaving it out does not change what the schema
    // accepts.
    if (pattern && !pattern->empty())
        target.insert("pattern", Value(*pattern));
    write_text(formatMinimum, "formatMinimum", target);
    write_text(formatMaximum, "formatMaximum", target);
}

void JsonSchemaConst::to_value(const JsonSchema&, Value& target, SerializationFlags, SchemaRecursionCheck&) const
{
    // The value is inserted untested, so a constant of null still gets its keyword.
    target.insert("const", value);
}

void JsonSchemaNot::to_value(const JsonSchema&, Value& target, SerializationFlags flags,
                             SchemaRecursionCheck& check) const
{
    if (schema)
        write_schema(*schema, "not", target, flags, check);
}

void JsonSchemaNot::used_definitions(const JsonSchema&, std::set<std::string>& names,
                                     const std::vector<std::string>& sources, SchemaRecursionCheck& check) const
{
    used_by(schema, names, sources, check);
}

void JsonSchemaMediaType::to_value(const JsonSchema&, Value& target, SerializationFlags, SchemaRecursionCheck&) const
{
    // This family writes no "type", so a node keeps whatever its primary family wrote.
    write_text(contentMediaType, "contentMediaType", target);
    write_text(contentEncoding, "contentEncoding", target);
}

}  // namespace VexoSrv
