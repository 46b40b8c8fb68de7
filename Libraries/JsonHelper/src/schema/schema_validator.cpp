/*
 * Builds JsonSchema nodes from JSON text, encoded values, files or already parsed RapidJSON
 * objects, and also clones, compares and names them. All these entries lead to parse, which
 * settles the node's type first, then lets the type family and the additional families read the
 * schema, and last reads the keywords that belong to the node itself. The readers share
 * handled_keywords: what is listed there is not stored again as a plain attribute in fields.
 * Nested schemas come back into parse through new_instance_throws and parse_nodes, so source and
 * path have to be set before parsing, because the paths of children are built from them. Errors
 * travel as exceptions; from_string and from_value turn a general_exception into a result with a
 * null schema.
 */
#include "json/schema_validator.h"

#include <algorithm>
#include <cstddef>

#include "converters/command_json_converter.h"
#include "converters/value_json_converter.h"
#include "definition_staging.h"
#include "helper/error_names.h"
#include "helper/file_contents.h"
#include "helper/http_helper.h"
#include "json/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_array.h"
#include "json/schema_const.h"
#include "json/schema_number.h"
#include "json/schema_object.h"
#include "json/schema_string.h"

namespace VexoSrv {

namespace {

// Schema levels open on this thread. Every schema level is at least one JSON
// level, so text never reaches the bound; values and RapidJSON objects built
// in code are held to it here.
thread_local std::size_t parse_depth = 0;

// Each parse call holds one guard, so the counter equals the number of parse calls open on this
// thread and falls again when an exception unwinds them.
class DepthGuard {
public:
    explicit DepthGuard(const std::string& path)
    {
        // The test has to come before the increment: a constructor that throws gets no destructor
        // call, so a refused level counted first would stay counted for the life of the thread.
        if (parse_depth >= max_json_depth)
            throw syntax_exception(path, "schema nested too deeply");
        ++parse_depth;
    }
    ~DepthGuard() { --parse_depth; }
    // A copy would decrement a second time for one increment, and the unsigned counter could wrap
    // below zero and refuse every later schema.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Attributes whose value must have a type (or be {"$data": text}).
ValueType typed_attribute(const std::string& name)
{
    static const struct {
        const char* name;
        ValueType type;
    } attributes[] = {
        {"optional", ValueType::Bool},         {"readOnly", ValueType::Bool},
        {"function", ValueType::Bool},         {"allowImplicitAccess", ValueType::Bool},
        {"union", ValueType::Bool},            {"hidden", ValueType::Bool},
        {"displayAsMatrix", ValueType::Int},   {"propertyOrder", ValueType::Int},
        {"configDescription", ValueType::String}, {"description", ValueType::String},
        {"title", ValueType::String},          {"doc", ValueType::String},
        {"category", ValueType::String},       {"$schema", ValueType::String},
        {"displayClass", ValueType::String},   {"comment", ValueType::String},
    };
    for (const auto& attribute : attributes)
        if (name == attribute.name)
            return attribute.type;
    // Any tells keep_attributes that the attribute may hold a value of whatever type.
    return ValueType::Any;
}

// The command of "optionMethod", read in the request form. Its write value
// is part of what a response gives back (PreserveWriteValue).
std::shared_ptr<const Command> parse_option_method(const rapidjson::Value& json)
{
    auto command = std::make_shared<Command>();
    uint32_t hash = 0;
    std::string domain;
    const ResultPair result = converters::JsonConverterBase<Command>::get().from_json(
        json, *command, JsonSettings::RequestForm, hash, domain, std::string());
    // The flag is added to the options from_json has left on the mapper, so it has to be set after
    // the read and must not replace them.
    command->mapper().set_internal_options(command->mapper().internal_options() |
                                           InternalCommandOption::PreserveWriteValue);
    if (!result.success())
        throw general_exception("optionMethod", result.value(), "");
    return command;
}

// Base, and any value outside the enumerators, falls through to the plain base family, so the
// result is never null. Without a default label, a compiler that warns about unhandled enumerators
// can point to this switch when a SchemaType is added.
JsonSchemaFamilyPtr new_family(SchemaType type)
{
    switch (type) {
    case SchemaType::String: return std::make_shared<JsonSchemaString>();
    case SchemaType::Object: return std::make_shared<JsonSchemaObject>();
    case SchemaType::Integer: return std::make_shared<JsonSchemaInteger>();
    case SchemaType::Array: return std::make_shared<JsonSchemaArray>();
    case SchemaType::Boolean: return std::make_shared<JsonSchemaBoolean>();
    case SchemaType::Const: return std::make_shared<JsonSchemaConst>();
    case SchemaType::Not: return std::make_shared<JsonSchemaNot>();
    case SchemaType::Conditional: return std::make_shared<JsonSchemaConditional>();
    case SchemaType::MediaType: return std::make_shared<JsonSchemaMediaType>();
    case SchemaType::Base: break;
    }
    return std::make_shared<JsonSchemaBase>();
}

// Keywords of another type than the primary family's each get a family of
// their kind beside it, which meets only values of that type; "const" beside
// a type is a family that every value meets.
void add_keyword_families(const rapidjson::Value& schema, SchemaType primary,
                          std::vector<JsonSchemaFamilyPtr>& families)
{
    // Pairs each kind with its own detection function, so parse_type and this function recognise a
    // kind by the same isA test.
    const struct {
        SchemaType kind;
        bool (*present)(const rapidjson::Value&, TypeCheck&);
    } kinds[] = {
        {SchemaType::Object, &JsonSchemaObject::isA},
        {SchemaType::Array, &JsonSchemaArray::isA},
        {SchemaType::Integer, &JsonSchemaInteger::isA},
        {SchemaType::String, &JsonSchemaString::isA},
    };
    for (const auto& kind : kinds) {
        // A fresh probe for each kind keeps the decision of one isA call from counting for the
        // next.
        TypeCheck probe;
        if (kind.kind != primary && kind.present(schema, probe) && probe.decided)
            families.push_back(new_family(kind.kind));
    }
    // HasMember needs a JSON object; parse calls this function only after checking IsObject.
    if (primary != SchemaType::Const && schema.HasMember("const"))
        families.push_back(new_family(SchemaType::Const));
}

// A value of the schema read by the value converter; a refused value fails
// the parse naming its keyword, instead of leaving a shortened value behind.
void read_keyword_value(const rapidjson::Value& json, Value& target, uint32_t settings, const std::string& path,
                        const std::string& keyword)
{
    // The converter's text, if it gives one, is put in brackets behind the keyword: keyword "enum"
    // with text "bad" reports "enum (bad)", with no text just "enum".
    const ResultPair result = detail::read_value(json, target, settings);
    if (!result.success())
        throw syntax_exception(path, keyword + (result.text().empty() ? "" : " (" + result.text() + ")"));
}

// Each spelling serves three times: as the keyword looked up, as the last part of the members'
// path, and as the key in combinators.
const char* const combinator_keywords[] = {"allOf", "anyOf", "oneOf"};

}  // namespace

namespace detail {

ResultPair read_value(const rapidjson::Value& json, Value& target, uint32_t settings)
{
    uint32_t hash = 0;
    return converters::JsonConverter<Value>::get().from_json(json, target, settings, hash, "");
}

}  // namespace detail

JsonSchema::JsonSchema()
{
    set_defaults();
}

JsonSchema::JsonSchema(const JsonSchema& other) = default;

JsonSchema::~JsonSchema() = default;

// The copy constructor copies the shared pointers, so the families and the write value schema
// would be shared with the source. They are replaced by clones here, so a change to one node's
// families does not show in the other. Combinator members stay shared, which is what lets a clone
// compare equal, since operator== compares them by identity.
void JsonSchema::clone(JsonSchemaPtr& target) const
{
    target = std::make_shared<JsonSchema>(*this);
    if (type_family)
        target->type_family = type_family->clone();
    target->families.clear();
    target->families.reserve(families.size());
    for (const auto& family : families)
        target->families.push_back(family->clone());
    if (write_value_schema) {
        // Drops the pointer shared with the source before the nested clone fills in the copy's own
        // schema.
        target->write_value_schema.reset();
        write_value_schema->clone(target->write_value_schema);
    }
}

// Source, path and id take no part, so schemas read from different places can compare equal. The
// name does count.
bool JsonSchema::operator==(const JsonSchema& other) const
{
    // Two absent families are equal, and an absent one never equals a present one; compare is
    // called only when both exist.
    auto same_family = [](const JsonSchemaFamilyPtr& a, const JsonSchemaFamilyPtr& b) {
        return (!a && !b) || (a && b && a->compare(b.get()));
    };
    if (schema_uri != other.schema_uri || name != other.name || !same_family(type_family, other.type_family))
        return false;
    if (families.size() != other.families.size())
        return false;
    // Position matters here. It is stable because parse adds the families in a fixed order,
    // whatever the order of the keywords in the schema.
    for (std::size_t i = 0; i < families.size(); ++i)
        if (!same_family(families[i], other.families[i]))
            return false;
    // Combinator members by identity.
    return combinators == other.combinators && ref == other.ref && default_value == other.default_value &&
           fields == other.fields && ref_kind == other.ref_kind && enum_values == other.enum_values &&
           options == other.options && option_order == other.option_order && convert == other.convert &&
           types == other.types && value_type == other.value_type &&
           detail::same_schema(write_value_schema, other.write_value_schema) && option_method == other.option_method;
}

JsonSchemaResult JsonSchema::new_instance()
{
    return {std::make_shared<JsonSchema>(), ResultPair()};
}

// The node gets no name, so the paths of its children are built from its path alone. The
// dependency name is computed after the parse, and an exception from the parse leaves no node
// behind.
JsonSchemaPtr JsonSchema::new_instance_throws(const std::string& source, const std::string& path,
                                              rapidjson::Value& schema, SerializationFlags flags)
{
    auto node = std::make_shared<JsonSchema>();
    node->path = path;
    node->source = source;
    node->parse(schema, flags);
    node->set_full_dependency_name();
    return node;
}

// The root keeps an empty path. A JSON null is accepted and gives a node with default settings
// that was never parsed; numbers, strings and arrays are refused.
JsonSchemaResult JsonSchema::from_string_throws(const std::string& source, const std::string& text,
                                                SerializationFlags flags, const std::string& name)
{
    auto node = std::make_shared<JsonSchema>();
    node->source = source;
    // The reader works in place: it gets a copy, never the caller's text.
    std::string copy = text;
    JsonDocument document(nullptr, json_parse_stack_capacity);
    if (!parse_json(document, copy))
        throw syntax_exception("", "Unable to parse json, syntax error at " +
                                       std::to_string(document.GetErrorOffset()));
    if (document.IsObject() || document.IsBool())
        node->parse(document, flags);
    else if (!document.IsNull())
        throw syntax_exception("", "Invalid json schema");
    // Set after the parse, so the name does not enter the children's paths: base_path returned "/"
    // and the root's definitions sit under "/definitions", which parse_type looks for.
    if (!name.empty())
        node->name = name;
    return {node, ResultPair()};
}

// Only general_exception becomes a result; an exception of an unrelated type still reaches the
// caller.
JsonSchemaResult JsonSchema::from_string(const std::string& source, const std::string& text,
                                         SerializationFlags flags, const std::string& name)
{
    try {
        return from_string_throws(source, text, flags, name);
    } catch (const general_exception& e) {
        return {nullptr, ResultPair(e.error, e.message)};
    }
}

// Goes through JSON text, so a schema given as a value meets the same checks as one given as a
// string.
JsonSchemaResult JsonSchema::from_value_throws(const std::string& source, const Value& value,
                                               SerializationFlags flags, const std::string& name)
{
    std::string text;
    // A value nested beyond the JSON bound cannot be written: SYNTAX as for text.
    const ResultPair encoded = json_encode(value, text, JsonFormat::Compact);
    if (!encoded.success())
        throw syntax_exception("", "Unable to encode value as json");
    return from_string_throws(source, text, flags, name);
}

JsonSchemaResult JsonSchema::from_value(const std::string& source, const Value& value, SerializationFlags flags,
                                        const std::string& name)
{
    try {
        return from_value_throws(source, value, flags, name);
    } catch (const general_exception& e) {
        return {nullptr, ResultPair(e.error, e.message)};
    }
}

void JsonSchema::init(const std::string& source, const std::string& path, const std::string& file,
                      SerializationFlags flags)
{
    // Has to come first, because it clears the name, path and source that are assigned next.
    set_defaults();
    this->source = source;
    this->path = path;
    std::string text;
    if (!File::readfile(text, file))
        throw general_exception(path, ErrorValue::FILE_NOT_FOUND, file);
    // The document is read in place, so its strings may point into text; text is declared first
    // and therefore outlives it.
    JsonDocument document(nullptr, json_parse_stack_capacity);
    // A file must hold an object at its root; true, false and null, which from_string_throws
    // accepts, are refused here.
    if (!parse_json(document, text) || !document.IsObject())
        throw syntax_exception(file, "Invalid json schema");
    // Stricter than keep_attributes, which would also take {"$data": text} for this keyword: in a
    // file, "$schema" must be a plain string.
    auto schema_uri_member = document.FindMember("$schema");
    if (schema_uri_member != document.MemberEnd() && !schema_uri_member->value.IsString())
        throw syntax_exception(path, "$schema");
    parse(document, flags);
    set_full_dependency_name();
}

void JsonSchema::init(const std::string& source, const std::string& path, const std::string& name,
                      rapidjson::Value& schema, SerializationFlags flags)
{
    set_defaults();
    this->name = name;
    this->path = path;
    this->source = source;
    parse(schema, flags);
    set_full_dependency_name();
}

void JsonSchema::init(const std::string& source, const std::string& path, rapidjson::Value& schema,
                      SerializationFlags flags)
{
    // An empty name leaves no name segment in the children's paths or in the dependency name.
    init(source, path, "", schema, flags);
}

// Reads one schema level, and runs again for each nested schema. The order is fixed: the type
// decides which further families are added, the families add to handled_keywords while they read,
// and parse_keywords relies on that list to know what is left over.
void JsonSchema::parse(rapidjson::Value& schema, SerializationFlags flags)
{
    DepthGuard depth(path);
    DefinitionStaging staging;
    if (!schema.IsObject() && !schema.IsBool())
        throw syntax_exception(path, "invalid type");
    // Must run before the families are added, since add_keyword_families leaves out the kind that
    // is already the primary one.
    parse_type(schema);
    if (type_family)
        type_family->parse(source, path, schema, handled_keywords, flags);
    // A schema that is just true or false has no members to look up, so it gets no additional
    // families and no keywords.
    if (schema.IsObject()) {
        add_keyword_families(schema, type_family ? type_family->type() : SchemaType::Base, families);
        if (detail::has_any(schema, {"contentMediaType", "contentEncoding"}))
            families.push_back(std::make_shared<JsonSchemaMediaType>());
        if (schema.HasMember("not"))
            families.push_back(std::make_shared<JsonSchemaNot>());
        if (detail::has_any(schema, {"if", "then", "else"}))
            families.push_back(std::make_shared<JsonSchemaConditional>());
    }
    for (const auto& family : families)
        family->parse(source, path, schema, handled_keywords, flags);
    if (schema.IsObject())
        parse_keywords(schema, flags);
    // The list serves a single parse; entries left in it would hide keywords from keep_attributes
    // if the node were parsed again.
    handled_keywords.clear();
    // Reached only when the whole level, with its nested schemas, was read without an exception.
    staging.commit();
}

// Definitions are read before the reference, so those standing beside a "$ref" are still
// registered although the rest of the node is then skipped. keep_attributes has to stay last,
// because it stores whatever the earlier steps did not mark as handled.
void JsonSchema::parse_keywords(rapidjson::Value& schema, SerializationFlags flags)
{
    auto member = schema.FindMember("id");
    if (member != schema.MemberEnd() && member->value.IsString())
        id = member->value.GetString();
    const std::string base = base_path();
    parse_definitions(schema, base, flags);
    parse_ref(schema);
    // A reference stands for its target: the node's other keywords are not read.
    if (!ref.empty())
        return;
    // With no reference set, a "$ref" member still in the schema must not end up among the
    // attributes.
    handled_keywords.emplace_back("$ref");
    member = schema.FindMember("convert");
    // A "convert" that is not a string is not marked as handled, so keep_attributes stores it as
    // an ordinary attribute.
    if (member != schema.MemberEnd() && member->value.IsString()) {
        convert = member->value.GetString();
        handled_keywords.emplace_back("convert");
    }
    parse_combinators(schema, base);
    parse_default(schema);
    if (const rapidjson::Value* method = detail::take_keyword(schema, "optionMethod", handled_keywords))
        option_method = parse_option_method(*method);
    if (const rapidjson::Value* attributes = detail::take_keyword(schema, "attributes", handled_keywords))
        read_keyword_value(*attributes, fields["attributes"], 0, path, "attributes");
    parse_enum(schema);
    parse_write_value(schema, base, flags);
    keep_attributes(schema);
}

// All definitions are parsed before the first is registered, so an error in one of them means that
// none from this node is added.
void JsonSchema::parse_definitions(rapidjson::Value& schema, const std::string& base, SerializationFlags flags)
{
    rapidjson::Value* definitions = detail::take_keyword(schema, "definitions", handled_keywords);
    if (!definitions)
        return;
    std::map<std::string, JsonSchemaPtr> nodes;
    parse_nodes(source, base + "definitions", *definitions, nodes, flags);
    if (nodes.empty())
        return;
    // Requires that a shared_ptr owns this node; otherwise shared_from_this throws. It is taken
    // only when there is a definition to register.
    const JsonSchemaPtr self = shared_from_this();
    for (const auto& entry : nodes)
        add_definition(entry.first.c_str(), self, entry.second);
}

void JsonSchema::parse_combinators(rapidjson::Value& schema, const std::string& base)
{
    // All three are kept side by side: validation and serialisation read each.
    for (const char* keyword : combinator_keywords) {
        rapidjson::Value* members = detail::take_keyword(schema, keyword, handled_keywords);
        if (!members)
            continue;
        if (!members->IsArray())
            throw syntax_exception(path, keyword);
        std::vector<JsonSchemaPtr> list;
        list.reserve(members->Size());
        // The members share one path without an index: under a root with base "/" each element of
        // "allOf" gets "/allOf". They are parsed without the caller's flags, unlike definitions
        // and "writeValue".
        for (auto& element : members->GetArray())
            list.push_back(new_instance_throws(source, base + keyword, element, SerializationFlags::None));
        // An empty array is stored too, so a keyword that is present with no members differs from
        // one that is absent.
        combinators[keyword] = std::move(list);
    }
}

void JsonSchema::parse_default(rapidjson::Value& schema)
{
    const rapidjson::Value* json = detail::take_keyword(schema, "default", handled_keywords);
    if (!json)
        return;
    Value value;
    read_keyword_value(*json, value, detail::schema_value_settings, path, "default");
    // A default of another type is converted to the schema's type, and refused if its type still
    // differs afterwards. An unset value, or a schema without a fixed type, skips this step.
    if (value_type != ValueType::Any && value.isset() && value.type() != value_type) {
        value.convert(value_type);
        if (value.type() != value_type)
            throw invalid_type_exception(path, value_type, value.type());
    }
    default_value = std::move(value);
}

void JsonSchema::parse_enum(rapidjson::Value& schema)
{
    const rapidjson::Value* json = detail::take_keyword(schema, "enum", handled_keywords);
    if (!json)
        return;
    if (!json->IsArray())
        throw syntax_exception(path, "enum");
    // The list is created at its full size and filled by index. An empty array gives a list that
    // exists but holds nothing, which is not the same as having no "enum".
    enum_values.emplace(json->Size(), Value());
    for (rapidjson::SizeType i = 0; i < json->Size(); ++i)
        read_keyword_value((*json)[i], (*enum_values)[i], detail::compared_value_settings, path, "enum");
}

void JsonSchema::parse_write_value(rapidjson::Value& schema, const std::string& base, SerializationFlags flags)
{
    if (rapidjson::Value* json = detail::take_keyword(schema, "writeValue", handled_keywords))
        write_value_schema = new_instance_throws(source, base + "writeValue", *json, flags);
}

// Stores each member not yet handled in fields under its own key, so unknown keywords are kept
// rather than refused.
void JsonSchema::keep_attributes(rapidjson::Value& schema)
{
    for (auto& member : schema.GetObject()) {
        const std::string key(member.name.GetString(), member.name.GetStringLength());
        if (std::find(handled_keywords.begin(), handled_keywords.end(), key) != handled_keywords.end())
            continue;
        Value& value = fields[key];
        // A key that occurs twice meets the value of its first occurrence here; the reset makes
        // the last one win without mixing the two.
        value = Value();
        read_keyword_value(member.value, value,
                           key == "examples" ? detail::compared_value_settings : detail::schema_value_settings, path,
                           key);
        // For "title", which needs a string, "x" passes at once, {"$data": "a"} passes through
        // parse_dollar_data, and 5 is refused there.
        const ValueType required = typed_attribute(key);
        if (required != ValueType::Any && value.type() != required)
            parse_dollar_data(value, path + "::" + name, key, required);
    }
}

// One check object passes through all the isA calls in turn, so a later call sees what the earlier
// ones decided and their order matters. If nothing is decided, the node has no type family and its
// value type stays Any.
void JsonSchema::parse_type(rapidjson::Value& schema)
{
    value_type = ValueType::Any;
    TypeCheck check;
    // The isA call stands left of the && so that it fills check for every node; with the path test
    // first, objects elsewhere would never be recognised. The special names count only directly
    // under the root's definitions.
    if (JsonSchemaObject::isA(schema, check) && path == "/definitions") {
        if (name == "event")
            check.value_type = ValueType::Event;
        else if (name == "message")
            check.value_type = ValueType::Message;
        else if (name == "alarm")
            check.value_type = ValueType::Alarm;
    }
    JsonSchemaArray::isA(schema, check);
    JsonSchemaInteger::isA(schema, check);
    JsonSchemaString::isA(schema, check);
    // A true or false schema becomes Boolean unless a type was already decided explicitly; a
    // merely inferred type is overridden, and the inferred mark is cleared with it.
    if (schema.IsBool() && !(check.decided && !check.inferred)) {
        if (check.value_type_from_type || check.schema_type == SchemaType::Base)
            check.value_type = ValueType::Null;
        check.schema_type = SchemaType::Boolean;
        check.decided = true;
        check.inferred = false;
    }
    JsonSchemaBase::isA(schema, check);
    JsonSchemaConst::isA(schema, check);
    if (check.decided) {
        type_family = new_family(check.schema_type);
        value_type = check.value_type;
        if (check.inferred)
            type_inferred = true;
        if (!check.types.empty())
            types = check.types;
    }
    // A "type" that is neither a string nor an array, such as 5, fails the parse even when other
    // keywords have already decided a type.
    if (schema.IsObject()) {
        auto type = schema.FindMember("type");
        if (type != schema.MemberEnd() && !type->value.IsString() && !type->value.IsArray())
            throw syntax_exception(path, "type");
    }
}

// Anything but an object with members yields no nodes and no error, so parse_definitions treats it
// like a missing keyword.
void JsonSchema::parse_nodes(const std::string& source, const std::string& path, rapidjson::Value& object,
                             std::map<std::string, JsonSchemaPtr>& nodes, SerializationFlags flags)
{
    if (!object.IsObject() || object.ObjectEmpty())
        return;
    for (auto& member : object.GetObject()) {
        if (!member.name.IsString())
            throw syntax_exception(path, "name");
        auto node = std::make_shared<JsonSchema>();
        node->name.assign(member.name.GetString(), member.name.GetStringLength());
        // Marks the name as given even when the key is the empty string, so base_path and
        // set_full_dependency_name still add a segment for it.
        node->named = true;
        node->path = path;
        node->source = source;
        node->parse(member.value, flags);
        node->set_full_dependency_name();
        // A repeated name: the last occurrence wins, with its name set.
        nodes[node->name] = std::move(node);
    }
}

// Accepts an object in place of the expected type if its "$data" is a string; further members are
// not looked at. Each error names the spot that failed, for example "propertyOrder::$data" when
// "$data" is a number.
void JsonSchema::parse_dollar_data(const Value& value, const std::string& location, const std::string& name,
                                   ValueType expected)
{
    if (value.type() != ValueType::Struct)
        throw invalid_type_exception(location, name, expected, value.type());
    if (const Value* data = value.find("$data")) {
        if (data->type() != ValueType::String)
            throw invalid_type_exception(location, name + "::$data", ValueType::String, data->type());
        return;
    }
    throw invalid_type_exception(location + "::" + name,
                                 std::string(get_type_string(expected)) + " or object with $data", value.type());
}

void JsonSchema::set_defaults()
{
    type_family.reset();
    ref_kind = RefKind::None;
    name.clear();
    named = false;
    path.clear();
    convert.clear();
    source = "vexo:server";
    // Stays Null only on a node that is never parsed; parse_type replaces it with Any or the
    // decided type.
    value_type = ValueType::Null;
    type_inferred = false;
    is_definition = false;
}

// Joins source, path and name: "vexo:server", "/definitions" and "Door" give
// "vexo:server#/definitions/Door". It must run after these three are set, as it does not follow
// later changes. A node with neither path nor name gets an empty result, even if it has a source.
void JsonSchema::set_full_dependency_name()
{
    full_dependency_name.clear();
    if (path.empty() && name.empty() && !named)
        return;
    full_dependency_name = source + "#";
    if (!path.empty())
        full_dependency_name += (path.front() == '/' ? "" : "/") + path;
    if (named || !name.empty())
        full_dependency_name += (!name.empty() && name.front() == '/' ? "" : "/") + Http::url_encode(name);
}

// Looks only at the primary family; a string family added beside another type is not consulted.
// The type test is what makes the unchecked downcast valid.
std::string JsonSchema::format() const
{
    if (!type_family || type_family->type() != SchemaType::String)
        return {};
    return static_cast<const JsonSchemaString&>(*type_family).format.value_or("");
}

// The prefix for children, ending in a slash. An empty path and name give "/", path "/definitions"
// with name "Door" gives "/definitions/Door/", and the same path with a given but empty name gives
// "/definitions//".
std::string JsonSchema::base_path() const
{
    std::string base = path;
    if (base.empty() || base.back() != '/')
        base += "/";
    if (named || !name.empty())
        base += name + "/";
    return base;
}

// The pointer refers to the entry inside fields, so it must not be used after the node is gone.
const Value* JsonSchema::get_field_internal(const std::string& field) const
{
    auto entry = fields.find(field);
    return entry == fields.end() ? nullptr : &entry->second;
}

// The fallback applies only when the field is absent; a value that is present goes through
// get_bool whatever its type.
bool JsonSchema::get_boolean_field(const std::string& field, bool fallback) const
{
    const Value* value = get_field_internal(field);
    return value ? value->get_bool() : fallback;
}

// True only if the primary family is the object one; object keywords beside another type do not
// count.
bool JsonSchema::is_object() const
{
    return type_family && type_family->type() == SchemaType::Object;
}

std::optional<uint32_t> JsonSchema::get_min_items_internal() const
{
    if (!type_family || type_family->type() != SchemaType::Array)
        return std::nullopt;
    return static_cast<const JsonSchemaArray&>(*type_family).min_items;
}

}  // namespace VexoSrv
