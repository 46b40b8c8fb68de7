#pragma once
// The type families of a schema node: the interface every family implements
// (IJsonSchemaBase, in its fixed slot order), the flag words its slots take,
// the record of the family choice (TypeCheck), the template that gives every
// slot a default body (JsonSchemaDefaults), and the three small families of
// no particular kind, of the literal true/false and of "if"/"then"/"else".
//
// A family is created empty by the parser's family choice, filled by parse,
// and only read afterwards. Families hold child schemas by shared pointer;
// copying or cloning a family shares the children.
//
// The default to_value writes the "type" of detail::to_value; the default
// get_random is detail::get_random. The default validate is the type check of
// detail::validate_type; the default get_default adds nothing.
//
// Thread safety: a finished family may be read by several threads at once.
// Failures: parse and isA throw the exceptions of json/exceptions.h.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "VexoSrvExtValue.h"
#include "helper/recursion_check.h"

namespace VexoSrv {

class JsonSchema;
class IJsonSchemaBase;

using JsonSchemaPtr = std::shared_ptr<JsonSchema>;
using JsonSchemaConstPtr = std::shared_ptr<const JsonSchema>;
using JsonSchemaFamilyPtr = std::shared_ptr<IJsonSchemaBase>;
// The recursion guard every slot signature takes. Beside the open references
// it counts how far a validation has stepped into the value: a reference met
// again at the same depth has not stepped into the value since, so it would
// repeat forever.
// Recursive schemas whose combinators try every member at every level cost
// work exponential in the depth; the repeated visits a validation may make
// are bounded by the size of its value.
struct SchemaRecursionCheck : RecursionCheck<std::weak_ptr<const JsonSchema>> {
    uint32_t value_depth = 0;
    uint64_t repeated_visits = 0;
    uint64_t repeated_budget = UINT64_MAX;
};

namespace detail {
// Holds one step into a member, element or name of the validated value.
class ValueStep {
public:
    explicit ValueStep(SchemaRecursionCheck& check) : check(check) { ++check.value_depth; }
    ValueStep(const ValueStep&) = delete;
    ValueStep& operator=(const ValueStep&) = delete;
    ~ValueStep() { --check.value_depth; }

private:
    SchemaRecursionCheck& check;
};
}  // namespace detail

// Bit operators for the flag words below.
template <typename E>
struct is_flag_word : std::false_type {};

template <typename E, std::enable_if_t<is_flag_word<E>::value, int> = 0>
constexpr E operator|(E a, E b)
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}
template <typename E, std::enable_if_t<is_flag_word<E>::value, int> = 0>
constexpr E operator&(E a, E b)
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}
template <typename E, std::enable_if_t<is_flag_word<E>::value, int> = 0>
constexpr E operator~(E a)
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(~static_cast<U>(a));
}
// Whether any bit of `bits` is set in `flags`.
template <typename E, std::enable_if_t<is_flag_word<E>::value, int> = 0>
constexpr bool has_flag(E flags, E bits)
{
    using U = std::underlying_type_t<E>;
    return (static_cast<U>(flags) & static_cast<U>(bits)) != 0;
}

// Flags of parsing and serialisation.
enum class SerializationFlags : uint32_t {
    None = 0,
    ExpandRefs = 0x0001,
    EmbedDefinitions = 0x0008,
    AbsoluteRefs = 0x0010,
    WithDefinitions = 0x0020,
    OmitDefaultConfigurable = 0x0040,
    ServerRefs = 0x0080,
    CompactStorage = 0x0100,  // defaults: every implicitly accessible property, not only required ones
    MergeUniformOneOf = 0x0200,
    SkipRecursiveRefs = 0x0800,
    DefinitionBody = 0x1000,
};
template <>
struct is_flag_word<SerializationFlags> : std::true_type {};

// Flags of validation.
enum class ValidationMode : uint32_t {
    None = 0,
    Correct = 0x01,
    AllowMissingRequired = 0x02,
    Nested = 0x04,
    MatchOnly = 0x08,
    IgnoreMinItems = 0x10,
    IgnoreFunction = 0x20,
    RejectVoid = 0x40,
};
template <>
struct is_flag_word<ValidationMode> : std::true_type {};

namespace detail {
// Flags of random values.
enum class RandomMode : uint32_t {
    None = 0,
    Valid = 0x1,
    Large = 0x4,
};
// Random values: the generator of the families without one of their own; a
// null value becomes a value of the schema's own type (a random boolean).
void get_random(RandomMode mode, JsonSchemaConstPtr owner, const std::string& path, const Value& root,
                const JsonSchema& node, Value& target, SchemaRecursionCheck& check);
}  // namespace detail
template <>
struct is_flag_word<detail::RandomMode> : std::true_type {};

