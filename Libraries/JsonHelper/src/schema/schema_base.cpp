/*
 * Settles which type a schema stands for, and implements the boolean and the if/then/else schemas
 * together with helpers shared by the schema parsers. While a schema is read, TypeCheck collects
 * evidence from its keywords and its type name, and its flags decide which of the two may overrule
 * the other. The two schema kinds first parse their JSON into fields and later validate values
 * against them, reporting a failure by exception. The helpers translate type names, read counts,
 * look up keywords and build paths.
 */
#include "json/schema_base.h"

#include <cmath>

#include "json/exceptions.h"
#include "json/schema_validator.h"

namespace VexoSrv {

// Applies the name given by "type". It takes effect only while nothing is decided or the decision
// was inferred, and afterwards marks the decision as final, so a second name changes nothing. An
// inferred array schema that names "object" becomes a Struct of the object family. Within the same
// family, the value type found earlier is kept unless its claim allowed replacement.
void TypeCheck::take_type_name(ValueType type, SchemaType family)
{
    if (!decided || inferred) {
        // A type of another family than the keywords chose replaces their
        // choice whole: the keywords then only apply to values of their own type.
        if (value_type_from_type || schema_type == SchemaType::Base || (decided && schema_type != family))
            value_type = type;
        // Has to follow the test above, which compares the new family with the old one.
        schema_type = family;
    }
    decided = true;
    inferred = false;
}

// The first claim wins: once a type is decided, later claims change neither the type nor the
// family. type_name_replaces is kept for take_type_name, where it lets a type name of the same
// family still replace the value type.
void TypeCheck::claim(ValueType type, SchemaType family, bool type_name_replaces)
{
    if (!decided) {
        value_type = type;
        schema_type = family;
        value_type_from_type = type_name_replaces;
    }
    decided = true;
}

void JsonSchemaBoolean::parse(const std::string&, const std::string& path, rapidjson::Value& schema,
                              std::vector<std::string>&, SerializationFlags)
{
    if (!schema.IsBool())
        throw general_exception(path, ErrorValue::SYNTAX, "");
    value = schema.GetBool();
}

void JsonSchemaConditional::parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
                                  std::vector<std::string>& handled, SerializationFlags flags)
{
    if (!schema.IsObject())
        return;
    // "if" is noted as handled even when it is absent, unlike the other two. "then" and "else" are
    // also read without an "if", but validate returns before using them.
    handled.emplace_back("if");
    auto member = schema.FindMember("if");
    if (member != schema.MemberEnd())
        if_schema = JsonSchema::new_instance_throws(source, path + "if", member->value, flags);
    member = schema.FindMember("then");
    if (member != schema.MemberEnd()) {
        handled.emplace_back("then");
        then_schema = JsonSchema::new_instance_throws(source, path + "then", member->value, flags);
    }
    member = schema.FindMember("else");
    if (member != schema.MemberEnd()) {
        handled.emplace_back("else");
        else_schema = JsonSchema::new_instance_throws(source, path + "else", member->value, flags);
    }
}

void JsonSchemaBoolean::validate(const JsonSchema&, const std::string& path, Value&, JsonSchemaConstPtr,
                                 const Value&, ValidationMode, SchemaRecursionCheck&) const
{
    // The value itself is never looked at: true accepts everything and false rejects everything.
    if (!value)
        throw invalid_range_exception(path, true);
}

void JsonSchemaConditional::validate(const JsonSchema&, const std::string& path, Value& value,
                                     JsonSchemaConstPtr owner, const Value& root, ValidationMode mode,
                                     SchemaRecursionCheck& check) const
{
    // A lone "if" decides nothing, but is still tried: a reference in it that
    // repeats or resolves nowhere ends the validation as anywhere else.
    if (!if_schema)
        return;
    bool passed = true;
    // The condition is tried on a copy and without corrections, so testing it cannot change the
    // value. The chosen branch below works on the real value in the caller's mode.
    Value trial = value;
    try {
        if_schema->validate_throws_child(trial, nullptr, owner, root, mode & ~ValidationMode::Correct, path, check);
    } catch (const general_exception& e) {
        // Only a mismatch selects "else"; other errors are passed on and not taken for a failed
        // condition.
        if (!detail::is_mismatch(e))
            throw;
        passed = false;
    }
    // A missing branch accepts the value: if the condition holds and there is no "then", nothing
    // more is checked.
    if (const JsonSchemaPtr& branch = passed ? then_schema : else_schema)
        branch->validate_throws_child(value, nullptr, owner, root, mode, path, check);
}

