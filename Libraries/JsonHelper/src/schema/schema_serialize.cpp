// Writing a parsed schema back as a JSON-schema document held in a Value, and
// listing the definitions a schema uses.
//
// Choices made where the rules alone would go wrong or leave it open:
//   * A member written twice keeps its first value (the host's insert), so a
//     family's "type" stays in front of the kept "type" attribute.
//   * A "oneOf" is uniform only when no member after a typed one has an
//     "enum"; "enum" is never a kept attribute, so the members' enum values
//     are what is looked at. "type" attributes compare as values, so two
//     different type lists never count as the same type.

#include <functional>
#include <optional>

#include <boost/thread/lock_guard.hpp>

#include "converters/command_json_converter.h"
#include "helper/algorithm/string.h"
#include "helper/hash_helper.h"
#include "helper/http_helper.h"
#include "json/json_helper.h"
#include "json/schema_storage.h"
#include "json/schema_validator.h"

namespace VexoSrv {

namespace {

const char* const server_source = "vexo:server";
const char* const local_definitions = "#/definitions/";

// Definitions are always written with their body, and with their own definitions.
SerializationFlags definition_flags(SerializationFlags flags)
{
    return (flags & ~SerializationFlags::ExpandRefs) | SerializationFlags::WithDefinitions |
           SerializationFlags::DefinitionBody;
}

// The member `name` of `target`, created as an empty value of `type` when absent.
Value& member_of_type(Value& target, const char* name, ValueType type)
{
    Value& member = target.insert(name, Value(type));
    member.set_type(type);
    return member;
}

// A new struct appended to target["allOf"].
Value& new_all_of_member(Value& target)
{
    return member_of_type(target, "allOf", ValueType::Vector).push_back(Value(ValueType::Struct));
}

// The reference a node is written as: the name to resolve and the text to write.
struct Reference {
    std::string name;
    std::string text;
};

std::optional<Reference> reference_to_write(const JsonSchema& node, SerializationFlags flags)
{
    if (!has_flag(flags, SerializationFlags::DefinitionBody) && node.ref.empty() &&
        node.ref_can_be_preserved()) {
        // A definition met inside a document stands for itself.
        std::string text = node.full_dependency_name;
        Algorithm::remove_start(text, node.source);
        return Reference{node.name, text};
    }
    if (!node.ref.empty())
        return Reference{node.ref, node.ref_text};
    return std::nullopt;
}

// Writes the node's reference; false when it has none to write, and the rest
// of the node is due.
bool write_reference(const JsonSchema& node, Value& target, SerializationFlags flags, SchemaRecursionCheck& check)
{
    const std::optional<Reference> reference = reference_to_write(node, flags);
    if (!reference)
        return false;
    const JsonSchemaConstPtr found = node.resolve_ref(node.source, reference->name, nullptr);
    SchemaRecursionCheck::Visitor visitor(check);
    if (found)
        visitor.visit(found->recursion_key(), found);
    const bool repeated = visitor.repeated;
    if (repeated && has_flag(flags, SerializationFlags::SkipRecursiveRefs))
        return true;
    const bool local = Algorithm::starts_with(reference->name, server_source) ||
                       Algorithm::starts_with(reference->name, '#');
    if (found && !repeated && local && has_flag(flags, SerializationFlags::EmbedDefinitions)) {
        std::string key = reference->name;
        Algorithm::remove_start(key, server_source);
        Algorithm::remove_start(key, local_definitions);
        Value& definitions = member_of_type(new_all_of_member(target), "definitions", ValueType::Struct);
        found->to_value(definitions.insert(key, Value()), flags, check);
    }
    const bool expand = has_flag(flags, SerializationFlags::ExpandRefs);
    if (expand && found) {
        Value& all_of = member_of_type(target, "allOf", ValueType::Vector);
        if (!repeated)
            found->to_value(all_of.push_back(Value()), flags, check);
    }
    const Value* all_of = target.find("allOf");
    Value& destination = all_of && all_of->type() == ValueType::Vector ? new_all_of_member(target) : target;
    std::string text = reference->text;
    if (Algorithm::starts_with(text, local_definitions)) {
        if (has_flag(flags, SerializationFlags::ServerRefs))
            text = std::string(server_source) + local_definitions + reference->name;
        else if (has_flag(flags, SerializationFlags::AbsoluteRefs))
            text = node.source + text;
    }
    destination.insert(expand && !repeated ? "id" : "$ref", Value(text));
    return true;
}

void write_definitions(const JsonSchema& node, Value& target, SerializationFlags flags, SchemaRecursionCheck& check)
{
    for (const std::string& key : node.definition_keys) {
        const JsonSchemaConstPtr definition = node.resolve_ref(node.source, Http::url_encode(key), nullptr);
        if (!definition)
            continue;
        Value& definitions = member_of_type(target, "definitions", ValueType::Struct);
        definition->to_value(definitions.insert(definition->name, Value()), definition_flags(flags), check);
    }
}

// Members after a typed member must carry the same "type" and no "enum".
bool is_uniform(const std::vector<JsonSchemaPtr>& members)
{
    const Value* last_type = nullptr;
    for (const auto& member : members) {
        const Value* type = member->get_field_internal("type");
        if (last_type && (member->enum_values || !type || *type != *last_type))
            return false;
        if (type)
            last_type = type;
    }
    return true;
}

void write_combinators(const JsonSchema& node, Value& target, SerializationFlags flags,
                       SchemaRecursionCheck& check)
{
    for (const auto& [keyword, members] : node.combinators) {
        const bool merged =
            (keyword == "allOf" &&
             has_flag(flags, SerializationFlags::ExpandRefs | SerializationFlags::SkipRecursiveRefs)) ||
            (keyword == "oneOf" && has_flag(flags, SerializationFlags::MergeUniformOneOf) && is_uniform(members));
        if (merged) {
            for (const auto& member : members)
                member->to_value(target, flags, check);
            continue;
        }
        Value list(ValueType::Vector);
        for (const auto& member : members)
            member->to_value(list.push_back(Value()), flags, check);
        target.insert(keyword, std::move(list));
    }
}

// The command in its response form, as a value.
Value option_method_value(const Command& command)
{
    JsonDocument document(nullptr, json_parse_stack_capacity);
    converters::JsonConverter<Command>::get().to_json(command, document, document.GetAllocator(),
                                                      JsonSettings::RequestForm);
    Value value;
    detail::read_value(document, value, 0);
    return value;
}

Value options_value(const JsonSchema& node)
{
    Value list(ValueType::Vector);
    for (const auto& [label, option] : node.options) {
        Value& entry = list.push_back(Value(ValueType::Struct));
        entry.insert("label", Value(label));
        entry.insert("value", option);
        auto order = node.option_order.find(label);
        if (order != node.option_order.end())
            entry.insert("propertyOrder", order->second);
    }
    return list;
}

// What every node writes beside its families: attributes, "default",
// "convert", "optionMethod", "enum", "options" and "writeValue".
void write_common_keywords(const JsonSchema& node, Value& target, SerializationFlags flags,
                           SchemaRecursionCheck& check)
{
    for (const auto& [name, attribute] : node.fields)
        if (!(name == "defaultConfigurable" && has_flag(flags, SerializationFlags::OmitDefaultConfigurable)))
            target.insert(name, attribute);
    if (node.default_value)
        target.insert("default", *node.default_value);
    if (!node.convert.empty())
        target.insert("convert", Value(node.convert));
    if (node.option_method)
        target.insert("optionMethod", option_method_value(*node.option_method));
    if (node.enum_values) {
        Value list(ValueType::Vector);
        for (const Value& entry : *node.enum_values)
            list.push_back(entry);
        target.insert("enum", std::move(list));
    }
    if (!node.options.empty())
        target.insert("options", options_value(node));
    if (node.write_value_schema)
        node.write_value_schema->to_value(target.insert("writeValue", Value()), flags, check);
}

// Calls `visit` with the target of a reference entered on `check`, unless the
// visit repeats one open 21 times or more or the target's source is left out.
// `visit` gets whether the name was new to `names`.
template <typename Visit>
void use_definition(const JsonSchemaConstPtr& target, const std::string& name, std::set<std::string>& names,
                    const std::vector<std::string>& sources, SchemaRecursionCheck& check, const Visit& visit)
{
    if (!target)
        return;
    SchemaRecursionCheck::Visitor visitor(check);
    visitor.visit(target->recursion_key(), target);
    if (visitor.repeated && check.counter >= 21)
        return;
    for (const std::string& excluded : sources)
        if (target->source == excluded)
            return;
    visit(names.insert(name).second);
}

}  // namespace

namespace detail {

void to_value(const JsonSchema& node, Value& target, SerializationFlags, SchemaRecursionCheck&)
{
    if (node.type_inferred)
        return;
    if (!node.types.empty()) {
        write_type(node, target, "");
        return;
    }
    const ValueType type = node.type(DepthOptions::Reference, nullptr);
    if (type == ValueType::Bool || type == ValueType::Null)
        target.insert("type", Value(to_schema_type_string(type)));
}

void write_type(const JsonSchema& node, Value& target, const char* name)
{
    if (node.type_inferred)
        return;
    if (node.types.empty()) {
        target.insert("type", Value(name));
        return;
    }
    Value list(ValueType::Vector);
    for (ValueType type : node.types)
        list.push_back(Value(to_schema_type_string(type)));
    target.insert("type", std::move(list));
}

}  // namespace detail

void JsonSchema::to_value(Value& target, SerializationFlags flags, SchemaRecursionCheck& check) const
{
    target.set_type(ValueType::Struct);
    if (has_flag(flags, SerializationFlags::ExpandRefs) && !ref_text.empty())
        target.insert("id", Value(source + local_definitions + Http::url_encode(name)));
    if (has_flag(flags, SerializationFlags::WithDefinitions))
        write_definitions(*this, target, flags, check);
    if (write_reference(*this, target, flags, check))
        return;
    write_combinators(*this, target, flags, check);
    if (!schema_uri.empty())
        target.insert("$schema", Value(schema_uri));
    target.set_type(ValueType::Struct);
    if (type_family)
        type_family->to_value(*this, target, flags, check);
    // The keyword families beside the primary one write their keywords, but
    // the "type" stays the one the primary family wrote, or none.
    const Value* written = target.find("type");
    const std::optional<Value> type_written = written ? std::optional<Value>(*written) : std::nullopt;
    for (const auto& family : families)
        family->to_value(*this, target, flags, check);
    if (type_written)
        target.insert("type", *type_written);
    else
        target.remove("type");
    write_common_keywords(*this, target, flags, check);
}

std::string JsonSchema::to_string(SerializationFlags flags) const
{
    SchemaRecursionCheck check;
    Value value;
    to_value(value, flags, check);
    std::string text;
    json_encode(value, text, JsonFormat::Compact);
    return text;
}

Value JsonSchema::sub_path_to_value(const std::string& path, PositionModeFlags position,
                                    SerializationFlags flags) const
{
    const JsonSchemaConstPtr found = follow_tavik_path(path, position);
    Value value(ValueType::Struct);
    if (found) {
        SchemaRecursionCheck check;
        found->to_value(value, flags, check);
    }
    const JsonSchemaConstPtr self = shared_from_this();
    // Below this node the part is reached through this node called as a function.
    Value call;
    if (found != self) {
        const JsonSchemaConstPtr write = resolve_write_value();
        if (write || resolve_is_function())
            call.insert("function", Value(true));
        if (write) {
            SchemaRecursionCheck check;
            write->to_value(call.insert("writeValue", Value()), flags, check);
        }
    }
    if (call.empty())
        return value;
    if (value.empty())
        return call;
    if (Value* all_of = value.find("allOf")) {
        all_of->push_back(std::move(call));
        return value;
    }
    Value both(ValueType::Struct);
    Value& list = both.insert("allOf", Value(ValueType::Vector));
    list.push_back(std::move(value));
    list.push_back(std::move(call));
    return both;
}

std::pair<bool, int32_t> JsonSchema::get_definitions(const std::string& source, const std::string& path,
                                                     Value& target, SerializationFlags flags)
{
    boost::lock_guard<boost::recursive_mutex> lock(JsonSchemaStorage::definitions_mutex());
    target.set_type(ValueType::Struct);
    const int32_t version = JsonSchemaStorage::version();
    SchemaDefinitions& registry = JsonSchemaStorage::definitions();
    auto document = registry.find(source);
    if (document == registry.end()) {
        const bool changed = !target.empty();
        target.clear();
        return {changed, version};
    }
    // Only the definitions directly below the path: no "/" after the first two characters.
    const std::string prefix = source + "#" + path + "/";
    std::vector<std::pair<std::string, SchemaValuePair*>> listed;
    for (auto& [key, entry] : document->second)
        if (key.find('/', 2) == std::string::npos) {
            std::string name = key;
            Algorithm::remove_start(name, prefix);
            listed.emplace_back(std::move(name), &entry);
        }
    Value& definitions = member_of_type(target, "definitions", ValueType::Map);
    definitions.set_type(ValueType::Map);
    bool changed = definitions.size() != listed.size();
    for (std::size_t i = 0; !changed && i < listed.size(); ++i)
        changed = definitions.entry_name(i) != listed[i].first;
    if (changed)
        definitions.clear();

    const SerializationFlags cached_flags =
        flags | SerializationFlags::WithDefinitions | SerializationFlags::DefinitionBody;
    for (auto& [name, entry] : listed) {
        auto cached = entry->cache.find(flags);
        if (cached == entry->cache.end()) {
            SchemaRecursionCheck check;
            Value serialised;
            entry->schema->to_value(serialised, cached_flags, check);
            cached = entry->cache.emplace(flags, std::move(serialised)).first;
        }
        if (!changed) {
            const Value* present = definitions.find(name);
            if (present && Hash::get_hash(*present) == Hash::get_hash(cached->second))
                continue;
        }
        changed = true;
        definitions.insert_or_update(name, cached->second);
    }
    return {changed, version};
}

void JsonSchema::used_definitions(std::set<std::string>& names, const std::vector<std::string>& sources,
                                  SchemaRecursionCheck& check) const
{
    if (!ref.empty()) {
        const JsonSchemaConstPtr target = resolve_ref(source, ref, nullptr);
        use_definition(target, Http::url_decode(ref), names, sources, check, [&](bool added) {
            if (added)
                target->used_definitions(names, sources, check);
        });
    }
    if (is_definition || ref_kind == RefKind::Target) {
        const JsonSchemaConstPtr definition = resolve_ref(source, full_dependency_name, nullptr);
        bool ends = false;
        use_definition(definition, name, names, sources, check, [&](bool added) {
            if (added) {
                definition->used_definitions(names, sources, check);
                ends = true;
            }
        });
        if (ends)
            return;
    }
    if (type_family)
        type_family->used_definitions(*this, names, sources, check);
    if (write_value_schema && write_value_schema->type_family)
        write_value_schema->type_family->used_definitions(*this, names, sources, check);
    for (const auto& family : families)
        family->used_definitions(*this, names, sources, check);
    for (const auto& [keyword, members] : combinators)
        for (const auto& member : members)
            member->used_definitions(names, sources, check);
}

}  // namespace VexoSrv
