#pragma once
// The array family: schemas of vectors, with "items" (one schema for every
// element or a list by position), "additionalItems", "minItems", "maxItems",
// "uniqueItems" and "contains". Child schemas are shared by copies of the
// family and compared by identity.
// Failures: parse throws syntax_exception at the node's path; child schemas
// propagate their own errors.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/schema_base.h"
#include "json/schema_object.h"

namespace VexoSrv {

// The value of "items" and of "contains": one schema, or one per position.
struct array_items_type {
    bool operator==(const array_items_type& other) const { return schema == other.schema && list == other.list; }
    bool operator!=(const array_items_type& other) const { return !(*this == other); }

    JsonSchemaPtr schema;
    std::vector<JsonSchemaPtr> list;
};

class JsonSchemaArray : public JsonSchemaDefaults<JsonSchemaArray, SchemaType::Array> {
public:
    // Claims schemas with array keywords unless another family decided first.
    static bool isA(const rapidjson::Value& schema, TypeCheck& check);

    void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
               std::vector<std::string>& handled, SerializationFlags flags) override;
    // An array gives a list (children at path/items/<k>); any other value one
    // schema at the path itself. The other member of `target` is kept.
    static void parse_items(array_items_type& target, const std::string& source, const std::string& path,
                            rapidjson::Value& value, SerializationFlags flags);

    // Checks a vector value: counts, unique elements, the item schemas and
    // "contains". A given `child` restricts the item checks to elements
    // equal to it.
    void validate_one_child(const JsonSchema& node, const std::string& path, Value& value, const Value* child,
                            JsonSchemaConstPtr owner, const Value& root, ValidationMode mode,
                            SchemaRecursionCheck& check) const override;
    void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                  const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const override;
    // Appends null elements up to "minItems" and fills the null elements
    // with the items' default.
    void get_default(const JsonSchema& node, Value& target, SerializationFlags flags,
                     SchemaRecursionCheck& check) override;
    // The one item schema, else the list entry at the index (a name must
    // be all digits).
    JsonSchemaConstPtr node(const JsonSchema& owner, const std::string& name, SchemaRecursionCheck& check) override;
    JsonSchemaConstPtr node(const JsonSchema& owner, int64_t index, SchemaRecursionCheck& check) override;
    // The nodes of the item schema (or the first list schema).
    void nodes(const JsonSchema& node, std::vector<JsonSchemaConstPtr>& children,
               SchemaRecursionCheck& check) override;

    bool operator==(const JsonSchemaArray& other) const;
    bool operator!=(const JsonSchemaArray& other) const { return !(*this == other); }

    array_items_type items;
    array_items_type contains;
    std::optional<uint32_t> min_items;
    std::optional<uint32_t> max_items;
    std::optional<bool> unique_items;
    std::optional<AdditionalPropertiesType> additional_items;

    // Serialisation
    void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check) const override;
    void used_definitions(const JsonSchema& node, std::set<std::string>& names,
                          const std::vector<std::string>& sources, SchemaRecursionCheck& check) const override;
    // One keyword: the schema's form, or the list of the list schemas' forms;
    // nothing when `items` holds neither.
    static void items_to_value(const array_items_type& items, const char* keyword, const JsonSchema& node,
                               Value& target, SerializationFlags flags, SchemaRecursionCheck& check);

    // Random values (src/schema/schema_random.cpp): a vector of a random
    // count of elements, each drawn by random_child.
    void get_random(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path, const Value& root,
                    const JsonSchema& node, Value& target, SchemaRecursionCheck& check) override;
    // One element drawn from the items schema (or the first list schema);
    // null without either.
    Value random_child(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path,
                       const Value& root) const;
};

}  // namespace VexoSrv
