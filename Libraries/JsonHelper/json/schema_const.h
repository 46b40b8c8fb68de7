#pragma once
// Three small families: "const" (chosen like an explicit type), "not" and the
// content keywords "contentMediaType"/"contentEncoding" (both added beside the
// primary family). The negated schema is shared by copies and compared by
// content.
// Failures: parse throws syntax_exception at the node's path; the negated
// schema propagates its own errors.

#include <optional>
#include <string>
#include <vector>

#include "json/schema_base.h"

namespace VexoSrv {

class JsonSchemaConst : public JsonSchemaDefaults<JsonSchemaConst, SchemaType::Const> {
public:
    // Takes the constant's type as if named by "type"; always false.
    static bool isA(const rapidjson::Value& schema, TypeCheck& check);

    void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
               std::vector<std::string>& handled, SerializationFlags flags) override;

    // The value must equal the constant; nothing is corrected.
    void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                  const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const override;

    bool operator==(const JsonSchemaConst& other) const { return value == other.value; }
    bool operator!=(const JsonSchemaConst& other) const { return !(*this == other); }

    Value value;

    // Serialisation
    void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check) const override;
};

class JsonSchemaNot : public JsonSchemaDefaults<JsonSchemaNot, SchemaType::Not> {
public:
    void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
               std::vector<std::string>& handled, SerializationFlags flags) override;

    // The negated schema is tried on a copy without corrections: a value
    // it accepts fails with EXCLUDED, and the value is never changed.
    void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                  const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const override;

    bool operator==(const JsonSchemaNot& other) const { return detail::same_schema(schema, other.schema); }
    bool operator!=(const JsonSchemaNot& other) const { return !(*this == other); }

    JsonSchemaPtr schema;

    // Serialisation
    void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check) const override;
    void used_definitions(const JsonSchema& node, std::set<std::string>& names,
                          const std::vector<std::string>& sources, SchemaRecursionCheck& check) const override;
};

class JsonSchemaMediaType : public JsonSchemaDefaults<JsonSchemaMediaType, SchemaType::MediaType> {
public:
    void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
               std::vector<std::string>& handled, SerializationFlags flags) override;

    // A text must be base64 under "base64" and JSON text under
    // "application/json"; values of other types pass.
    void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                  const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const override;

    bool operator==(const JsonSchemaMediaType& other) const
    {
        return contentMediaType == other.contentMediaType && contentEncoding == other.contentEncoding;
    }
    bool operator!=(const JsonSchemaMediaType& other) const { return !(*this == other); }

    std::optional<std::string> contentMediaType;
    std::optional<std::string> contentEncoding;

    // Serialisation
    void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check) const override;
};

}  // namespace VexoSrv
