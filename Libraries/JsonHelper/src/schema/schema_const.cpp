#include "json/schema_const.h"

#include "helper/base64.h"
#include "json/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "json_equality.h"

namespace VexoSrv {

bool JsonSchemaConst::isA(const rapidjson::Value& schema, TypeCheck& check)
{
    if (!schema.IsObject())
        return false;
    auto member = schema.FindMember("const");
    // "const" decides only a node that neither "type" nor keywords of a type
    // decided; beside them it is a family of its own that every value meets.
    if (member == schema.MemberEnd() || check.decided)
        return false;
    Value scratch;
    detail::read_value(member->value, scratch, detail::compared_value_settings);  // a failure is reported by parse
    check.take_type_name(scratch.type(), SchemaType::Const);
    return false;
}

void JsonSchemaConst::parse(const std::string&, const std::string& path, rapidjson::Value& schema,
                            std::vector<std::string>& handled, SerializationFlags)
{
    if (!schema.IsObject())
        throw syntax_exception(path, "Invalid type");
    auto member = schema.FindMember("const");
    if (member == schema.MemberEnd())
        return;
    handled.emplace_back("const");
    const ResultPair result = detail::read_value(member->value, value, detail::compared_value_settings);
    if (!result.success())
        throw syntax_exception(path, result.value());
}

void JsonSchemaNot::parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
                          std::vector<std::string>& handled, SerializationFlags flags)
{
    if (!schema.IsObject())
        return;
    if (rapidjson::Value* value = detail::take_keyword(schema, "not", handled))
        this->schema = JsonSchema::new_instance_throws(source, path + "not", *value, flags);
}

void JsonSchemaMediaType::parse(const std::string&, const std::string& path, rapidjson::Value& schema,
                                std::vector<std::string>& handled, SerializationFlags)
{
    if (!schema.IsObject())
        return;
    for (auto* keyword : {&contentMediaType, &contentEncoding}) {
        const char* name = keyword == &contentMediaType ? "contentMediaType" : "contentEncoding";
        if (const rapidjson::Value* value = detail::take_keyword(schema, name, handled)) {
            if (!value->IsString())
                throw syntax_exception(path, name);
            *keyword = std::string(value->GetString(), value->GetStringLength());
        }
    }
}

void JsonSchemaConst::validate(const JsonSchema&, const std::string& path, Value& value, JsonSchemaConstPtr,
                               const Value&, ValidationMode, SchemaRecursionCheck&) const
{
    // At the top of the value a number meets a constant of another number
    // type with the same value, as it does where "const" alone decides the
    // node's type (the type step has made 1.0 an integer by then) and
    // whichever of this family and the type step comes first. Inside arrays
    // and objects the types still differ.
    if (!detail::same_json(value, this->value) && !detail::same_number(value, this->value))
        throw invalid_range_exception(path, this->value, value);
}

void JsonSchemaNot::validate(const JsonSchema&, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                             const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const
{
    if (!schema)
        return;
    Value trial = value;
    try {
        schema->validate_throws_child(trial, nullptr, owner, root, mode & ~ValidationMode::Correct, path, check);
    } catch (const general_exception& e) {
        if (!detail::is_mismatch(e))
            throw;
        return;
    }
    throw general_exception(path, ErrorValue::EXCLUDED, "");
}

void JsonSchemaMediaType::validate(const JsonSchema&, const std::string& path, Value& value, JsonSchemaConstPtr,
                                   const Value&, ValidationMode, SchemaRecursionCheck&) const
{
    // Like "pattern" and the formats, the content keywords describe texts only.
    if (value.type() != ValueType::String)
        return;
    std::string text = value.get_string();
    if (contentEncoding == std::string("base64")) {
        if (!is_base64(value.c_str()))
            throw invalid_type_exception(path, std::string("base64 text"), value.type());
        const std::vector<uint8_t> bytes = Base64::decode(text);
        if (!bytes.empty())
            text.assign(bytes.begin(), bytes.end());
    }
    if (contentMediaType == std::string("application/json")) {
        Value scratch;
        const ResultPair decoded = json_decode(text, scratch, "");
        if (!decoded.success())
            throw syntax_exception(path, decoded.value());
    }
}

}  // namespace VexoSrv
