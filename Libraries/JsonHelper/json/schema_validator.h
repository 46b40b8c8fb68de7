#pragma once
// One node of a parsed JSON schema: the whole document or one sub-schema of it
// (a definition, a property, an array item, a combinator member, the
// "writeValue" schema, ...). A node holds the keywords all schemas share and
// hands everything that depends on the kind of instance to its type families.
//
// Ownership: a node is always owned by a shared pointer whose construction set
// its weak self reference (new_instance, new_instance_throws, the text entry
// points, clone, the parser's children); operations that need an owner of the
// node itself take it from there and throw std::bad_weak_ptr otherwise.
// Children are shared and never hold their parent.
//
// Definitions: every "definitions" entry of a parsed document is stored, as a
// marked clone, in the process-wide registry (json/schema_storage.h) under the
// document's source and the definition's name, where "$ref" texts of any
// document find it. A parse stages the definitions it meets and registers them
// only when the whole document parsed: a failed parse leaves none behind.
//
// Choices where the behaviour was left open:
//   * is_ref reports only nodes that carry a reference.
//   * A repeated member name inside "properties", "definitions" or
//     "patternProperties" is taken by its last occurrence, as a fresh node with
//     its name and full dependency name set.
//   * Both server-schema file prefixes of "$ref" ("../VexoSrv/schema/" and "./"
//     followed by "VexoSrv.Schema.json") map to "vexo:server".
//   * "allOf", "anyOf" and "oneOf" are kept side by side.
//   * Counts ("minLength", "maxItems", "minProperties", ...) must be integral
//     numbers from 0 to 4294967295 (2.0 included); "format", "formatMinimum"
//     and "formatMaximum" must be texts.
//   * A "default", an "enum" entry or a kept attribute whose value the value
//     converter refuses fails the parse, naming the keyword.
//   * The text entry points parse a copy of the caller's text.
//   * Schema nesting is bounded by max_json_depth also for values and
//     RapidJSON objects that never were text: deeper schemas fail with SYNTAX.
//
// Thread safety: a finished node may be read by several threads at once;
// building, cloning into and changing a node belong to one thread. The
// registry takes its own lock.
// Failures: the *_throws entry points, init and parse throw the exceptions of
// json/exceptions.h; from_string and from_value turn general_exception into a
// ResultPair.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "VexoSrvExtValue.h"
#include "helper/sub_paths.h"
#include "json/exceptions.h"
#include "json/schema_base.h"

namespace VexoSrv {

class Command;

// A node and the result of making it.
using JsonSchemaResult = std::pair<JsonSchemaPtr, ResultPair>;

class JsonSchema : public std::enable_shared_from_this<JsonSchema> {
public:
    // Every member empty, then set_defaults.
    JsonSchema();
    // Copies every member but the self reference; family objects, the
    // write-value schema and combinator members are shared.
    JsonSchema(const JsonSchema& other);
    JsonSchema& operator=(const JsonSchema&) = delete;
    ~JsonSchema();

    // A copy owned by `target` whose families are cloned (their child schemas
    // stay shared) and whose write-value schema is cloned recursively.
    void clone(JsonSchemaPtr& target) const;

    // Equal in every member that changes what the schema means: families and
    // the write-value schema by content, combinator members by identity.
    // Source, path, id, full dependency name, the flags and the definition
    // keys do not take part.
    bool operator==(const JsonSchema& other) const;
    bool operator!=(const JsonSchema& other) const { return !(*this == other); }

