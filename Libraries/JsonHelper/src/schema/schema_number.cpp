#include "json/schema_number.h"

#include "helper/algorithm/number.h"
#include "json/exceptions.h"

namespace VexoSrv {

std::optional<DollarData> DollarData::parse(const rapidjson::Value& value)
{
    if (!value.IsObject())
        return std::nullopt;
    auto data = value.FindMember("$data");
    if (data == value.MemberEnd() || !data->value.IsString())
        return std::nullopt;
    return DollarData{data->value.GetString()};
}

bool compare_optional(const std::optional<DollarDouble>& a, const std::optional<DollarDouble>& b)
{
    if (!a || !b)
        return !a && !b;
    return Algorithm::compare_double(a->value, b->value) && a->reference == b->reference;
}

namespace {

DollarDouble parse_limit(const rapidjson::Value& value, const std::string& path, const char* keyword)
{
    if (auto reference = DollarData::parse(value))
        return DollarDouble{0.0, std::move(reference)};
    if (!value.IsNumber())
        throw syntax_exception(path, std::string("Invalid ") + keyword);
    return DollarDouble{value.GetDouble(), std::nullopt};
}

ExclusiveLimit parse_exclusive(const rapidjson::Value& value, const std::string& path, const char* keyword)
{
    if (value.IsBool())
        return ExclusiveLimit{0.0, value.GetBool()};
    if (!value.IsNumber())
        throw syntax_exception(path, std::string("Invalid ") + keyword);
    return ExclusiveLimit{value.GetDouble(), std::nullopt};
}

bool same_exclusive(const std::optional<ExclusiveLimit>& a, const std::optional<ExclusiveLimit>& b)
{
    if (!a || !b)
        return !a && !b;
    return Algorithm::compare_double(a->value, b->value) && a->flag == b->flag;
}

}  // namespace

bool JsonSchemaInteger::isA(const rapidjson::Value& schema, TypeCheck& check)
{
    if (!schema.IsObject())
        return false;
    if (detail::has_any(schema, {"multipleOf", "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum"})) {
        check.claim(ValueType::Double, SchemaType::Integer);
        // A later "type" name also sets the value type.
        check.value_type_from_type = true;
    }
    return check.value_type == ValueType::Int || check.value_type == ValueType::Double;
}

void JsonSchemaInteger::parse(const std::string&, const std::string& path, rapidjson::Value& schema,
                              std::vector<std::string>& handled, SerializationFlags)
{
    if (!schema.IsObject())
        return;
    auto find = [&](const char* keyword) { return detail::take_keyword(schema, keyword, handled); };
    if (const rapidjson::Value* value = find("multipleOf"))
        multipleOf = parse_limit(*value, path, "multipleOf");
    if (const rapidjson::Value* value = find("minimum"))
        minimum = parse_limit(*value, path, "minimum");
    if (const rapidjson::Value* value = find("maximum"))
        maximum = parse_limit(*value, path, "maximum");
    if (const rapidjson::Value* value = find("exclusiveMinimum"))
        exclusiveMinimum = parse_exclusive(*value, path, "exclusiveMinimum");
    if (const rapidjson::Value* value = find("exclusiveMaximum"))
        exclusiveMaximum = parse_exclusive(*value, path, "exclusiveMaximum");
}

bool JsonSchemaInteger::operator==(const JsonSchemaInteger& other) const
{
    return compare_optional(minimum, other.minimum) && compare_optional(maximum, other.maximum) &&
           compare_optional(multipleOf, other.multipleOf) && same_exclusive(exclusiveMaximum, other.exclusiveMaximum) &&
           same_exclusive(exclusiveMinimum, other.exclusiveMinimum);
}

}  // namespace VexoSrv
