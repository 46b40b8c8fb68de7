/*
 * Reads the text keywords of a schema: pattern, format, lengths and format bounds. isA decides
 * from the keywords present whether a node belongs to this family and which value type it claims.
 * parse then stores each keyword and refuses a keyword of the wrong type, an inexpressible pattern
 * or an unreadable time bound with a syntax error, so these surface with the schema and not with
 * the first value checked.
 */
#include "json/schema_string.h"

#include "helper/iso8601.h"
#include "json/exceptions.h"
#include "schema_date_time.h"
#include "schema_formats.h"
#include "schema_pattern.h"

namespace VexoSrv {

namespace {

std::string text_keyword(const rapidjson::Value& value, const std::string& path, const char* keyword)
{
    if (!value.IsString())
        throw syntax_exception(path, keyword);
    // Taken with its length, so a text with an embedded null character is kept whole.
    return std::string(value.GetString(), value.GetStringLength());
}

// A bound of the time formats must convert as the checks and the random draws
// convert it; any other format keeps its bounds unread.
void check_time_bound(const std::string& path, const std::optional<std::string>& format,
                      const std::optional<std::string>& bound, const char* keyword)
{
    if (!format || !bound)
        return;
    int64_t ns = 0;
    if ((*format == detail::format_name::date_time && !detail::read_date_time_ns(*bound)) ||
        (*format == detail::format_name::timespan && !try_duration_iso_to_ns(*bound, ns)))
        throw syntax_exception(path, keyword);
}

}  // namespace

bool JsonSchemaString::isA(const rapidjson::Value& schema, TypeCheck& check)
{
    if (!schema.IsObject())
        return false;
    // Without any of these keywords the node belongs here only if check already says String;
    // {"minLength": 1} is enough by itself and claims String.
    if (!detail::has_any(schema, {"formatMinimum", "formatMaximum", "format", "minLength", "maxLength", "pattern"}))
        return check.value_type == ValueType::String;
    auto format = schema.FindMember("format");
    // A "format" that is no text is refused by parse; here it counts as absent.
    const bool text_format = format != schema.MemberEnd() && format->value.IsString();
    const ValueType type = text_format ? detail::format_value_type(format->value.GetString()) : ValueType::String;
    check.claim(type, SchemaType::String, false);
    return true;
}

bool JsonSchemaString::is_string_type(ValueType type)
{
    return type == ValueType::String || type == ValueType::Binary || type == ValueType::Int64 ||
           type == ValueType::DateTime || type == ValueType::TimeSpan;
}

void JsonSchemaString::parse(const std::string&, const std::string& path, rapidjson::Value& schema,
                             std::vector<std::string>& handled, SerializationFlags)
{
    if (!schema.IsObject())
        return;
    auto find = [&](const char* keyword) { return detail::take_keyword(schema, keyword, handled); };
    if (const rapidjson::Value* value = find("pattern")) {
        pattern = text_keyword(*value, path, "pattern");
        compiled_pattern = std::make_shared<const detail::SchemaPattern>(*pattern);
        if (const std::string reason = compiled_pattern->inexpressible_reason(); !reason.empty())
            throw syntax_exception(path, "pattern: " + reason);
    }
    if (const rapidjson::Value* value = find("format"))
        format = text_keyword(*value, path, "format");
    if (const rapidjson::Value* value = find("minLength"))
        minLength = detail::parse_count(*value, path, "minLength");
    if (const rapidjson::Value* value = find("maxLength"))
        maxLength = detail::parse_count(*value, path, "maxLength");
    if (const rapidjson::Value* value = find("formatMinimum"))
        formatMinimum = text_keyword(*value, path, "formatMinimum");
    if (const rapidjson::Value* value = find("formatMaximum"))
        formatMaximum = text_keyword(*value, path, "formatMaximum");
    // Comes after all keywords are read, because how a bound is read depends on the format,
    // whichever of them stands first in the JSON.
    check_time_bound(path, format, formatMinimum, "formatMinimum");
    check_time_bound(path, format, formatMaximum, "formatMaximum");
}

// compiled_pattern is left out: it derives from pattern, and comparing the pointers would make two
// parses of the same text unequal. Bounds compare as text, so "PT60S" and "PT1M" differ.
bool JsonSchemaString::operator==(const JsonSchemaString& other) const
{
    return minLength == other.minLength && maxLength == other.maxLength && format == other.format &&
           pattern == other.pattern && formatMinimum == other.formatMinimum && formatMaximum == other.formatMaximum;
}

}  // namespace VexoSrv
