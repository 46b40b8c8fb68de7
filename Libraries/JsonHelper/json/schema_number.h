#pragma once
// The number family: "integer" and "number" schemas with "minimum",
// "maximum", "exclusiveMinimum", "exclusiveMaximum" and "multipleOf". The
// first three may instead be {"$data": pointer}, a limit read at validation
// time from the validated document.
// Failures: parse throws syntax_exception at the node's path.

#include <optional>
#include <string>
#include <vector>

#include "json/schema_base.h"

namespace VexoSrv {

// A reference into the validated document, exactly the "$data" text.
struct DollarData {
    // Present when `value` is an object whose "$data" is a text.
    static std::optional<DollarData> parse(const rapidjson::Value& value);

    // A copy of what `reference` designates in `root`, the validated value
    // standing at `current`: "#/properties/a/items/properties/b" leads to
    // a::*::b, and a wildcard (or a step the value lacks) takes the index or
    // name `current` has at that depth. A null value when the walk ends at
    // nothing or either path is malformed. `walked` and `last`, when given,
    // receive the path actually walked and its last step.
    Value follow_schema_path(const std::string& reference, const std::string& current, const Value& root,
                             std::string* walked, std::string* last) const;

    bool operator==(const DollarData& other) const { return path == other.path; }

    std::string path;
};

// A number keyword: a constant, or a reference (then the constant is 0).
struct DollarDouble {
    double value = 0.0;
    std::optional<DollarData> reference;
    // The constant as written when it is a 64-bit integer, which a double
    // may round: integer values are compared with it exactly.
    std::optional<int64_t> integer;
};

// "exclusiveMinimum"/"exclusiveMaximum": a boolean (older form, makes the
// inclusive limit exclusive) or a bound of its own.
struct ExclusiveLimit {
    double value = 0.0;
    std::optional<bool> flag;
    // The bound as written when it is a 64-bit integer (see DollarDouble).
    std::optional<int64_t> integer;
};

// Both absent, or both present with equal constants and equal references.
bool compare_optional(const std::optional<DollarDouble>& a, const std::optional<DollarDouble>& b);

class JsonSchemaInteger : public JsonSchemaDefaults<JsonSchemaInteger, SchemaType::Integer> {
public:
    // Claims schemas with number keywords; the value type is Double unless
    // decided, and a later "type" name sets it.
    static bool isA(const rapidjson::Value& schema, TypeCheck& check);

    void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
               std::vector<std::string>& handled, SerializationFlags flags) override;

    // Checks the five keywords on a number value, then the type. In the
    // correcting mode a value beyond "minimum" or "maximum" is clamped to the
    // limit keeping its type (an integer to the nearest integer inside); a
    // value no clamping can bring inside fails as without correcting. A
    // "$data" limit that designates nothing is skipped.
    void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                  const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const override;

    // A null value becomes the zero of the schema's type.
    void get_default(const JsonSchema& node, Value& target, SerializationFlags flags,
                     SchemaRecursionCheck& check) override;
    bool operator==(const JsonSchemaInteger& other) const;
    bool operator!=(const JsonSchemaInteger& other) const { return !(*this == other); }

    std::optional<DollarDouble> minimum;
    std::optional<DollarDouble> maximum;
    std::optional<DollarDouble> multipleOf;
    std::optional<ExclusiveLimit> exclusiveMinimum;
    std::optional<ExclusiveLimit> exclusiveMaximum;

    // Serialisation
    void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check) const override;

    // Random values (src/schema/schema_random.cpp): a null value, or one
    // beyond "minimum" or "maximum", becomes a random double between them.
    void get_random(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path, const Value& root,
                    const JsonSchema& node, Value& target, SchemaRecursionCheck& check) override;
    // The value as `type`: an Int clamped to the 32-bit range and truncated,
    // an Int64 truncated, anything else by the host's conversion.
    static void force_conversion(Value& value, ValueType type);
};

}  // namespace VexoSrv