    // ---- creation and parsing
    static JsonSchemaResult new_instance();
    // A node parsed from `schema` at `path` of `source`; used for sub-schemas.
    static JsonSchemaPtr new_instance_throws(const std::string& source, const std::string& path,
                                             rapidjson::Value& schema, SerializationFlags flags);
    // A document given as JSON text: an object or boolean schema, or null for
    // an empty node. `name`, when not empty, names the root after parsing.
    static JsonSchemaResult from_string_throws(const std::string& source, const std::string& text,
                                               SerializationFlags flags, const std::string& name);
    static JsonSchemaResult from_string(const std::string& source, const std::string& text,
                                        SerializationFlags flags, const std::string& name);
    // The value's JSON text, read as from_string_throws.
    static JsonSchemaResult from_value_throws(const std::string& source, const Value& value,
                                              SerializationFlags flags, const std::string& name);
    static JsonSchemaResult from_value(const std::string& source, const Value& value, SerializationFlags flags,
                                       const std::string& name);

    // This node from a schema file.
    void init(const std::string& source, const std::string& path, const std::string& file,
              SerializationFlags flags);
    void init(const std::string& source, const std::string& path, const std::string& name,
              rapidjson::Value& schema, SerializationFlags flags);
    void init(const std::string& source, const std::string& path, rapidjson::Value& schema,
              SerializationFlags flags);

    // The recursive step: one schema object (or boolean) into this node.
    void parse(rapidjson::Value& schema, SerializationFlags flags);
    void parse_type(rapidjson::Value& schema);
    // One named child per member of `object`, stored in `nodes` under its name
    // (a repeated name: the last occurrence).
    static void parse_nodes(const std::string& source, const std::string& path, rapidjson::Value& object,
                     std::map<std::string, JsonSchemaPtr>& nodes, SerializationFlags flags);
    void parse_enum(rapidjson::Value& schema);
    // Checks a typed attribute that is not of its type: it must be an object
    // with a text "$data".
    static void parse_dollar_data(const Value& value, const std::string& location, const std::string& name,
                                  ValueType expected);
    void parse_ref(rapidjson::Value& schema);

    void set_defaults();
    void set_name(const std::string& text) { name = text; }
    // source + "#" + "/" + path + "/" + the percent-encoded name; empty when
    // both path and name are.
    void set_full_dependency_name();
    // The string family's "format"; empty without one.
    std::string format() const;

    // ---- definitions and references (registry: json/schema_storage.h)
    static int32_t definition_version();
    // Stores `definition` under its name in the source of `parent`; a name
    // holding "/" throws general_exception INVALID_PATH. While a document is
    // being parsed on this thread the definition is only staged.
    static void add_definition(const char* name, const JsonSchemaPtr& parent, const JsonSchemaConstPtr& definition);
    static JsonSchemaConstPtr get_definition(const std::string& source, const std::string& reference);
    static void remove_definition(const char* source, const std::string& key);
    static void clear_definitions(const char* source);

    std::pair<std::string, std::string> normalized_source_and_name() const;
    // The node a reference designates: the node itself for the meta-schema,
    // `owner` for "#", else the registered definition, else with an owner the
    // node its JSON pointer designates inside the owner's document; empty
    // when none. A pointer into other keywords than "properties" and "items"
    // throws general_exception INVALID_PATH.
    JsonSchemaConstPtr resolve_ref(const std::string& source, const std::string& reference,
                                   JsonSchemaConstPtr owner) const;
    bool is_ref() const;
    const std::string& ref_name(bool look_into_all_of) const;
    const std::string& ref_name_or_definition_name() const;
    void mark_definition() { is_definition = true; }
    bool ref_can_be_preserved() const;

    // The key under which a reference to this node is counted: its full
    // dependency name, or source + "#" for a document root, whose name is empty.
    std::string recursion_key() const;

    // ---- validation (src/schema/schema_validate.cpp)
    // Validates, and in the correcting modes corrects, `value` with itself as
    // root; schema errors become the result, other exceptions pass.
    ResultPair validate(Value& value, ValidationMode mode) const;
    void validate_throws(Value& value, const Value& root, ValidationMode mode) const;
    void validate_throws(Value& value, const Value& root, ValidationMode mode, const std::string& path) const;
    void validate_throws(Value& value, JsonSchemaConstPtr owner, const Value& root, ValidationMode mode,
                         const std::string& path, SchemaRecursionCheck& check) const;
    // The validation step; `child` is handed to the primary family unchanged,
    // `owner` is the schema at the top of the chain ("#" resolves to it).
    void validate_throws_child(Value& value, const Value* child, JsonSchemaConstPtr owner, const Value& root,
                               ValidationMode mode, const std::string& path, SchemaRecursionCheck& check) const;

