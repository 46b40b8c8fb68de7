#pragma once
// The string family: texts and the host types JSON carries as texts ("format"
// "date-time", "timespan", "base64", "certificate", "int64"), with "pattern",
// "minLength", "maxLength", "formatMinimum" and "formatMaximum". Patterns and
// bounds are kept as written.
// Failures: parse throws syntax_exception at the node's path, naming the keyword.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/schema_base.h"

namespace VexoSrv {

class JsonSchemaString : public JsonSchemaDefaults<JsonSchemaString, SchemaType::String> {
public:
    // Claims schemas with string keywords; a text "format" may name a host
    // type (a "format" of another kind counts as absent here).
    static bool isA(const rapidjson::Value& schema, TypeCheck& check);
    // String, Binary, Int64, DateTime and TimeSpan travel as texts.
    static bool is_string_type(ValueType type);

    void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
               std::vector<std::string>& handled, SerializationFlags flags) override;

    bool operator==(const JsonSchemaString& other) const;
    bool operator!=(const JsonSchemaString& other) const { return !(*this == other); }

    std::optional<uint32_t> minLength;
    std::optional<uint32_t> maxLength;
    std::optional<std::string> format;
    std::optional<std::string> pattern;
    std::optional<std::string> formatMinimum;
    std::optional<std::string> formatMaximum;
};

}  // namespace VexoSrv
