// Attributes read through references and "allOf": each accessor walks the
// node, the target of its "$ref" and its "allOf" members (not "anyOf" or
// "oneOf", which are alternatives) and takes the first node that answers.
// Every call carries a fresh recursion check, so a reference cycle ends.

#include <optional>

#include "json/schema_object.h"
#include "json/schema_validator.h"

namespace VexoSrv {

namespace {

constexpr JsonSchemaAccessTypeFlags walk_refs_all_of = JsonSchemaAccessTypeFlags::AllOf;

// The first attribute `field` along the walk; null when no node has it.
const Value* find_attribute(const JsonSchema& start, const std::string& field)
{
    // The result points at a stored attribute and is not a copy, so the callers below read or copy
    // it before they return.
    SchemaRecursionCheck check;
    return start.access_r<const Value*>(
        [&](const JsonSchema& schema) { return schema.get_field_internal(field); }, nullptr, nullptr,
        walk_refs_all_of, check, nullptr);
}

}  // namespace

// Returns a copy because the empty fallback is a temporary that ends with the return statement.
std::string JsonSchema::get_name() const
{
    SchemaRecursionCheck check;
    return access_ref([](const JsonSchema& schema) -> const std::string& { return schema.name; }, std::string(),
                      walk_refs_all_of, check, nullptr);
}

// The fallback applies only when no node along the walk has the field. A false on the node itself
// therefore wins over a true in the target of its "$ref", and also over a fallback of true.
bool JsonSchema::resolve_boolean_field(const std::string& field, bool fallback) const
{
    const Value* found = find_attribute(*this, field);
    return found ? found->get_bool() : fallback;
}

bool JsonSchema::resolve_is_function() const
{
    return resolve_boolean_field("function", false);
}

bool JsonSchema::resolve_is_readonly() const
{
    return resolve_boolean_field("readOnly", false);
}

bool JsonSchema::resolve_is_hidden() const
{
    return resolve_boolean_field("hidden", false);
}

bool JsonSchema::resolve_allow_implicit_access() const
{
    return resolve_boolean_field("allowImplicitAccess", true);
}

// The fallback for "allowImplicitAccess" is false here but true in resolve_allow_implicit_access.
// A function that leaves the attribute out thus counts as having no implicit access here, although
// the other accessor reports it as allowed.
bool JsonSchema::resolve_is_function_without_implicit_access() const
{
    return resolve_boolean_field("function", false) && !resolve_boolean_field("allowImplicitAccess", false);
}

bool JsonSchema::resolve_has_addsymbol_field() const
{
    return resolve_boolean_field("addSymbol", false);
}

// Only arrays are passed on; an attribute of another type gives a default value, the same as a
// missing one. The first node with the field decides, so the walk does not go on to look for an
// array behind it.
Value JsonSchema::resolve_field(const std::string& field) const
{
    const Value* found = find_attribute(*this, field);
    return found && found->type() == ValueType::Vector ? *found : Value();
}

Value JsonSchema::resolve_usergroups() const
{
    return resolve_field("userGroups");
}

Value JsonSchema::resolve_attributes() const
{
    return resolve_field("attributes");
}

JsonSchemaConstPtr JsonSchema::resolve_write_value() const
{
    SchemaRecursionCheck check;
    JsonSchemaConstPtr found = access_r<JsonSchemaConstPtr>(
        [](const JsonSchema& schema) { return schema.write_value(); }, nullptr, nullptr, walk_refs_all_of, check,
        nullptr);
    return found ? found : write_value();
}

std::optional<uint32_t> JsonSchema::resolve_min_items() const
{
    SchemaRecursionCheck check;
    // The optional keeps a "minItems" of 0 apart from a missing one. The wider integer is only for
    // the walk: the number started as 32 bits, so casting it back below loses nothing.
    const std::optional<int64_t> found = access_r<std::optional<int64_t>>(
        [](const JsonSchema& schema) -> std::optional<int64_t> {
            const std::optional<uint32_t> own = schema.get_min_items_internal();
            return own ? std::optional<int64_t>(*own) : std::nullopt;
        },
        std::nullopt, std::nullopt, walk_refs_all_of, check, nullptr);
    return found ? std::optional<uint32_t>(static_cast<uint32_t>(*found)) : std::nullopt;
}

// Looks at this node's own combinators only, without the walk used above. An absent keyword gives
// an empty list.
std::vector<JsonSchemaPtr> JsonSchema::quantifier(const std::string& keyword) const
{
    const auto members = combinators.find(keyword);
    return members == combinators.end() ? std::vector<JsonSchemaPtr>() : members->second;
}

// Fills target with the members of configuration that the schema marks as configurable. If the
// fully resolved type is not a structure, target is left as it was; otherwise it is made one, even
// if nothing gets inserted.
void JsonSchema::create_publish_configuration(Value& target, const Value& configuration) const
{
    if (type(DepthOptions::Full, nullptr) != ValueType::Struct)
        return;
    target.set_type(ValueType::Struct);
    // Guards the static_cast below, which needs this node itself to have the object family. The
    // resolved type alone does not ensure that, as it may come from elsewhere.
    if (!is_object())
        return;
    const bool readable =
        configuration.type() == ValueType::Map || configuration.type() == ValueType::Struct;
    for (const auto& property : static_cast<const JsonSchemaObject&>(*type_family).properties) {
        // Looks for the attribute on the property's own node, not through "$ref" or "allOf".
        if (!readable || !property.second->get_field_internal("defaultConfigurable"))
            continue;
        // Properties absent from configuration are left out rather than given a default. With a
        // and b marked, {a: 1, c: 2} yields {a: 1}.
        if (const Value* member = configuration.find(property.second->name))
            target.insert(property.second->name, *member);
    }
}

}  // namespace VexoSrv