// Flags of a walk through references and combinators.
enum class JsonSchemaAccessTypeFlags : uint32_t {
    None = 0,
    AllOf = 0x1,
    AnyOf = 0x2,
    OneOf = 0x4,
    CollectAllOf = 0x8,
};
template <>
struct is_flag_word<JsonSchemaAccessTypeFlags> : std::true_type {};

// Flags of the walks along a symbol path.
enum class PositionModeFlags : uint32_t {
    None = 0,
    SkipSymbolName = 0x2,  // follow only the indices of the first component
    StopAtParent = 0x4,    // do not descend into the final name
    CreateMissing = 0x8,   // create missing nodes from a schema's defaults
};
template <>
struct is_flag_word<PositionModeFlags> : std::true_type {};

// How far type resolution looks: Reference follows "$ref" and otherwise takes
// the schema's own value type; any other value resolves fully.
enum class DepthOptions : int32_t { Reference = 0, Full = 1 };

// What a node's "$ref" points at; None for a node without one.
enum class RefKind : int32_t {
    None = 0,
    Root = 1,        // "#": the root of the node's own document
    MetaSchema = 2,  // the meta-schema's URI: the node validates schemas
    Target = 3,      // a definition or a pointer, in this document or another
};

// The numbers of the type families.
enum class SchemaType : int32_t {
    Base = 0,
    String = 1,
    Object = 2,
    Integer = 3,
    Array = 4,
    Boolean = 5,
    Const = 6,
    Not = 7,
    Conditional = 8,
    MediaType = 9,
};

// The family choice, passed through the families' isA.
struct TypeCheck {
    bool decided = false;                  // a family has been chosen
    ValueType value_type = ValueType::Any;
    SchemaType schema_type = SchemaType::Base;
    std::set<ValueType> types;             // named by an explicit "type" array
    bool inferred = true;                  // chosen from keywords only so far
    bool value_type_from_type = false;     // a type name also replaces the value type

    // What an explicit type name (or "const") does to the check.
    void take_type_name(ValueType type, SchemaType family);
    // What a family's own keywords do: unless decided, the check takes the
    // type and family, and whether a later type name replaces the value
    // type; it is decided afterwards. A family that comes too late changes
    // nothing of the choice.
    void claim(ValueType type, SchemaType family, bool type_name_replaces);
};

// The slots of a type family, in their fixed order.
class IJsonSchemaBase {
public:
    virtual std::shared_ptr<IJsonSchemaBase> clone() const = 0;
    virtual SchemaType type() const = 0;
    virtual bool compare(const IJsonSchemaBase* other) const = 0;
    virtual void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                          SchemaRecursionCheck& check) const = 0;
    // `child`, when not null, restricts the per-member checks to members equal to it.
    virtual void validate_one_child(const JsonSchema& node, const std::string& path, Value& value,
                                    const Value* child, JsonSchemaConstPtr owner, const Value& root,
                                    ValidationMode mode, SchemaRecursionCheck& check) const = 0;
    virtual void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                          const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const = 0;
    virtual void get_random(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path,
                            const Value& root, const JsonSchema& node, Value& target,
                            SchemaRecursionCheck& check) = 0;
    virtual void get_default(const JsonSchema& node, Value& target, SerializationFlags flags,
                             SchemaRecursionCheck& check) = 0;
    virtual JsonSchemaConstPtr node(const JsonSchema& owner, const std::string& name,
                                    SchemaRecursionCheck& check) = 0;
    virtual JsonSchemaConstPtr node(const JsonSchema& owner, int64_t index, SchemaRecursionCheck& check) = 0;
    virtual void used_definitions(const JsonSchema& node, std::set<std::string>& names,
                                  const std::vector<std::string>& sources, SchemaRecursionCheck& check) const = 0;
    virtual void nodes(const JsonSchema& node, std::vector<JsonSchemaConstPtr>& children,
                       SchemaRecursionCheck& check) = 0;
    // Reads the family's keywords and appends each one it consumed to `handled`.
    virtual void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
                       std::vector<std::string>& handled, SerializationFlags flags) = 0;
    virtual bool convert(const std::string& name, Value& value, ValueType type) = 0;
    virtual ~IJsonSchemaBase() = default;
};