    // ---- schema paths (src/schema/schema_path.cpp)
    // The node describing the part of a value at a symbol path ("a::b[2]"):
    // the empty path gives this node; SkipSymbolName skips the first
    // component's name; an index on an object schema and a path that leaves
    // the schema give none, except that a step not found but equal to this
    // node's id gives this node.
    JsonSchemaConstPtr follow_tavik_path(const std::string& path, PositionModeFlags flags) const;
    // A JSON pointer of "/properties/" and "/items/" steps below "#", followed
    // as a symbol path; a pointer into any other keyword throws
    // general_exception INVALID_PATH.
    JsonSchemaConstPtr follow_schema_path(const std::string& pointer, PositionModeFlags flags) const;
    // The node of this document a reference's JSON pointer names; empty when
    // the walk ends elsewhere (at an additional property's schema, say).
    JsonSchemaConstPtr find_by_pointer(const std::string& pointer) const;

    // ---- defaults (src/schema/schema_default.cpp)
    // Fills `value` with what the schema prescribes when nothing is given,
    // adjusting what it already holds; true when a default was found.
    bool get_default(Value& value, SerializationFlags flags, SchemaRecursionCheck& check) const;
    bool get_default(Value& value) const;

    // ---- type resolution and node access (src/schema/schema_access.cpp)
    // The walk through "$ref" and the combinators named by `flags`: the first
    // answer of `function` that differs from `stop`, else `fallback`. With a
    // value, "oneOf" members it does not fit are passed over.
    template <typename R>
    R access_r(const std::function<R(const JsonSchema&)>& function, const R& fallback, const R& stop,
               JsonSchemaAccessTypeFlags flags, SchemaRecursionCheck& check, const Value* value) const;
    template <typename R>
    R access(const std::function<R(const JsonSchema&)>& function, const R& fallback, JsonSchemaAccessTypeFlags flags,
             SchemaRecursionCheck& check, const Value* value) const
    {
        return access_r(function, fallback, fallback, flags, check, value);
    }
    // As access_r, but a "oneOf" member's answer is tested against the child value.
    JsonSchemaConstPtr access_schema_r(const std::function<JsonSchemaConstPtr(const JsonSchema&)>& function,
                                       const JsonSchemaConstPtr& fallback, const JsonSchemaConstPtr& stop,
                                       JsonSchemaAccessTypeFlags flags, SchemaRecursionCheck& check,
                                       const Value* child) const;
    JsonSchemaConstPtr access_schema(const std::function<JsonSchemaConstPtr(const JsonSchema&)>& function,
                                     const JsonSchemaConstPtr& fallback, JsonSchemaAccessTypeFlags flags,
                                     SchemaRecursionCheck& check, const Value* child) const
    {
        return access_schema_r(function, fallback, fallback, flags, check, child);
    }
    // The first text along the walk that differs from `fallback_text`, else
    // the function's answer for this node.
    const std::string& access_ref(const std::function<const std::string&(const JsonSchema&)>& function,
                                  const std::string& fallback_text, JsonSchemaAccessTypeFlags flags,
                                  SchemaRecursionCheck& check, const Value* value) const;

