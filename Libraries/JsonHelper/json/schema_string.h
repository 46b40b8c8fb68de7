#pragma once
// The string family: texts and the host types JSON carries as texts ("format"
// "date-time", "timespan", "base64", "certificate", "int64"), with "pattern",
// "minLength", "maxLength", "formatMinimum" and "formatMaximum". Bounds are
// kept as written; the pattern is compiled once, when parsed.
// Failures: parse throws syntax_exception at the node's path, naming the keyword.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/schema_base.h"

namespace VexoSrv {

namespace detail {
class SchemaPattern;
}

class JsonSchemaString : public JsonSchemaDefaults<JsonSchemaString, SchemaType::String> {
public:
    // Claims schemas with string keywords; a text "format" may name a host
    // type (a "format" of another kind counts as absent here).
    static bool isA(const rapidjson::Value& schema, TypeCheck& check);
    // String, Binary, Int64, DateTime and TimeSpan travel as texts.
    static bool is_string_type(ValueType type);

    void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
               std::vector<std::string>& handled, SerializationFlags flags) override;

    // Checks a value: the length in code points, the format, then the
    // pattern (both apply when the format has an expression of its own).
    // Never corrects the value.
    void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                  const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const override;
    // Checks a text before the driver converts it to Binary (base64) or,
    // under "format": "int64", to Int64; throws regex_exception. Returns false.
    // A text for DateTime must be RFC 3339 (else invalid_type_exception); it
    // is left in the form the host's conversion reads.
    bool convert(const std::string& path, Value& value, ValueType type) override;
    // An empty value becomes the empty value of the schema's type, or the
    // loopback address of an "ipv4", "ipv6" or "qbusnetid" format.
    void get_default(const JsonSchema& node, Value& target, SerializationFlags flags,
                     SchemaRecursionCheck& check) override;

    bool operator==(const JsonSchemaString& other) const;
    bool operator!=(const JsonSchemaString& other) const { return !(*this == other); }

    std::optional<uint32_t> minLength;
    std::optional<uint32_t> maxLength;
    std::optional<std::string> format;
    std::optional<std::string> pattern;
    std::optional<std::string> formatMinimum;
    std::optional<std::string> formatMaximum;

    // Serialisation
    void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check) const override;

    // Random values (src/schema/schema_random.cpp): a null value becomes a
    // random alphanumeric text, or under RandomMode::Valid the value of its
    // format where one is defined.
    void get_random(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path, const Value& root,
                    const JsonSchema& node, Value& target, SchemaRecursionCheck& check) override;

private:
    // The format tests: an expression, a parse or a bound check by name.
    void check_format(const std::string& path, const Value& value) const;
    // Length and pattern of a text value; other values pass.
    void check_text(const std::string& path, const Value& value) const;

    // Set by parse together with `pattern`.
    std::shared_ptr<const detail::SchemaPattern> compiled_pattern;
};

}  // namespace VexoSrv
