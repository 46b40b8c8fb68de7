/*
 * Recognises object schemas and reads their keywords into the members that validation works from.
 * The claim settles whether values are a Map, with open member names, or a Struct. Parsing builds
 * a schema for each nested one, compiles the pattern expressions in advance and throws
 * syntax_exception for keywords of the wrong shape.
 */
#include "json/schema_object.h"

#include "json/exceptions.h"
#include "json/schema_validator.h"
#include "schema_pattern.h"

namespace VexoSrv {

AdditionalPropertiesType::AdditionalPropertiesType(bool value) : allowed(value)
{
    // With `true`, a schema read from "{}" is stored, so code that looks for a schema treats it
    // like a written empty one. With `false` there is none, and validation refuses the member by
    // `allowed`.
    if (value)
        schema = JsonSchema::from_string_throws("", "{}", SerializationFlags::None, "").first;
}

bool JsonSchemaObject::isA(const rapidjson::Value& schema, TypeCheck& check)
{
    if (!schema.IsObject())
        return false;
    // The first keyword found decides, so a schema with "patternProperties" is a Map even when
    // "additionalProperties" is false.
    auto patterns = schema.FindMember("patternProperties");
    if (patterns != schema.MemberEnd() && patterns->value.IsObject()) {
        check.claim(ValueType::Map, SchemaType::Object, false);
        return true;
    }
    auto additional = schema.FindMember("additionalProperties");
    if (additional != schema.MemberEnd()) {
        // Only a literal false closes the set of names; true or a schema leaves it open and gives
        // a Map.
        const bool closed = additional->value.IsBool() && !additional->value.GetBool();
        check.claim(closed ? ValueType::Struct : ValueType::Map, SchemaType::Object, false);
        return true;
    }
    if (detail::has_any(schema,
                        {"required", "dependencies", "minProperties", "maxProperties", "properties", "propertyNames"})) {
        check.claim(ValueType::Struct, SchemaType::Object, true);
        return true;
    }
    // Without any of these keywords, a value type already set to Map or Struct still makes this an
    // object schema.
    return check.value_type == ValueType::Map || check.value_type == ValueType::Struct;
}

void JsonSchemaObject::parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
                             std::vector<std::string>& handled, SerializationFlags flags)
{
    if (!schema.IsObject())
        return;
    auto find = [&](const char* keyword) { return detail::take_keyword(schema, keyword, handled); };
    if (rapidjson::Value* value = find("propertyNames"))
        property_names =
            JsonSchema::new_instance_throws(source, detail::child_path(path, "propertyNames"), *value, flags);
    if (rapidjson::Value* value = find("additionalProperties")) {
        if (value->IsBool())
            additional_properties = AdditionalPropertiesType(value->GetBool());
        else if (value->IsObject())
            additional_properties = AdditionalPropertiesType(JsonSchema::new_instance_throws(
                source, detail::child_path(path, "additionalProperties"), *value, flags));
        else
            throw syntax_exception(path, "additionalProperties");
    }
    if (rapidjson::Value* value = find("properties"))
        JsonSchema::parse_nodes(source, detail::child_path(path, "properties"), *value, properties, flags);
    if (rapidjson::Value* value = find("patternProperties")) {
        if (!value->IsObject())
            throw syntax_exception(path, "patternProperties");
        JsonSchema::parse_nodes(source, detail::child_path(path, "patternProperties"), *value, pattern_properties,
                                flags);
        // The compiled patterns are rebuilt from the keys of `pattern_properties`, and
        // pattern_property looks them up by the same text, so the two must change together.
        compiled_patterns.clear();
        for (const auto& entry : pattern_properties) {
            auto compiled = std::make_shared<const detail::SchemaPattern>(entry.first);
            // An expression that cannot be matched as ECMAScript does is refused here, while the
            // schema is read, and not at the first value.
            if (const std::string reason = compiled->inexpressible_reason(); !reason.empty())
                throw syntax_exception(path, "patternProperties: " + reason);
            compiled_patterns.emplace(entry.first, std::move(compiled));
        }
    }
    if (rapidjson::Value* value = find("required")) {
        if (!value->IsArray())
            throw syntax_exception(path, "required");
        // An empty array still leaves a list behind, so "required": [] differs from an absent
        // keyword in comparisons, though it demands nothing.
        required.emplace();
        for (const auto& element : value->GetArray()) {
            if (!element.IsString())
                throw syntax_exception(path, "required");
            required->emplace_back(element.GetString());
        }
    }
    if (rapidjson::Value* value = find("dependencies"))
        parse_dependencies(source, path, *value, flags);
    if (rapidjson::Value* value = find("minProperties"))
        min_properties = detail::parse_count(*value, path, "minProperties");
    if (rapidjson::Value* value = find("maxProperties"))
        max_properties = detail::parse_count(*value, path, "maxProperties");
}

void JsonSchemaObject::parse_dependencies(const std::string& source, const std::string& path,
                                          rapidjson::Value& value, SerializationFlags flags)
{
    if (!value.IsObject())
        throw syntax_exception(path, "dependencies is not an object");
    // Entries are replaced, not merged with those of an earlier parse.
    dependencies.clear();
    for (auto& member : value.GetObject()) {
        DependencyType dependency;
        // The three shapes become three kinds: a schema or boolean gives 2, a list of names 1 and
        // a single name 0. So {"a": ["b", "c"]} is kind 1 and demands b and c whenever a is
        // present, while {"a": "b"} is kind 0 and is checked like a list of one.
        if (member.value.IsObject() || member.value.IsBool()) {
            dependency.kind = 2;
            dependency.schema = JsonSchema::new_instance_throws(source, path, member.value, flags);
        } else if (member.value.IsArray()) {
            dependency.kind = 1;
            for (const auto& element : member.value.GetArray()) {
                if (!element.IsString())
                    throw syntax_exception(path, "dependencies");
                dependency.properties.emplace_back(element.GetString());
            }
        } else if (member.value.IsString()) {
            dependency.kind = 0;
            dependency.property = member.value.GetString();
        } else {
            throw syntax_exception(path, "dependencies");
        }
        // The name is taken with its length, so a null character inside does not cut it short. If
        // a name occurs twice, the later entry wins.
        dependencies[std::string(member.name.GetString(), member.name.GetStringLength())] = std::move(dependency);
    }
}

bool JsonSchemaObject::operator==(const JsonSchemaObject& other) const
{
    // `compiled_patterns` is left out because it follows from the keys of `pattern_properties`.
    return min_properties == other.min_properties && max_properties == other.max_properties &&
           additional_properties == other.additional_properties && pattern_properties == other.pattern_properties &&
           required == other.required && dependencies == other.dependencies && properties == other.properties &&
           property_names == other.property_names;
}

}  // namespace VexoSrv