    // The value type this schema stands for. Every walk ends: a reference met
    // again on the same chain answers the referring node's own type.
    ValueType type(DepthOptions depth, JsonSchemaConstPtr owner, SchemaRecursionCheck& check) const;
    ValueType type(DepthOptions depth, JsonSchemaConstPtr owner) const;
    // Full resolution; `declaring` receives the schema that decided the type.
    ValueType type(JsonSchemaConstPtr& declaring, const Value* value, SchemaRecursionCheck& check) const;
    // The type all members of the combinator agree on, or Any.
    ValueType guess_type(const std::string& combinator) const;
    ValueType guess_type(const std::string& combinator, SchemaRecursionCheck& check) const;
    // Converts the value to this schema's own value type where that is defined.
    ErrorValue convert_type(Value* value) const;

    JsonSchemaConstPtr node(const std::string& name, const Value* child, SchemaRecursionCheck& check) const;
    JsonSchemaConstPtr node(int64_t index, const Value* child, SchemaRecursionCheck& check) const;
    JsonSchemaConstPtr node(const std::string& name, const Value* child) const;
    JsonSchemaConstPtr node(int64_t index, const Value* child) const;
    JsonSchemaConstPtr node_internal(const std::string& name, int64_t index, SchemaRecursionCheck& check) const;
    bool nodes(std::vector<JsonSchemaConstPtr>& children, SchemaRecursionCheck& check) const;
    bool nodes_internal(std::vector<JsonSchemaConstPtr>& children, SchemaRecursionCheck& check) const;
    bool node_names(std::vector<std::string>& names, SchemaRecursionCheck& check) const;
    bool node_names(std::vector<std::string>& names) const;
    bool node_names_internal(std::vector<std::string>& names, SchemaRecursionCheck& check) const;
    Value get_field(const std::string& field) const;
    Value get_field(const std::string& field, SchemaRecursionCheck& check) const;
    const Value* get_attribute_internal(const std::string& field, SchemaRecursionCheck& check) const;
    std::string doc() const;
    bool is_required(const std::string& property) const;
    std::optional<bool> is_required_internal(const std::string& property) const;
    bool is_schema_ref() const;
    bool is_schema_ref(SchemaRecursionCheck& check) const;
    bool is_schema_ref_internal() const;

    // ---- plain accessors of this node
    const char* get_source() const { return source.c_str(); }
    const std::string& get_full_dependency_name() const { return full_dependency_name; }
    JsonSchemaConstPtr write_value() const { return write_value_schema; }
    // The "enum" entries; empty also without "enum".
    std::vector<Value> get_enum_values() { return enum_values.value_or(std::vector<Value>()); }
    const Value* get_field_internal(const std::string& field) const;
    bool get_boolean_field(const std::string& field, bool fallback) const;
    bool is_function() const { return get_boolean_field("function", false); }
    bool has_addsymbol_field() const { return get_boolean_field("addSymbol", false); }
    bool is_object() const;
    std::optional<uint32_t> get_min_items_internal() const;

    // ---- data, in declaration order
    JsonSchemaFamilyPtr type_family;
    JsonSchemaPtr write_value_schema;
    std::vector<JsonSchemaFamilyPtr> families;
    std::map<std::string, Value> fields;
    std::vector<std::string> handled_keywords;
    std::set<std::string> definition_keys;
    std::string schema_uri;
    std::string name;
    // Set for a member of "definitions" or "properties", whose name is a step
    // of its children's paths even when it is the empty text. Not compared:
    // like `path`, it tells where a node stands, not what it means.
    bool named = false;
    std::string path;
    std::string source;
    std::string full_dependency_name;
    std::string id;
    std::set<ValueType> types;
    ValueType value_type = ValueType::Null;
    std::string convert;
    bool type_inferred = false;
    bool is_definition = false;
    std::string ref_text;
    std::string ref;
    std::map<std::string, std::vector<JsonSchemaPtr>> combinators;
    std::optional<Value> default_value;
    RefKind ref_kind = RefKind::None;
    // Empty without "enum"; an empty list is an "enum" that takes no value.
    std::optional<std::vector<Value>> enum_values;
    std::map<std::string, Value> options;
    std::map<std::string, Value> option_order;
    // The command of "optionMethod" in its request form; compared by identity.
    std::shared_ptr<const Command> option_method;