// Default bodies of every slot for the family T numbered N.
template <typename T, SchemaType N>
class JsonSchemaDefaults : public IJsonSchemaBase {
public:
    std::shared_ptr<IJsonSchemaBase> clone() const override
    {
        return std::make_shared<T>(static_cast<const T&>(*this));
    }
    SchemaType type() const override { return N; }
    bool compare(const IJsonSchemaBase* other) const override
    {
        return other && other->type() == type() &&
               static_cast<const T&>(*this) == static_cast<const T&>(*other);
    }
    void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check) const override;
    void validate_one_child(const JsonSchema& node, const std::string& path, Value& value, const Value*,
                            JsonSchemaConstPtr owner, const Value& root, ValidationMode mode,
                            SchemaRecursionCheck& check) const override
    {
        validate(node, path, value, std::move(owner), root, mode, check);
    }
    void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                  const Value&, ValidationMode mode, SchemaRecursionCheck& check) const override
    {
        validate_type(node, path, value, std::move(owner), mode, check);
    }
    void get_random(detail::RandomMode mode, JsonSchemaConstPtr owner, const std::string& path, const Value& root,
                    const JsonSchema& node, Value& target, SchemaRecursionCheck& check) override
    {
        detail::get_random(mode, std::move(owner), path, root, node, target, check);
    }
    void get_default(const JsonSchema&, Value&, SerializationFlags, SchemaRecursionCheck&) override {}
    JsonSchemaConstPtr node(const JsonSchema&, const std::string&, SchemaRecursionCheck&) override { return {}; }
    JsonSchemaConstPtr node(const JsonSchema&, int64_t, SchemaRecursionCheck&) override { return {}; }
    void used_definitions(const JsonSchema&, std::set<std::string>&, const std::vector<std::string>&,
                          SchemaRecursionCheck&) const override
    {
    }
    void nodes(const JsonSchema&, std::vector<JsonSchemaConstPtr>&, SchemaRecursionCheck&) override {}
    void parse(const std::string&, const std::string&, rapidjson::Value&, std::vector<std::string>&,
               SerializationFlags) override
    {
    }
    bool convert(const std::string&, Value&, ValueType) override { return false; }

    static void validate_type(const JsonSchema& node, const std::string& path, Value& value,
                              JsonSchemaConstPtr owner, ValidationMode mode, SchemaRecursionCheck& check);

    // A family without data equals every other family of its kind.
    bool operator==(const JsonSchemaDefaults&) const { return true; }
    bool operator!=(const JsonSchemaDefaults& other) const { return !(*this == other); }

    // Reads "type": a text is one type name, an array gives its text elements
    // in order (each also added to the check's types). The first name decides
    // the family; an unknown name throws syntax_exception. Returns whether the
    // check is decided.
    static bool isA(const rapidjson::Value& schema, TypeCheck& check);
};

// Null and boolean typed schemas, and schemas of no particular kind.
class JsonSchemaBase : public JsonSchemaDefaults<JsonSchemaBase, SchemaType::Base> {};

// The schema written as the literal true or false.
class JsonSchemaBoolean : public JsonSchemaDefaults<JsonSchemaBoolean, SchemaType::Boolean> {
public:
    // A JSON boolean sets `value`; anything else throws general_exception SYNTAX.
    void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
               std::vector<std::string>& handled, SerializationFlags flags) override;

    // The schema false rejects every value.
    void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                  const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const override;

    bool operator==(const JsonSchemaBoolean& other) const { return value == other.value; }
    bool operator!=(const JsonSchemaBoolean& other) const { return !(*this == other); }

    bool value = false;

    // Serialisation: the target becomes the bare literal.
    void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check) const override;
};

// "if", "then", "else". The sub-schemas are shared by copies of the family and
// compared by content.
class JsonSchemaConditional : public JsonSchemaDefaults<JsonSchemaConditional, SchemaType::Conditional> {
public:
    // "if" is always marked handled; each present keyword builds its schema at
    // the path with the keyword appended directly.
    void parse(const std::string& source, const std::string& path, rapidjson::Value& schema,
               std::vector<std::string>& handled, SerializationFlags flags) override;

    // "if" is tried on a copy without corrections, so trying it never
    // changes the value; "then" or "else" then validate the value itself.
    void validate(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                  const Value& root, ValidationMode mode, SchemaRecursionCheck& check) const override;

    bool operator==(const JsonSchemaConditional& other) const;
    bool operator!=(const JsonSchemaConditional& other) const { return !(*this == other); }

