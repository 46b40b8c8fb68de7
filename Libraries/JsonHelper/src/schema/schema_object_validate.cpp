// Validation and node access of the object family.
//
// Choices made where the rules alone would go wrong:
//   * The "patternProperties" expressions are compiled once, when parsed, and
//     matched by an engine that gives up on runaway matches instead of
//     overflowing the stack; member names come from clients.
//   * Only a member whose name matches a pattern counts as pattern-matched;
//     the others stay additional members, so "additionalProperties" still
//     governs them beside "patternProperties".
//   * A listed member that is a text is not converted to its schema's type
//     ahead of its validation: the member's own validation converts it,
//     after the checks of its text.

#include <set>
#include <utility>

#include "helper/symbol_path.h"
#include "json/exceptions.h"
#include "json/schema_object.h"
#include "json/schema_validator.h"
#include "schema_pattern.h"

namespace VexoSrv {

namespace {

// Whether the per-member checks skip a member: a given child restricts them
// to members equal to it.
bool skipped(const Value* child, const Value& member)
{
    return child && !(member == *child);
}

bool has_members(const Value& value)
{
    return value.type() == ValueType::Map || value.type() == ValueType::Struct;
}

// A member stands one step below its object whatever type the node names
// first: an empty path is the top-level object's alone.
std::string member_path(const std::string& path, const std::string& name)
{
    std::string extended = path;
    append_path(extended, name, ValueType::Struct);
    return extended;
}

ValueType own_type(const JsonSchema& schema, const JsonSchemaConstPtr& owner)
{
    SchemaRecursionCheck fresh;
    return schema.type(DepthOptions::Reference, owner, fresh);
}

// The schema a chain of references ends at; the schema itself without one. A
// chain that does not end, or a reference that finds nothing, stops where it
// is: validation then reports it.
JsonSchemaConstPtr final_target(JsonSchemaConstPtr schema, const JsonSchemaConstPtr& owner)
{
    std::set<const JsonSchema*> seen;
    while (!schema->ref.empty() && seen.insert(schema.get()).second) {
        JsonSchemaConstPtr target;
        try {
            target = schema->resolve_ref(schema->source, schema->ref, owner);
        } catch (const general_exception&) {
        }
        if (!target)
            break;
        schema = std::move(target);
    }
    return schema;
}

}  // namespace

std::vector<JsonSchemaPtr> JsonSchemaObject::pattern_property(const std::string& name) const
{
    std::vector<JsonSchemaPtr> matching;
    for (const auto& entry : pattern_properties) {
        // parse compiles every key; a family filled by hand compiles here.
        const auto compiled = compiled_patterns.find(entry.first);
        const bool found = compiled == compiled_patterns.end()
                               ? detail::SchemaPattern(entry.first).search(name)
                               : compiled->second->search(name);
        if (found)
            matching.push_back(entry.second);
    }
    return matching;
}

void JsonSchemaObject::validate(const JsonSchema& node, const std::string& path, Value& value,
                                JsonSchemaConstPtr owner, const Value& root, ValidationMode mode,
                                SchemaRecursionCheck& check) const
{
    validate_one_child(node, path, value, nullptr, std::move(owner), root, mode, check);
}

void JsonSchemaObject::validate_required(const JsonSchema& node, const std::string& path, Value& value,
                                         ValidationMode mode) const
{
    const bool correcting = has_flag(mode, ValidationMode::Correct);
    const bool allow_missing = has_flag(mode, ValidationMode::AllowMissingRequired);
    for (const std::string& name : *required) {
        if (value.get_map().contains(name))
            continue;
        if (!correcting || has_flag(mode, ValidationMode::MatchOnly)) {
            if (!allow_missing)
                throw general_exception(path, ErrorValue::REQUIRED_FIELD, name);
            continue;
        }
        if (allow_missing && path.empty())
            continue;
        const JsonSchemaConstPtr governing = node.node(name, nullptr);
        if (!governing)
            throw general_exception(path, ErrorValue::REQUIRED_FIELD, name);
        Value filled;
        governing->get_default(filled);
        value.get_map().insert(name, std::move(filled));
    }
}

bool JsonSchemaObject::validate_additional(const std::string& path, Value& member, JsonSchemaConstPtr owner,
                                           const Value& root, ValidationMode mode,
                                           SchemaRecursionCheck& check) const
{
    if (!additional_properties)
        return true;
    if (additional_properties->schema) {
        // A schema of type null alone takes null members; any other member
        // is unexpected. A type list holds whatever the order of its entries:
        // one that starts with null leaves the member to its validation. A
        // literal true or false, also behind references, has no type: it
        // takes every member, or none.
        const JsonSchemaConstPtr target = final_target(additional_properties->schema, owner);
        if (target->type_family && target->type_family->type() == SchemaType::Boolean)
            return static_cast<const JsonSchemaBoolean&>(*target->type_family).value;
        if (member.type() != ValueType::Null && target->types.size() < 2 &&
            own_type(*additional_properties->schema, owner) == ValueType::Null)
            return false;
        additional_properties->schema->validate_throws_child(member, nullptr, std::move(owner), root, mode, path,
                                                             check);
        return true;
    }
    return !(additional_properties->allowed && !*additional_properties->allowed);
}

void JsonSchemaObject::validate_dependencies(const std::string& path, Value& value, const Value* child,
                                             const JsonSchemaConstPtr& owner, const Value& root,
                                             ValidationMode mode, SchemaRecursionCheck& check) const
{
    // A member counts as present also when its value is null. A schema-valued
    // dependency validates the whole value and may replace or convert it, so
    // the members are looked up anew each time.
    for (const auto& entry : dependencies) {
        if (!has_members(value))
            break;
        if (!value.get_map().contains(entry.first) || skipped(child, *value.get_map().find(entry.first)))
            continue;
        const DependencyType& dependency = entry.second;
        if (dependency.kind == 2) {
            dependency.schema->validate_throws_child(value, nullptr, owner, root, mode, path, check);
            continue;
        }
        const std::vector<std::string> names =
            dependency.kind == 1 ? dependency.properties : std::vector<std::string>{dependency.property};
        for (const std::string& name : names)
            if (!value.get_map().contains(name))
                throw general_exception(path, ErrorValue::REQUIRED_FIELD, name);
    }
}

std::set<std::string> JsonSchemaObject::validate_pattern_members(const std::string& path, Map<Value>& members,
                                                                 const Value* child, const JsonSchemaConstPtr& owner,
                                                                 const Value& root, ValidationMode mode,
                                                                 SchemaRecursionCheck& check) const
{
    std::set<std::string> pattern_matched;
    if (pattern_properties.empty())
        return pattern_matched;
    for (size_t k = 0; k < members.size(); ++k) {
        const std::string name = members.name_at(k);
        if (skipped(child, members.value_at(k)))
            continue;
        const std::vector<JsonSchemaPtr> matching = pattern_property(name);
        const detail::ValueStep step(check);
        for (const JsonSchemaPtr& schema : matching)
            schema->validate_throws_child(members.value_at(k), nullptr, owner, root, mode, member_path(path, name),
                                          check);
        if (!matching.empty())
            pattern_matched.insert(name);
    }
    return pattern_matched;
}

void JsonSchemaObject::validate_listed(const JsonSchema& schema, const std::string& name, const std::string& path,
                                       Value& member, const JsonSchemaConstPtr& owner, const Value& root,
                                       ValidationMode mode, SchemaRecursionCheck& check)
{
    // A text is left to the member's own validation, which reads it as its
    // format does (RFC 3339 for "date-time") and checks its length and
    // pattern before it becomes a time, bytes or a number, as it does for a
    // value anywhere else.
    if (member.type() != ValueType::String && member.type() != own_type(schema, owner))
        schema.convert_type(&member);
    if (!schema.get_boolean_field("allowImplicitAccess", true))
        throw general_exception(path, ErrorValue::UNEXPECTED_FIELD,
                                "Property '" + name +
                                    "' cannot be read or written implicitly via the parent object. It "
                                    "must be accessed directly.");
    if (schema.get_boolean_field("function", false) && !schema.get_boolean_field("allowImplicitAccess", false))
        throw general_exception(path, ErrorValue::UNEXPECTED_FIELD,
                                "Function '" + name +
                                    "' cannot be called implicitly via the parent object. It must be "
                                    "accessed directly.");
    schema.validate_throws_child(member, nullptr, owner, root, mode, member_path(path, name), check);
}

void JsonSchemaObject::validate_one_child(const JsonSchema& node, const std::string& path, Value& value,
                                          const Value* child, JsonSchemaConstPtr owner, const Value& root,
                                          ValidationMode mode, SchemaRecursionCheck& check) const
{
    const ValueType own = own_type(node, owner);
    validate_dependencies(path, value, child, owner, root, mode, check);
    if (has_members(value)) {
        Map<Value>& members = value.get_map();
        if (required)
            validate_required(node, path, value, mode);
        if (max_properties && *max_properties < members.size())
            throw invalid_range_exception(path, uint64_t{*max_properties}, uint64_t{members.size()});
        if (min_properties && members.size() < *min_properties)
            throw invalid_range_exception(path, uint64_t{*min_properties}, uint64_t{members.size()});

        const std::set<std::string> pattern_matched =
            validate_pattern_members(path, members, child, owner, root, mode, check);
        for (size_t k = 0; k < members.size();) {
            const std::string name = members.name_at(k);
            Value& member = members.value_at(k);
            if (skipped(child, member)) {
                ++k;
                continue;
            }
            const detail::ValueStep step(check);
            if (property_names) {
                // A name is never corrected: one that does not fit fails in
                // every mode. References in the name schema resolve against
                // the document, as everywhere else.
                Value name_value(name);
                property_names->validate_throws_child(name_value, nullptr, owner, root,
                                                      mode & ~ValidationMode::Correct, member_path(path, name),
                                                      check);
            }
            const auto listed = properties.find(name);
            if (listed != properties.end()) {
                validate_listed(*listed->second, name, path, member, owner, root, mode, check);
            } else if (!pattern_matched.count(name) &&
                       !validate_additional(member_path(path, name), member, owner, root, mode, check)) {
                if (!has_flag(mode, ValidationMode::Correct))
                    throw general_exception(path, ErrorValue::UNEXPECTED_FIELD, name);
                members.remove(name);
                continue;
            }
            ++k;
        }
    }
    if ((own == ValueType::Event || own == ValueType::Message || own == ValueType::Alarm) && value.type() != own)
        throw invalid_type_exception(path, own, value.type());
    detail::validate_type(node, path, value, std::move(owner), mode, check);
}

JsonSchemaConstPtr JsonSchemaObject::node(const JsonSchema&, const std::string& name, SchemaRecursionCheck&)
{
    const auto listed = properties.find(name);
    if (listed != properties.end())
        return listed->second;
    const std::vector<JsonSchemaPtr> matching = pattern_property(name);
    if (!matching.empty())
        return matching.front();
    if (additional_properties && additional_properties->schema)
        return additional_properties->schema;
    return {};
}

void JsonSchemaObject::nodes(const JsonSchema&, std::vector<JsonSchemaConstPtr>& children,
                             SchemaRecursionCheck& check)
{
    children.reserve(children.size() + properties.size());
    for (const auto& entry : properties)
        children.push_back(entry.second);
    if (additional_properties && additional_properties->schema && additional_properties->schema->type_family)
        additional_properties->schema->type_family->nodes(*additional_properties->schema, children, check);
}

}  // namespace VexoSrv
