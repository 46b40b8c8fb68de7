#pragma once
// The object family: schemas of maps (free keys) and structs (named members),
// with "properties", "patternProperties", "additionalProperties", "required",
// "dependencies", "minProperties", "maxProperties" and "propertyNames".
// Child schemas are shared by copies of the family and compared by identity.
// The "patternProperties" expressions are compiled once, when parsed.
// Failures: parse throws syntax_exception at the node's path; child schemas
// propagate their own errors.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/schema_base.h"

namespace VexoSrv {

namespace detail {
class SchemaPattern;
}

// The value of "additionalProperties" (and of "additionalItems").
struct AdditionalPropertiesType {
    AdditionalPropertiesType() = default;
    // true also sets the schema that accepts everything; false leaves none.
    explicit AdditionalPropertiesType(bool value);
    explicit AdditionalPropertiesType(JsonSchemaPtr schema) : schema(std::move(schema)) {}

    bool operator==(const AdditionalPropertiesType& other) const
    {
        return schema == other.schema && allowed == other.allowed;
    }
    bool operator!=(const AdditionalPropertiesType& other) const { return !(*this == other); }

    JsonSchemaPtr schema;
    std::optional<bool> allowed;  // present when the keyword was a boolean
};

// One "dependencies" entry; only the member of its kind is filled.
struct DependencyType {
    bool operator==(const DependencyType& other) const
    {
        return property == other.property && properties == other.properties && schema == other.schema &&
               kind == other.kind;
    }
    bool operator!=(const DependencyType& other) const { return !(*this == other); }

    std::string property;                 // kind 0: one required name
    std::vector<std::string> properties;  // kind 1: required names
    JsonSchemaPtr schema;                 // kind 2: a schema for the whole object
    int kind = 0;
};

class JsonSchemaObject : public JsonSchemaDefaults<JsonSchemaObject, SchemaType::Object> {
public:
    // Claims schemas with object keywords; "patternProperties" (an object) or
    // "additionalProperties" other than false make map values, the other
    // keywords struct values.
    static bool isA(const rapidjson::Value& schema, TypeCheck& check);

    void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
               std::vector<std::string>& handled, SerializationFlags flags) override;

    // Checks (and in the correcting mode repairs) a map or struct value:
    // dependencies, required members (filled from their defaults), counts,
    // pattern properties, property names and the listed and additional
    // members. A given `child` restricts the per-member checks to members
    // equal to it.
    void validate_one_child(const JsonSchema& node, const std::string& path, Value& value, const Value* child,
                            JsonSchemaConstPtr owner, const Value& root, ValidationMode mode,
                            SchemaRecursionCheck& check) const override;
    void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                  const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const override;
    // Fills the missing or null required properties (with CompactStorage every
    // implicitly accessible one) with their defaults.
    void get_default(const JsonSchema& node, Value& target, SerializationFlags flags,
                     SchemaRecursionCheck& check) override;
    // The listed schema, else the first matching pattern schema, else the
    // additional schema.
    JsonSchemaConstPtr node(const JsonSchema& owner, const std::string& name, SchemaRecursionCheck& check) override;
    using JsonSchemaDefaults::node;
    // The listed schemas, then the nodes of the additional schema's family.
    void nodes(const JsonSchema& node, std::vector<JsonSchemaConstPtr>& children,
               SchemaRecursionCheck& check) override;

    // The pattern schemas whose expression matches somewhere in `name`, in
    // key order. Throws std::runtime_error for an expression that does not
    // compile or a match that grows too complex.
    std::vector<JsonSchemaPtr> pattern_property(const std::string& name) const;

    bool operator==(const JsonSchemaObject& other) const;
    bool operator!=(const JsonSchemaObject& other) const { return !(*this == other); }

    std::map<std::string, JsonSchemaPtr> properties;
    std::optional<AdditionalPropertiesType> additional_properties;
    std::map<std::string, JsonSchemaPtr> pattern_properties;
    std::optional<std::vector<std::string>> required;
    std::map<std::string, DependencyType> dependencies;
    JsonSchemaPtr property_names;
    std::optional<uint32_t> min_properties;
    std::optional<uint32_t> max_properties;

    // Serialisation
    void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check) const override;
    void used_definitions(const JsonSchema& node, std::set<std::string>& names,
                          const std::vector<std::string>& sources, SchemaRecursionCheck& check) const override;

    // Random values (src/schema/schema_random.cpp): every listed property of
    // a struct; a map gets a random count of members "0", "1", ... from the
    // additional schema.
    void get_random(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path, const Value& root,
                    const JsonSchema& node, Value& target, SchemaRecursionCheck& check) override;

private:
    // Checks one member the schema does not list; returns false when it is unexpected.
    bool validate_additional(const std::string& path, Value& member, JsonSchemaConstPtr owner, const Value& root,
                             ValidationMode mode, SchemaRecursionCheck& check) const;
    void validate_required(const JsonSchema& node, const std::string& path, Value& value, ValidationMode mode) const;
    // The steps of validate_one_child (src/schema/schema_object_validate.cpp).
    // "dependencies" of the members present (`child` restricts them to it).
    void validate_dependencies(const std::string& path, Value& value, const Value* child,
                               const JsonSchemaConstPtr& owner, const Value& root, ValidationMode mode,
                               SchemaRecursionCheck& check) const;
    // Each member by the "patternProperties" schemas its name matches;
    // answers the names that matched one.
    std::set<std::string> validate_pattern_members(const std::string& path, Map<Value>& members, const Value* child,
                                                   const JsonSchemaConstPtr& owner, const Value& root,
                                                   ValidationMode mode, SchemaRecursionCheck& check) const;
    // A member listed in "properties": converted to the schema's type, refused
    // when it may only be reached directly, then validated.
    static void validate_listed(const JsonSchema& schema, const std::string& name, const std::string& path,
                                Value& member, const JsonSchemaConstPtr& owner, const Value& root,
                                ValidationMode mode, SchemaRecursionCheck& check);

    // The compiled "patternProperties" keys, by key.
    std::map<std::string, std::shared_ptr<const detail::SchemaPattern>> compiled_patterns;

    void parse_dependencies(const std::string& source, const std::string& path, rapidjson::Value& value,
                            SerializationFlags flags);
};

}  // namespace VexoSrv