    JsonSchemaPtr if_schema;
    JsonSchemaPtr then_schema;
    JsonSchemaPtr else_schema;

    // Serialisation
    void to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                  SchemaRecursionCheck& check) const override;
    void used_definitions(const JsonSchema& node, std::set<std::string>& names,
                          const std::vector<std::string>& sources, SchemaRecursionCheck& check) const override;
};

namespace detail {
// "string", "null", "boolean", "array", "object", "integer", "number"
// (case-sensitive) to their value type and family; any other name throws
// syntax_exception at "type".
std::pair<ValueType, SchemaType> from_schema_type(const std::string& name);
// The type name a value type is written with.
const char* to_schema_type_string(ValueType type);
// The type check of the default family validation: the value's type must be
// in the type set, or fit the type the schema resolves to; throws
// invalid_type_exception.
void validate_type(const JsonSchema& node, const std::string& path, Value& value, JsonSchemaConstPtr owner,
                   ValidationMode mode, SchemaRecursionCheck& check);
// Both absent, or both present and equal by content.
bool same_schema(const JsonSchemaPtr& a, const JsonSchemaPtr& b);
// A count keyword: an integral number from 0 to 4294967295 (2.0 included);
// anything else throws syntax_exception at `path` with `detail`.
uint32_t parse_count(const rapidjson::Value& value, const std::string& path, const std::string& detail);
// Settings of the value converter for "const", "default", "enum" and kept
// attributes: member names are checked, values read as stored.
constexpr uint32_t schema_value_settings = 0x108;
// Settings for the values of "const", "enum" and "examples", which are only
// compared or shown and never become part of a value: any member name.
constexpr uint32_t compared_value_settings = 0x100;
// A JSON value read by the value converter.
ResultPair read_value(const rapidjson::Value& json, Value& target, uint32_t settings);
// Whether the schema object has any of the members.
bool has_any(const rapidjson::Value& schema, std::initializer_list<const char*> keywords);
// The member `keyword` of a schema object, marked handled; null when absent.
rapidjson::Value* take_keyword(rapidjson::Value& schema, const char* keyword, std::vector<std::string>& handled);
// path + "/" (unless the path is empty or ends with "/") + keyword.
std::string child_path(const std::string& path, const std::string& keyword);
// The most array elements one top-level get_default builds.
constexpr uint64_t max_default_elements = 100000;
// Counts `count` more elements against that bound; beyond it throws
// general_exception RANGE_MISMATCH at the node's path naming `keyword`.
void charge_default_elements(const JsonSchema& node, const char* keyword, uint64_t count);
// Serialisation of the families without keywords of their own: "type" as
// a list of the type set, or "boolean"/"null" for those types; nothing when
// the type was inferred.
void to_value(const JsonSchema& node, Value& target, SerializationFlags flags, SchemaRecursionCheck& check);
// "type" of a family with keywords of its own: the list of the type set when
// the node has one, else `name`; nothing when the type was inferred.
void write_type(const JsonSchema& node, Value& target, const char* name);
}  // namespace detail

template <typename T, SchemaType N>
void JsonSchemaDefaults<T, N>::to_value(const JsonSchema& node, Value& target, SerializationFlags flags,
                                        SchemaRecursionCheck& check) const
{
    detail::to_value(node, target, flags, check);
}

template <typename T, SchemaType N>
void JsonSchemaDefaults<T, N>::validate_type(const JsonSchema& node, const std::string& path, Value& value,
                                             JsonSchemaConstPtr owner, ValidationMode mode,
                                             SchemaRecursionCheck& check)
{
    detail::validate_type(node, path, value, std::move(owner), mode, check);
}

template <typename T, SchemaType N>
bool JsonSchemaDefaults<T, N>::isA(const rapidjson::Value& schema, TypeCheck& check)
{
    if (!schema.IsObject())
        return false;
    auto type = schema.FindMember("type");
    if (type == schema.MemberEnd())
        return check.decided;
    if (type->value.IsString()) {
        const auto named = detail::from_schema_type(type->value.GetString());
        check.take_type_name(named.first, named.second);
    } else if (type->value.IsArray()) {
        for (const auto& element : type->value.GetArray()) {
            if (!element.IsString())
                continue;
            const auto named = detail::from_schema_type(element.GetString());
            check.take_type_name(named.first, named.second);
            check.types.insert(named.first);
        }
    }
    return check.decided;
}

}  // namespace VexoSrv