    // Attributes (src/schema/schema_attributes.cpp): the resolving accessors
    // read the node and every node its "$ref" and "allOf" members lead to,
    // and answer with the first node that has the attribute.
    // The node name the walk finds (the member `name` is this node's own).
    std::string get_name() const;
    // The boolean reading of the first attribute `field` found; `fallback` when none.
    bool resolve_boolean_field(const std::string& field, bool fallback) const;
    bool resolve_is_function() const;
    bool resolve_is_readonly() const;
    bool resolve_is_hidden() const;
    // True unless an "allowImplicitAccess" found says otherwise.
    bool resolve_allow_implicit_access() const;
    // A function whose "allowImplicitAccess" (false when absent) is not set.
    bool resolve_is_function_without_implicit_access() const;
    bool resolve_has_addsymbol_field() const;
    // The attribute found when it is a vector; null otherwise, also for an
    // attribute of another type.
    Value resolve_field(const std::string& field) const;
    Value resolve_usergroups() const;
    Value resolve_attributes() const;
    // The write-value schema found; this node's own (maybe none) otherwise.
    JsonSchemaConstPtr resolve_write_value() const;
    std::optional<uint32_t> resolve_min_items() const;
    // The members of "allOf", "anyOf" or "oneOf"; empty without that keyword.
    std::vector<JsonSchemaPtr> quantifier(const std::string& keyword) const;
    // A struct of the members of `configuration` named like the properties
    // marked "defaultConfigurable"; `target` is left alone unless the schema
    // stands for a struct.
    void create_publish_configuration(Value& target, const Value& configuration) const;
    // Random values (src/schema/schema_random.cpp): fills `value` with a
    // value drawn for this schema ("enum", "$ref", every combinator member,
    // then the primary family). `owner` is the schema at the top of the
    // chain. One top-level call builds at most detail::max_default_elements
    // elements, members, characters and bytes; more throws general_exception
    // RANGE_MISMATCH naming the keyword. "uniqueItems" that the item schema
    // cannot satisfy throws general_exception UNIQUE naming it.
    void get_random(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path, const Value& root,
                    Value& value, SchemaRecursionCheck& check) const;
    // Sub-paths (src/schema/schema_sub_paths.cpp)
    // The leading part of a symbol path that ends at a function schema; none
    // for the empty path, a path that leaves the schema or one without a
    // function. Throws std::bad_weak_ptr for a node without an owner.
    std::optional<std::string> sub_path_to_method(const std::string& path) const;
    // Whether this node or one below it satisfies `predicate`; records in
    // `sub_paths` (under `key`) the symbol paths below `path` whose node does,
    // and the paths at which a reference leads back into a schema being
    // searched. Stops adding beyond 1000 paths; more than 20 repeated
    // references count as found.
    bool find_sub_paths(const std::function<bool(const JsonSchema*)>& predicate, const SchemaKey& key,
                        SubPaths& sub_paths, const std::string& path, SchemaRecursionCheck& check) const;
    // The paths below this node whose node has "addSymbol" set.
    SubPaths find_nested_addsymbol_fields() const;

