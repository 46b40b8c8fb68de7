#include "json/schema_const.h"

#include "json/exceptions.h"
#include "json/schema_validator.h"

namespace VexoSrv {

bool JsonSchemaConst::isA(const rapidjson::Value& schema, TypeCheck& check)
{
    if (!schema.IsObject())
        return false;
    auto member = schema.FindMember("const");
    if (member == schema.MemberEnd())
        return false;
    Value scratch;
    detail::read_value(member->value, scratch, detail::schema_value_settings);  // a failure is reported by parse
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
    const ResultPair result = detail::read_value(member->value, value, detail::schema_value_settings);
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

}  // namespace VexoSrv
