/*
 * Walks a path of element names down through nested values to the place where a value is to be
 * put, and deletes a named child from a parent value. The walk keeps two cursors in step, the
 * current value and the schema that describes it, and can fill missing children with schema
 * defaults on the way. A flag returned beside the position tells whether any child was created.
 * Deletion depends on the parent's type, because vectors, maps and structs each treat a name
 * differently.
 */
#include "json/value_position.h"

#include <algorithm>
#include <cstring>

#include "helper/symbol_path.h"
#include "helper/value_navigation.h"
#include "json/schema_validator.h"

namespace VexoSrv {

namespace {

// The element that replaces a node by the list of its keys.
const char* const key_list_step = "{key}";

// Builds the list aside and swaps it in last, because the names are still being read from the
// node. A map with the keys a and b becomes a vector of "a" and "b", a vector of three becomes 0,
// 1, 2, and a scalar becomes an empty vector.
void replace_by_key_list(Value& node)
{
    Value keys(ValueType::Vector);
    if (node.type() == ValueType::Map || node.type() == ValueType::Struct) {
        for (size_t k = 0; k < node.size(); ++k)
            keys.push_back(Value(node.entry_name(k)));
    } else if (node.type() == ValueType::Vector) {
        for (size_t k = 0; k < node.size(); ++k)
            keys.push_back(Value(static_cast<int>(k)));
    }
    node.swap(keys);
}

// The child of `parent` named `step`; when missing and a schema for it is
// held with CreateMissing set, a new child holding the schema's defaults.
Value* find_or_create(Value* parent, const std::string& step, const JsonSchemaConstPtr& schema,
                      PositionModeFlags flags, bool& created)
{
    if (Value* child = node(parent, step, false))
        return child;
    if (!schema || !has_flag(flags, PositionModeFlags::CreateMissing))
        return nullptr;
    Value* child = node(parent, step, true);
    if (!child)
        return nullptr;
    SchemaRecursionCheck check;
    schema->get_default(*child, SerializationFlags::None, check);
    created = true;
    return child;
}

// A Vector index: all digits and within the vector.
ErrorValue delete_element(Value& parent, const char* name)
{
    const size_t length = std::strlen(name);
    // The length test is needed because all_of is true for an empty range.
    if (length == 0 || !std::all_of(name, name + length, [](char c) { return c >= '0' && c <= '9'; }))
        return ErrorValue::INVALID_PARAMETER;
    // Leading zeros aside, more digits than the size has cannot be inside it.
    const char* digits = name;
    // The last digit always stays, so "007" becomes "7" and "000" becomes "0".
    while (digits[0] == '0' && digits[1] != '\0')
        ++digits;
    // At most 18 digits remain after this, which fits 64 bits, so stoull cannot throw for range.
    if (std::strlen(digits) > 18)
        return ErrorValue::ENTRY_NOT_FOUND;
    const uint64_t index = std::stoull(digits);
    return parent.remove(static_cast<size_t>(index)) ? ErrorValue::SUCCESS : ErrorValue::ENTRY_NOT_FOUND;
}

// A missing member counts as deleted. Only a member that is already Null can be removed;
// containers are emptied, and other types are refused.
ErrorValue delete_struct_member(Value& parent, const char* name, const JsonSchemaConstPtr& schema)
{
    Value* member = parent.find(name);
    if (!member)
        return ErrorValue::SUCCESS;
    switch (member->type()) {
    case ValueType::Null:
        break;
    case ValueType::Map:
    case ValueType::Vector:
        // Emptied in place, keeping its type.
        member->clear();
        return ErrorValue::SUCCESS;
    default:
        return ErrorValue::TYPE_MISMATCH;
    }
    // A required member must stay present, so it is given the type its schema names instead of
    // being removed.
    if (schema && schema->is_required(name)) {
        if (const JsonSchemaConstPtr child = schema->node(name, nullptr))
            member->set_type(child->type(DepthOptions::Full, nullptr));
        return ErrorValue::SUCCESS;
    }
    parent.remove(name);
    return ErrorValue::SUCCESS;
}

}  // namespace

std::pair<Value*, bool> get_insert_position(const std::string& path, const std::string& final_name, Value* root,
                                            JsonSchemaConstPtr schema, PositionModeFlags flags, uint64_t skip)
{
    PathIterator step(path.c_str());
    if (!step.valid())
        return {nullptr, false};
    const bool stop_at_parent = has_flag(flags, PositionModeFlags::StopAtParent);
    Value* current = root;
    bool created = false;
    while (step.next()) {
        // Skipped elements move neither cursor, so the caller's root and schema must already stand
        // below them.
        if (skip > 0) {
            --skip;
            continue;
        }
        // Without a final name, the last path element is itself the target. For the elements a and
        // b this returns a.
        if (stop_at_parent && final_name.empty() && step.last())
            return {current, created};
        const std::string& element = step.get_name_or_index();
        if (element == key_list_step) {
            if (current)
                replace_by_key_list(*current);
            continue;
        }
        // Looked up without creating, since the schema step takes the existing child. The schema
        // must move first, because find_or_create takes the defaults from the child's own schema.
        const Value* found = node(current, element, false);
        if (schema)
            schema = schema->node(element, found);
        current = find_or_create(current, element, schema, flags, created);
        if (!current)
            return {nullptr, created};
    }
    // With StopAtParent the final name is left unresolved, and the end of the path is the parent.
    if (final_name.empty() || stop_at_parent)
        return {current, created};
    if (schema)
        schema = schema->node(final_name, nullptr);
    // Braces evaluate from left to right, so the flag is read after find_or_create may have set
    // it.
    return {find_or_create(current, final_name, schema, flags, created), created};
}

ErrorValue delete_value(Value* parent, const char* name, const JsonSchemaConstPtr& schema)
{
    if (!parent || !name)
        return ErrorValue::INVALID_POINTER;
    switch (parent->type()) {
    case ValueType::Vector:
        return delete_element(*parent, name);
    case ValueType::Map:
        // The result is ignored, so deleting a missing key succeeds.
        parent->remove(name);
        return ErrorValue::SUCCESS;
    case ValueType::Struct:
        return delete_struct_member(*parent, name, schema);
    default:
        return ErrorValue::TYPE_MISMATCH;
    }
}

}  // namespace VexoSrv
