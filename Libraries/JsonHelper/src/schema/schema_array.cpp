/*
 * Recognises array schemas and reads their keywords from JSON into the fields that validation
 * works from. The type check accepts a schema whose type is already an array, or claims that type
 * when an array keyword is present. Parsing then stores the limits and builds the nested schemas,
 * keeping for "items" and "contains" either one schema or a list ordered by position. Names of
 * keywords dealt with are added to the handled list, and an invalid count or flag ends the parse
 * with an exception.
 */
#include "json/schema_array.h"

#include "json/exceptions.h"
#include "json/schema_validator.h"

namespace VexoSrv {

bool JsonSchemaArray::isA(const rapidjson::Value& schema, TypeCheck& check)
{
    if (!schema.IsObject())
        return false;
    if (detail::has_any(schema, {"items", "additionalItems", "minItems", "maxItems", "uniqueItems", "contains"})) {
        check.claim(ValueType::Vector, SchemaType::Array, false);
    }
    // claim leaves a type that is already decided alone, so a string schema that also has
    // "minItems" yields false here, while a schema already typed as array needs no keyword at all.
    return check.value_type == ValueType::Vector;
}

void JsonSchemaArray::parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
                            std::vector<std::string>& handled, SerializationFlags flags)
{
    if (!schema.IsObject())
        return;
    auto find = [&](const char* keyword) { return detail::take_keyword(schema, keyword, handled); };
    if (rapidjson::Value* value = find("contains"))
        parse_items(contains, source, path, *value, flags);

    rapidjson::Value* additional = find("additionalItems");
    // With "additionalItems" but no "items", both forms of items stay empty, and validation then
    // applies neither keyword to the elements.
    if (schema.HasMember("items") || !additional) {
        handled.emplace_back("items");
        auto member = schema.FindMember("items");
        // Without both keywords every element gets the schema that accepts everything.
        rapidjson::Value everything(rapidjson::kObjectType);
        parse_items(items, source, path, member != schema.MemberEnd() ? member->value : everything, flags);
    }
    if (additional) {
        if (additional->IsBool()) {
            additional_items.emplace();
            additional_items->allowed = additional->GetBool();
        } else if (additional->IsObject()) {
            additional_items.emplace(JsonSchema::new_instance_throws(source, path, *additional, flags));
        }
    }
    if (rapidjson::Value* value = find("minItems"))
        min_items = detail::parse_count(*value, path, "Invalid minItems");
    if (rapidjson::Value* value = find("maxItems"))
        max_items = detail::parse_count(*value, path, "Invalid maxItems");
    if (rapidjson::Value* value = find("uniqueItems")) {
        if (!value->IsBool())
            throw syntax_exception(path, "Invalid uniqueItems");
        unique_items = value->GetBool();
    }
}

void JsonSchemaArray::parse_items(array_items_type& target, const std::string& source, const std::string& path,
                                  rapidjson::Value& value, SerializationFlags flags)
{
    if (!value.IsArray()) {
        target.schema = JsonSchema::new_instance_throws(source, path, value, flags);
        return;
    }
    // Only the list form extends the path: for path "a", the second schema gets "a/items/1".
    const std::string prefix = detail::child_path(path, "items/");
    std::vector<JsonSchemaPtr> list;
    list.reserve(value.Size());
    for (rapidjson::SizeType k = 0; k < value.Size(); ++k)
        list.push_back(JsonSchema::new_instance_throws(source, prefix + std::to_string(k), value[k], flags));
    // Stored only once every entry has been built, so an exception on the way leaves the target's
    // list as it was.
    target.list = std::move(list);
}

bool JsonSchemaArray::operator==(const JsonSchemaArray& other) const
{
    return min_items == other.min_items && max_items == other.max_items && unique_items == other.unique_items &&
           additional_items == other.additional_items && items == other.items && contains == other.contains;
}

}  // namespace VexoSrv