bool JsonSchemaConditional::operator==(const JsonSchemaConditional& other) const
{
    return detail::same_schema(if_schema, other.if_schema) && detail::same_schema(then_schema, other.then_schema) &&
           detail::same_schema(else_schema, other.else_schema);
}

namespace detail {

// "integer" and "number" share one family and differ only in the value type; "null" and "boolean"
// have no family of their own and get Base. An unknown name throws.
std::pair<ValueType, SchemaType> from_schema_type(const std::string& name)
{
    static const struct {
        const char* name;
        ValueType value_type;
        SchemaType family;
    } names[] = {
        {"string", ValueType::String, SchemaType::String}, {"null", ValueType::Null, SchemaType::Base},
        {"boolean", ValueType::Bool, SchemaType::Base},     {"array", ValueType::Vector, SchemaType::Array},
        {"object", ValueType::Struct, SchemaType::Object},  {"integer", ValueType::Int, SchemaType::Integer},
        {"number", ValueType::Double, SchemaType::Integer},
    };
    for (const auto& entry : names)
        if (name == entry.name)
            return {entry.value_type, entry.family};
    throw syntax_exception("type", name);
}

// Several value types share a name, so the way back through from_schema_type is not exact: Int64
// gives "string", which reads back as String.
const char* to_schema_type_string(ValueType type)
{
    switch (type) {
    case ValueType::Null: return "null";
    case ValueType::Bool: return "boolean";
    case ValueType::Int: return "integer";
    case ValueType::Double: return "number";
    case ValueType::String:
    case ValueType::Binary:
    case ValueType::Int64:
    case ValueType::DateTime:
    case ValueType::TimeSpan: return "string";
    case ValueType::Vector: return "array";
    default: return "object";
    }
}

bool same_schema(const JsonSchemaPtr& a, const JsonSchemaPtr& b)
{
    // Two missing schemas are equal, and one missing schema differs from any present one. This
    // test must come first, as the comparison below dereferences both pointers. Identical pointers
    // spare the comparison by content.
    if (!a || !b)
        return !a && !b;
    return a == b || *a == *b;
}

uint32_t parse_count(const rapidjson::Value& value, const std::string& path, const std::string& detail)
{
    if (value.IsUint())
        return value.GetUint();
    // 2.0 counts as 2; the public test suite writes counts so.
    if (value.IsDouble()) {
        const double number = value.GetDouble();
        // The range is tested before the cast because converting a double outside the target's
        // range is undefined. Negative numbers, fractions such as 2.5 and anything above the
        // 32-bit maximum end in the exception.
        if (number >= 0 && number <= 4294967295.0 && std::floor(number) == number)
            return static_cast<uint32_t>(number);
    }
    throw syntax_exception(path, detail);
}

// The schema must be a JSON object, since HasMember requires one; callers test that first.
bool has_any(const rapidjson::Value& schema, std::initializer_list<const char*> keywords)
{
    for (const char* keyword : keywords)
        if (schema.HasMember(keyword))
            return true;
    return false;
}

// Despite the name, the member stays in the schema. The returned pointer refers into it and holds
// only while no members are added or removed. Absent keywords give null and are not noted as
// handled.
rapidjson::Value* take_keyword(rapidjson::Value& schema, const char* keyword, std::vector<std::string>& handled)
{
    auto member = schema.FindMember(keyword);
    if (member == schema.MemberEnd())
        return nullptr;
    handled.emplace_back(keyword);
    return &member->value;
}

std::string child_path(const std::string& path, const std::string& keyword)
{
    // Adds a slash only where one is needed: "a" and "a/" both give "a/items", and an empty path
    // gives "items".
    if (path.empty() || path.back() == '/')
        return path + keyword;
    return path + "/" + keyword;
}

}  // namespace detail
}  // namespace VexoSrv
