// Type resolution and node access: the walk through "$ref" and the
// combinators, the type a schema stands for, children and attributes.
//
// Every walk carries one recursion check: references are entered through a
// visitor keyed by the target's recursion key, and a reference met again on
// the same chain ends that branch. Combinator members and guess_type share
// the caller's check, so a definition that reaches itself through "anyOf" or
// "oneOf" ends as well.

#include <algorithm>
#include <optional>
#include <type_traits>

#include "helper/conversions.h"
#include "json/exceptions.h"
#include "json/schema_object.h"
#include "json/schema_string.h"
#include "json/schema_validator.h"
#include "schema_date_time.h"

namespace VexoSrv {

namespace {

// Bound on check.counter in walk(): once the counter exceeds 20, a reference yields the fallback
// even if its target is new on the chain.
constexpr uint32_t max_repetitions = 20;

// Any name other than "allOf" and "anyOf" is taken as "oneOf", so a new kind of combinator needs
// its own case here.
JsonSchemaAccessTypeFlags flag_of(const std::string& combinator)
{
    if (combinator == "allOf")
        return JsonSchemaAccessTypeFlags::AllOf;
    if (combinator == "anyOf")
        return JsonSchemaAccessTypeFlags::AnyOf;
    return JsonSchemaAccessTypeFlags::OneOf;
}

// Whether `member` accepts a copy of `value` in trial mode.
bool fits(const JsonSchema& member, const Value& value, SchemaRecursionCheck& check)
{
    Value copy = value;
    try {
        member.validate_throws(copy, member.shared_from_this(), copy, ValidationMode::MatchOnly, "", check);
    } catch (const general_exception&) {
        // Only a general_exception means that the value does not fit; other exceptions, such as a
        // failed allocation, pass through to the caller.
        return false;
    }
    return true;
}

// References are followed whatever the flags say; the flags select combinators. This set leaves
// out "anyOf" and "oneOf", whose members are alternatives and do not speak for the whole schema.
constexpr JsonSchemaAccessTypeFlags walk_refs_all_of = JsonSchemaAccessTypeFlags::AllOf;
constexpr JsonSchemaAccessTypeFlags walk_all =
    JsonSchemaAccessTypeFlags::AllOf | JsonSchemaAccessTypeFlags::AnyOf | JsonSchemaAccessTypeFlags::OneOf;
// For functions that append to a list: CollectAllOf keeps the walk going through the "allOf"
// members after one of them has answered.
constexpr JsonSchemaAccessTypeFlags walk_collect = walk_all | JsonSchemaAccessTypeFlags::CollectAllOf;

}  // namespace

// Asks this schema first, then the target of its reference, then the members of the selected
// combinators, depth first. Once a reference resolves, the combinators beside it are not visited;
// an unresolved one falls through to them.
template <typename R>
R JsonSchema::walk(const std::function<R(const JsonSchema&)>& function, const R& fallback, const R& stop,
                   JsonSchemaAccessTypeFlags flags, SchemaRecursionCheck& check, const Value* value,
                   bool test_answer) const
{
    R answer = function(*this);
    // `stop` is the answer that means "nothing here, go on". With std::optional<bool> it is
    // nullopt, so an optional holding false is a real answer and ends the walk.
    if (!(answer == stop))
        return answer;
    if (!ref.empty()) {
        if (JsonSchemaConstPtr target = resolve_ref(source, ref, nullptr)) {
            SchemaRecursionCheck::Visitor visitor(check);
            visitor.visit(target->recursion_key(), target);
            // The visitor stays in scope during the nested walk, so a target that leads back to
            // itself is seen as repeated and ends with the fallback instead of recursing forever.
            if (visitor.repeated || check.counter > max_repetitions)
                return fallback;
            return target->walk(function, fallback, stop, flags, check, value, test_answer);
        }
    }
    for (const auto& combinator : combinators) {
        if (!has_flag(flags, flag_of(combinator.first)))
            continue;
        const bool one_of = combinator.first == "oneOf";
        const bool collect =
            combinator.first == "allOf" && has_flag(flags, JsonSchemaAccessTypeFlags::CollectAllOf);
        for (const auto& member : combinator.second) {
            // Here the value belongs to the schema being walked, so a "oneOf" member that rejects
            // it is skipped with everything below it. Members of "anyOf" are not tested.
            if (one_of && value && !test_answer && !fits(*member, *value, check))
                continue;
            R found = member->walk(function, fallback, stop, flags, check, value, test_answer);
            // Here the value belongs to the schema that was found, so the answer is tested, not
            // the member. The check is compiled for schema pointers alone, since the other result
            // types cannot validate a value.
            if constexpr (std::is_same_v<R, JsonSchemaConstPtr>) {
                if (one_of && value && test_answer && found && !fits(*found, *value, check))
                    continue;
            }
            // A collecting "allOf" ignores the answer so that later members run too; what they
            // gather is in the list that the function fills.
            if (static_cast<bool>(found) && !collect)
                return found;
        }
    }
    return fallback;
}

template <typename R>
R JsonSchema::access_r(const std::function<R(const JsonSchema&)>& function, const R& fallback, const R& stop,
                       JsonSchemaAccessTypeFlags flags, SchemaRecursionCheck& check, const Value* value) const
{
    return walk(function, fallback, stop, flags, check, value, false);
}

// The template is defined in this source file, so other sources can link only to the result types
// instantiated here. A new result type needs its own line.
template JsonSchemaConstPtr JsonSchema::access_r(const std::function<JsonSchemaConstPtr(const JsonSchema&)>&,
                                                 const JsonSchemaConstPtr&, const JsonSchemaConstPtr&,
                                                 JsonSchemaAccessTypeFlags, SchemaRecursionCheck&,
                                                 const Value*) const;
template const Value* JsonSchema::access_r(const std::function<const Value*(const JsonSchema&)>&,
                                           const Value* const&, const Value* const&, JsonSchemaAccessTypeFlags,
                                           SchemaRecursionCheck&, const Value*) const;
template std::optional<int64_t> JsonSchema::access_r(
    const std::function<std::optional<int64_t>(const JsonSchema&)>&, const std::optional<int64_t>&,
    const std::optional<int64_t>&, JsonSchemaAccessTypeFlags, SchemaRecursionCheck&, const Value*) const;
template std::optional<bool> JsonSchema::access_r(const std::function<std::optional<bool>(const JsonSchema&)>&,
                                                  const std::optional<bool>&, const std::optional<bool>&,
                                                  JsonSchemaAccessTypeFlags, SchemaRecursionCheck&,
                                                  const Value*) const;
template bool JsonSchema::access_r(const std::function<bool(const JsonSchema&)>&, const bool&, const bool&,
                                   JsonSchemaAccessTypeFlags, SchemaRecursionCheck&, const Value*) const;
template const std::string* JsonSchema::access_r(const std::function<const std::string*(const JsonSchema&)>&,
                                                 const std::string* const&, const std::string* const&,
                                                 JsonSchemaAccessTypeFlags, SchemaRecursionCheck&,
                                                 const Value*) const;

// `child` is a value of the wanted child, not of this schema. For a "oneOf" of two object schemas
// and a child value 80, no object schema would accept 80, so the child schema found in each member
// is tested against it instead.
JsonSchemaConstPtr JsonSchema::access_schema_r(const std::function<JsonSchemaConstPtr(const JsonSchema&)>& function,
                                               const JsonSchemaConstPtr& fallback, const JsonSchemaConstPtr& stop,
                                               JsonSchemaAccessTypeFlags flags, SchemaRecursionCheck& check,
                                               const Value* child) const
{
    return walk(function, fallback, stop, flags, check, child, true);
}

const std::string& JsonSchema::access_ref(const std::function<const std::string&(const JsonSchema&)>& function,
                                          const std::string& fallback_text, JsonSchemaAccessTypeFlags flags,
                                          SchemaRecursionCheck& check, const Value* value) const
{
    // The walk carries a pointer to the text, so `function` must return a reference to storage
    // that outlives the call, such as a field of the schema, and not to a temporary.
    const std::string* found = access_r<const std::string*>(
        [&](const JsonSchema& schema) -> const std::string* {
            const std::string& text = function(schema);
            return text == fallback_text ? nullptr : &text;
        },
        nullptr, nullptr, flags, check, value);
    // With nothing found, this schema's own text equals fallback_text. Returning the own text
    // avoids handing out a reference to the argument, which may be a temporary of the caller.
    return found ? *found : function(*this);
}

// ---- types

ValueType JsonSchema::type(DepthOptions depth, JsonSchemaConstPtr owner, SchemaRecursionCheck& check) const
{
    // Reference depth looks through references alone and ends at a declared value_type; any other
    // depth goes through the full resolution with combinators and "convert".
    if (depth != DepthOptions::Reference) {
        JsonSchemaConstPtr declaring;
        return type(declaring, nullptr, check);
    }
    if (!ref.empty()) {
        if (JsonSchemaConstPtr target = resolve_ref(source, ref, owner)) {
            SchemaRecursionCheck::Visitor visitor(check);
            visitor.visit(target->recursion_key(), target);
            // A reference already on the chain is not entered again; the type written on this
            // schema is the answer then.
            if (!visitor.repeated)
                return target->type(DepthOptions::Reference, owner, check);
        }
    }
    return value_type;
}

ValueType JsonSchema::type(DepthOptions depth, JsonSchemaConstPtr owner) const
{
    SchemaRecursionCheck check;
    return type(depth, std::move(owner), check);
}

ValueType JsonSchema::declared_type(JsonSchemaConstPtr& declaring, const Value* value,
                                    SchemaRecursionCheck& check) const
{
    // A resolved reference takes precedence over a type written beside it, and `declaring` is then
    // set by the target's resolution. Without a usable reference this schema is the declaring one.
    if (!ref.empty()) {
        if (JsonSchemaConstPtr target = resolve_ref(source, ref, nullptr)) {
            SchemaRecursionCheck::Visitor visitor(check);
            visitor.visit(target->recursion_key(), target);
            if (!visitor.repeated)
                return target->type(declaring, value, check);
        }
    }
    declaring = shared_from_this();
    return value_type;
}

namespace {

bool is_string_like(ValueType type)
{
    return type != ValueType::String && JsonSchemaString::is_string_type(type);
}

// The "allOf" merge of two definite types; Any for a conflict.
ValueType merge_types(ValueType a, ValueType b)
{
    if (a == b)
        return a;
    // A value that meets both an integer and a real type must be an integer, so the narrower type
    // wins.
    if ((a == ValueType::Int && b == ValueType::Double) || (a == ValueType::Double && b == ValueType::Int))
        return ValueType::Int;
    if (a == ValueType::String && is_string_like(b))
        return b;
    if (b == ValueType::String && is_string_like(a))
        return a;
    // Pairs not named above conflict even when both are numbers: Int with Int64 gives Any.
    return ValueType::Any;
}

// The value type a "convert" rule gives; none for no rule or another one.
std::optional<ValueType> conversion_type(const std::string& convert)
{
    if (convert == "number")
        return ValueType::Double;
    if (convert == "string")
        return ValueType::String;
    if (convert == "boolean")
        return ValueType::Bool;
    if (convert == "bigint64")
        return ValueType::Int64;
    return std::nullopt;
}

// The type the "allOf" members agree on: none when no member names one, Any
// when two conflict.
std::optional<ValueType> all_of_type(const std::vector<JsonSchemaPtr>& members, const Value* value,
                                     SchemaRecursionCheck& check)
{
    // Any stands for "no type yet" during the loop, and a member without a type adds no
    // constraint.
    ValueType merged = ValueType::Any;
    for (const auto& member : members) {
        JsonSchemaConstPtr unused;
        const ValueType member_type = member->type(unused, value, check);
        if (member_type == ValueType::Any)
            continue;
        if (merged == ValueType::Any) {
            merged = member_type;
            continue;
        }
        merged = merge_types(merged, member_type);
        // A conflict must leave at once, because Any would look like "no type yet" to the next
        // member. For Int, Bool, String the loop would otherwise start over and answer String.
        if (merged == ValueType::Any)
            return ValueType::Any;
    }
    // The caller treats the two outcomes differently: with none it tries the next combinator, with
    // Any it stops.
    if (merged == ValueType::Any)
        return std::nullopt;
    return merged;
}

// The type of the first member (of those whose type is not only inferred)
// that the value fits once converted strictly to that type; the member
// becomes `declaring`. Any when that member names no type, none when no
// member fits.
std::optional<ValueType> fitting_member_type(const std::vector<JsonSchemaPtr>& members, const Value& value,
                                             JsonSchemaConstPtr& declaring, SchemaRecursionCheck& check)
{
    for (const auto& member : members) {
        // An inferred type is weaker evidence than a written one, so these members are left to
        // preferred_member_type.
        if (member->type_inferred)
            continue;
        JsonSchemaConstPtr unused;
        const ValueType member_type = member->type(unused, &value, check);
        Value copy = value;
        // Conversion works on a fresh copy for each member, so a failed attempt does not affect
        // the next one.
        convert_strict(copy, member_type);
        // A copy that did not reach the member's type rules the member out. A member without a
        // type skips this test and is judged by validation alone.
        if (member_type != ValueType::Any && copy.type() != member_type)
            continue;
        if (!fits(*member, copy, check))
            continue;
        if (member_type != ValueType::Any)
            declaring = member;
        return member_type;
    }
    return std::nullopt;
}

// Without a value (or for members whose type was only inferred): the first
// definite type, replaced by a later one when the member taken has a
// default, or by a string-like type while it is a string. The member taken
// becomes `declaring`; Any when none is taken.
ValueType preferred_member_type(const std::vector<JsonSchemaPtr>& members, const Value* value,
                                JsonSchemaConstPtr& declaring, SchemaRecursionCheck& check)
{
    JsonSchemaConstPtr taken;
    ValueType taken_type = ValueType::Any;
    for (const auto& member : members) {
        // With a value, members with a written type were already tried by fitting_member_type, so
        // only inferred ones remain. Without a value all members take part.
        if (value && !member->type_inferred)
            continue;
        JsonSchemaConstPtr unused;
        const ValueType member_type = member->type(unused, nullptr, check);
        if (member_type == ValueType::Any)
            continue;
        // A member with a default gives way to the next typed one. For Int with a default, then
        // Bool and Double without, Bool replaces Int and then stays, as it has no default.
        if (!taken || taken->default_value ||
            (taken_type == ValueType::String && JsonSchemaString::is_string_type(member_type))) {
            taken = member;
            taken_type = member_type;
        }
    }
    if (taken)
        declaring = taken;
    return taken_type;
}

}  // namespace

// Tries the sources of a type from strongest to weakest: a "convert" rule, the declared type, the
// combinators in the order of their container, a type shared by all alternatives, and last
// whatever a reference supplies. `declaring` receives the schema that the type comes from where
// one is known, and is otherwise left as the caller passed it.
ValueType JsonSchema::type(JsonSchemaConstPtr& declaring, const Value* value, SchemaRecursionCheck& check) const
{
    // A "convert" rule overrides the declared type, because the value has the converted type
    // afterwards. `declaring` is not touched on this path.
    if (const std::optional<ValueType> converted = conversion_type(convert))
        return *converted;
    if (value_type != ValueType::Any)
        return declared_type(declaring, value, check);

    for (const auto& combinator : combinators) {
        const auto& members = combinator.second;
        if (combinator.first == "allOf") {
            const std::optional<ValueType> merged = all_of_type(members, value, check);
            if (!merged)
                continue;
            // The merged type may come from several members together, so this schema is named as
            // declaring it. A conflict returns Any without looking at further combinators.
            if (*merged != ValueType::Any)
                declaring = shared_from_this();
            return *merged;
        }
        if (value) {
            const std::optional<ValueType> fitting = fitting_member_type(members, *value, declaring, check);
            if (fitting && *fitting != ValueType::Any)
                return *fitting;
            // The value fits a member that names no type, so guessing a type from the other
            // members would be wrong; the next combinator may still supply one.
            if (fitting)
                continue;
        }
        const ValueType preferred = preferred_member_type(members, value, declaring, check);
        if (preferred != ValueType::Any)
            return preferred;
    }
    // Reached, for example, when the value fits no member. If all alternatives share a type, it
    // still holds: two Int members give Int for a text that neither accepts.
    for (const char* combinator : {"oneOf", "anyOf"}) {
        const ValueType guessed = guess_type(combinator, check);
        if (guessed != ValueType::Any)
            return guessed;
    }
    // value_type is Any here, so a type can only come from the reference; otherwise the result is
    // Any with this schema as declaring.
    return declared_type(declaring, value, check);
}

ValueType JsonSchema::guess_type(const std::string& combinator) const
{
    SchemaRecursionCheck check;
    return guess_type(combinator, check);
}

ValueType JsonSchema::guess_type(const std::string& combinator, SchemaRecursionCheck& check) const
{
    const auto members = combinators.find(combinator);
    // The empty list is ruled out here so that `common` is set when it is dereferenced at the end.
    if (members == combinators.end() || members->second.empty())
        return ValueType::Any;
    std::optional<ValueType> common;
    for (const auto& member : members->second) {
        const ValueType member_type = member->type(DepthOptions::Full, nullptr, check);
        // One differing member is enough for Any, and an untyped member counts as differing:
        // String beside Any gives Any.
        if (common && *common != member_type)
            return ValueType::Any;
        common = member_type;
    }
    return *common;
}

namespace {

// A date-time text is read as the format reads it (any RFC 3339 offset); a
// text that does not convert stays the text it was.
void convert_text(Value& value, ValueType type)
{
    if (type == ValueType::DateTime) {
        // A text that this reader does not accept is not rejected yet; it goes on to the general
        // conversion below.
        if (const std::optional<int64_t> ns = detail::read_date_time_ns(value.get_string())) {
            value = Value(Timestamp(*ns));
            return;
        }
    }
    Value converted = value;
    converted.set_type(ValueType::Any);
    if (converted.convert(type))
        value = std::move(converted);
}

}  // namespace

// SUCCESS means that this type is handled here, not that the value now has it. A text "abc" for an
// Int64 schema stays a String and still gives SUCCESS, so the caller must check the value's type
// afterwards.
ErrorValue JsonSchema::convert_type(Value* value) const
{
    if (!value)
        return ErrorValue::INVALID_FIELD;
    if (value->type() == value_type)
        return ErrorValue::SUCCESS;
    switch (value_type) {
    case ValueType::Map:
        // The host's set_type empties the value; convert relabels it and
        // keeps the members.
        if (value->type() == ValueType::Struct)
            value->convert(ValueType::Map);
        return ErrorValue::SUCCESS;
    case ValueType::Binary:
    case ValueType::Int64:
    case ValueType::DateTime:
    case ValueType::TimeSpan:
        // Text takes its own path because date-time text needs the format's reader before the
        // general conversion.
        if (value->type() == ValueType::String)
            convert_text(*value, value_type);
        else
            value->convert(value_type);
        return ErrorValue::SUCCESS;
    // Types such as String or Bool are not converted; a value of another type is reported as
    // INVALID_FIELD and left unchanged.
    default:
        return ErrorValue::INVALID_FIELD;
    }
}

// ---- children and attributes

JsonSchemaConstPtr JsonSchema::node_internal(const std::string& name, int64_t index,
                                             SchemaRecursionCheck& check) const
{
    // A schema that stands for a schema reference answers for any child name or index with itself,
    // so lookups below it can go to any depth.
    if (is_schema_ref_internal())
        return shared_from_this();
    // Null is the "go on" answer, so the walk continues into the reference and combinators.
    if (!type_family)
        return nullptr;
    // A negative index selects the lookup by name, so callers looking up by position must pass
    // zero or more.
    return index < 0 ? type_family->node(*this, name, check) : type_family->node(*this, index, check);
}

JsonSchemaConstPtr JsonSchema::node(const std::string& name, const Value* child, SchemaRecursionCheck& check) const
{
    // The lambda passes on the same check that the walk uses, so references entered inside the
    // type family belong to the same chain.
    return access_schema(
        [&](const JsonSchema& schema) { return schema.node_internal(name, -1, check); }, nullptr, walk_all, check,
        child);
}

JsonSchemaConstPtr JsonSchema::node(int64_t index, const Value* child, SchemaRecursionCheck& check) const
{
    return access_schema(
        [&](const JsonSchema& schema) { return schema.node_internal("", index, check); }, nullptr, walk_all,
        check, child);
}

JsonSchemaConstPtr JsonSchema::node(const std::string& name, const Value* child) const
{
    SchemaRecursionCheck check;
    return node(name, child, check);
}

JsonSchemaConstPtr JsonSchema::node(int64_t index, const Value* child) const
{
    SchemaRecursionCheck check;
    return node(index, child, check);
}

bool JsonSchema::nodes_internal(std::vector<JsonSchemaConstPtr>& children, SchemaRecursionCheck& check) const
{
    if (type_family)
        type_family->nodes(*this, children, check);
    // The test covers the whole list, including entries from before the call, so callers should
    // start with an empty one.
    return !children.empty();
}

bool JsonSchema::nodes(std::vector<JsonSchemaConstPtr>& children, SchemaRecursionCheck& check) const
{
    // Children from "allOf" members are gathered together, while among "anyOf" and "oneOf" members
    // the walk ends at the first that answers true.
    return access_r<bool>([&](const JsonSchema& schema) { return schema.nodes_internal(children, check); }, false,
                          false, walk_collect, check, nullptr);
}

bool JsonSchema::node_names_internal(std::vector<std::string>& names, SchemaRecursionCheck& check) const
{
    // A local list keeps the names to this schema's own children; using a shared one would add
    // earlier names again.
    std::vector<JsonSchemaConstPtr> children;
    nodes_internal(children, check);
    // Names are not checked for duplicates, so a property declared in two "allOf" members is
    // listed twice.
    for (const auto& child : children)
        names.push_back(child->name);
    return !names.empty();
}

bool JsonSchema::node_names(std::vector<std::string>& names, SchemaRecursionCheck& check) const
{
    return access_r<bool>([&](const JsonSchema& schema) { return schema.node_names_internal(names, check); },
                          false, false, walk_collect, check, nullptr);
}

bool JsonSchema::node_names(std::vector<std::string>& names) const
{
    SchemaRecursionCheck check;
    return node_names(names, check);
}

const Value* JsonSchema::get_attribute_internal(const std::string& field, SchemaRecursionCheck&) const
{
    return get_field_internal(field);
}

Value JsonSchema::get_field(const std::string& field, SchemaRecursionCheck& check) const
{
    // The nearest schema that has the field wins: a field written beside a reference hides the one
    // in its target. No value is passed, so "oneOf" members are taken in order without a test.
    const Value* found = access_r<const Value*>(
        [&](const JsonSchema& schema) { return schema.get_attribute_internal(field, check); }, nullptr, nullptr,
        walk_all, check, nullptr);
    // The caller gets its own copy, or an unset Value when no schema in the walk has the field.
    return found ? *found : Value();
}

Value JsonSchema::get_field(const std::string& field) const
{
    SchemaRecursionCheck check;
    return get_field(field, check);
}

std::string JsonSchema::doc() const
{
    SchemaRecursionCheck check;
    // Text found in an "anyOf" or "oneOf" member describes one alternative, so it is not reported
    // as the documentation of the whole schema.
    const Value* found = access_r<const Value*>(
        [&](const JsonSchema& schema) { return schema.get_attribute_internal("doc", check); }, nullptr, nullptr,
        walk_refs_all_of, check, nullptr);
    return found ? found->get_string() : std::string();
}

std::optional<bool> JsonSchema::is_required_internal(const std::string& property) const
{
    // This check also guards the cast below, which is valid only for the object type family.
    // Nullopt lets the walk go on to a reference or an "allOf" member.
    if (!is_object())
        return std::nullopt;
    const auto& required = static_cast<const JsonSchemaObject&>(*type_family).required;
    // An object schema without a "required" list answers false, not nullopt, and so ends the walk.
    if (!required)
        return false;
    return std::find(required->begin(), required->end(), property) != required->end();
}

bool JsonSchema::is_required(const std::string& property) const
{
    SchemaRecursionCheck check;
    const std::optional<bool> answer = access_r<std::optional<bool>>(
        [&](const JsonSchema& schema) { return schema.is_required_internal(property); }, std::nullopt,
        std::nullopt, walk_refs_all_of, check, nullptr);
    // No object schema was met, so the property counts as optional.
    return answer.value_or(false);
}

bool JsonSchema::is_schema_ref_internal() const
{
    // The name alone is enough: a property called "schemaRef" is treated as a schema reference
    // whatever its own keywords say.
    return ref_kind == RefKind::MetaSchema || name == "schemaRef";
}

bool JsonSchema::is_schema_ref(SchemaRecursionCheck& check) const
{
    // One alternative that is a schema reference makes the answer true, since there is no value
    // here to choose between "oneOf" members.
    return access_r<bool>([](const JsonSchema& schema) { return schema.is_schema_ref_internal(); }, false, false,
                          walk_all, check, nullptr);
}

bool JsonSchema::is_schema_ref() const
{
    SchemaRecursionCheck check;
    return is_schema_ref(check);
}

}  // namespace VexoSrv