    // Serialisation (src/schema/schema_serialize.cpp)
    // Writes this node as a JSON-schema document into `target` (a struct
    // whose members are the keywords; the bare literal for true and false).
    // References come out as "$ref" texts, expanded, embedded or made
    // absolute as `flags` say; resolution failures leave them unexpanded.
    void to_value(Value& target, SerializationFlags flags, SchemaRecursionCheck& check) const;
    // The definitions of `source` below `path` under target["definitions"],
    // each from its per-flags cache in the registry. Returns (whether
    // target changed, the definition version read).
    static std::pair<bool, int32_t> get_definitions(const std::string& source, const std::string& path,
                                                    Value& target, SerializationFlags flags);
    // Adds the names of the definitions this node uses, directly or through
    // them, leaving out those of the listed sources.
    void used_definitions(std::set<std::string>& names, const std::vector<std::string>& sources,
                          SchemaRecursionCheck& check) const;
    // to_value as compact JSON text.
    std::string to_string(SerializationFlags flags) const;
    // The serialised schema of the part of a value at a symbol path; when
    // the path leads below this node, with what calling this node as a
    // function takes ("function", "writeValue") added.
    Value sub_path_to_value(const std::string& path, PositionModeFlags position, SerializationFlags flags) const;

private:
    // The path under which this node's children stand.
    std::string base_path() const;
    void parse_keywords(rapidjson::Value& schema, SerializationFlags flags);
    void parse_definitions(rapidjson::Value& schema, const std::string& base, SerializationFlags flags);
    void parse_combinators(rapidjson::Value& schema, const std::string& base);
    void parse_default(rapidjson::Value& schema);
    void parse_write_value(rapidjson::Value& schema, const std::string& base, SerializationFlags flags);
    void keep_attributes(rapidjson::Value& schema);
    // The walk behind access_r and access_schema_r.
    template <typename R>
    R walk(const std::function<R(const JsonSchema&)>& function, const R& fallback, const R& stop,
           JsonSchemaAccessTypeFlags flags, SchemaRecursionCheck& check, const Value* value,
           bool test_answer) const;
    ValueType declared_type(JsonSchemaConstPtr& declaring, const Value* value, SchemaRecursionCheck& check) const;
    // The steps of validate_throws_child (src/schema/schema_validate.cpp).
    // A value under the meta-schema's reference must read as a schema; its
    // definitions are not registered.
    void check_schema_text(const Value& value) const;
    // Validation by the node "$ref" names; references repeated on the chain
    // or at one depth of the value fail with RECURSION.
    void validate_ref_target(Value& value, const JsonSchemaConstPtr& owner, const Value& root, ValidationMode mode,
                             const std::string& path, SchemaRecursionCheck& check) const;
    // "oneOf": exactly one member must match a copy of the value, which then
    // replaces it; answers the member that matched.
    const JsonSchema& match_one_of(const std::vector<JsonSchemaPtr>& members, Value& value,
                                   const JsonSchemaConstPtr& owner, const Value& root, ValidationMode mode,
                                   const std::string& path, SchemaRecursionCheck& check) const;
    // "anyOf": the first member that matches a copy of the value; the copy
    // replaces it.
    void match_any_of(const std::vector<JsonSchemaPtr>& members, Value& value, const JsonSchemaConstPtr& owner,
                      const Value& root, ValidationMode mode, const std::string& path,
                      SchemaRecursionCheck& check) const;
    // The value a function takes: checked by `write`, or, without one, null
    // under RejectVoid.
    void validate_written_value(const JsonSchemaConstPtr& write, Value& value, const JsonSchemaConstPtr& owner,
                                const Value& root, ValidationMode mode, const std::string& path,
                                SchemaRecursionCheck& check) const;
    // The type step: the value must have the resolved type or convert to it.
    void check_type(Value& value, ValidationMode mode, const std::string& path, SchemaRecursionCheck& check) const;
    // "enum": the value, or its conversion to an entry's type, equals an entry.
    void check_enum(const Value& value, const std::string& path) const;
    // A new owned child at `child_path`, parsed from `schema`.
    JsonSchemaPtr make_child(const std::string& child_path, rapidjson::Value& schema, SerializationFlags flags);
};

namespace detail {
// Whether a validation error only says that the value does not fit: trials
// ("not", "if", "oneOf", "anyOf", "contains") take such an error for a failed
// match; any other error (a reference that repeats or resolves nowhere, a
// broken schema) ends the whole validation.
bool is_mismatch(const general_exception& error);
}  // namespace detail

}  // namespace VexoSrv
