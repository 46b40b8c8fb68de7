// Validation and node access of the array family.
//
// Choices made where the rules alone would go wrong:
//   * "contains" tries each element on a copy without corrections: a schema
//     that fails for one element must not have changed it on the way.
//   * "uniqueItems" confirms a hash match by comparing the values, so two
//     different elements whose hashes collide are not taken for duplicates;
//     hash and comparison ignore the order of an object's members, and
//     elements that are numbers meet by value (1 and 1.0 are one item),
//     whether or not a number schema has read them before.

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "helper/symbol_path.h"
#include "json/exceptions.h"
#include "json/schema_array.h"
#include "json/schema_validator.h"
#include "json_equality.h"

namespace VexoSrv {

namespace {

const char* const implicit_items =
    "The items of this array cannot be read or written implicitly. They must be accessed directly.";

// Checks one element against one schema. With implicit_test set, a schema whose
// "allowImplicitAccess" is false is refused before the element is looked at, and the error names
// the path of the array. An absent attribute counts as true.
void validate_item(const JsonSchema& schema, bool implicit_test, const std::string& path, Value& element,
                   const std::string& element_path, const JsonSchemaConstPtr& owner, const Value& root,
                   ValidationMode mode, SchemaRecursionCheck& check)
{
    if (implicit_test && !schema.get_boolean_field("allowImplicitAccess", true))
        throw general_exception(path, ErrorValue::UNEXPECTED_FIELD, implicit_items);
    schema.validate_throws_child(element, nullptr, owner, root, mode, element_path, check);
}

// The first element equal to an earlier one; null when all differ.
const Value* first_duplicate(const Vector<Value>& elements)
{
    // Maps each hash to the elements seen with it. The pointers refer into the given vector, as
    // does the result, so the vector must not change while they are in use.
    std::unordered_multimap<uint32_t, const Value*> seen;
    for (const Value& element : elements) {
        const uint32_t hash = detail::compared_hash(element);
        const auto range = seen.equal_range(hash);
        if (std::any_of(range.first, range.second,
                        [&](const auto& entry) { return detail::same_compared(*entry.second, element); }))
            return &element;
        // Entered only after the lookup, so an element is never compared with itself. For [1, 2,
        // 1.0] the third element finds the first one and is returned.
        seen.emplace(hash, &element);
    }
    return nullptr;
}

}  // namespace

// The null child means that no element is singled out, so every one of them is checked against
// "items".
void JsonSchemaArray::validate(const JsonSchema& node, const std::string& path, Value& value,
                               JsonSchemaConstPtr owner, const Value& root, ValidationMode mode,
                               SchemaRecursionCheck& check) const
{
    validate_one_child(node, path, value, nullptr, std::move(owner), root, mode, check);
}

// Checks the whole array, but applies "items" only to elements equal to child when one is given.
// The size limits, "uniqueItems" and "contains" cover all elements in either case. A value that is
// not an array skips all this and goes straight to the general type check.
void JsonSchemaArray::validate_one_child(const JsonSchema& node, const std::string& path, Value& value,
                                         const Value* child, JsonSchemaConstPtr owner, const Value& root,
                                         ValidationMode mode, SchemaRecursionCheck& check) const
{
    if (value.type() == ValueType::Vector) {
        Vector<Value>& elements = value.get_vector();
        const uint64_t count = elements.size();
        // IgnoreMinItems lifts the lower limit alone; the upper one stays in force. The casts
        // extend the sign: a limit of 4294967295 becomes -1 and then the largest 64-bit number, so
        // no realistic array reaches it.
        if (min_items && !has_flag(mode, ValidationMode::IgnoreMinItems) &&
            count < static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(*min_items))))
            throw invalid_range_exception(path, Value(static_cast<int32_t>(*min_items)),
                                          Value(static_cast<int32_t>(count)));
        if (max_items && count > *max_items)
            throw invalid_range_exception(path, Value(static_cast<int32_t>(*max_items)),
                                          Value(static_cast<int32_t>(count)));
        if (unique_items && *unique_items)
            if (const Value* duplicate = first_duplicate(elements))
                throw unique_exception(path, *duplicate);

        // Holds the "contains" schemas that no element has matched yet. It is a copy, because
        // entries are erased as they are met and the schema object itself must stay unchanged.
        std::vector<JsonSchemaPtr> remaining = contains.list;
        if (contains.list.empty() && contains.schema)
            remaining.push_back(contains.schema);
        size_t next_listed = 0;
        for (size_t i = 0; i < elements.size(); ++i) {
            Value& element = elements[i];
            const bool matches_child = !child || element == *child;
            // The element has nothing left to do: it is not selected for the "items" check and
            // every "contains" schema has found its match. While one is still open, unselected
            // elements are visited too.
            if (remaining.empty() && !matches_child)
                continue;
            std::string element_path = path;
            append_path(element_path, static_cast<uint64_t>(i));
            // Lives until the end of this pass of the loop, so it spans both the "items" check and
            // the "contains" trials of the element.
            const detail::ValueStep step(check);
            if (matches_child) {
                // A single schema applies to every selected element. A list is used up entry by
                // entry, and what follows it falls to "additionalItems": a schema checks the
                // element, false rejects it, and true or an absent keyword lets it pass. With two
                // listed schemas and false, validating [1, 2, 3] as a whole throws at the 3.
                if (items.schema) {
                    validate_item(*items.schema, true, path, element, element_path, owner, root, mode, check);
                } else if (!items.list.empty()) {
                    if (next_listed < items.list.size()) {
                        validate_item(*items.list[next_listed++], false, path, element, element_path, owner, root,
                                      mode, check);
                    } else if (additional_items && additional_items->schema) {
                        validate_item(*additional_items->schema, true, path, element, element_path, owner, root,
                                      mode, check);
                    } else if (additional_items && additional_items->allowed && !*additional_items->allowed) {
                        throw invalid_range_exception(path, element);
                    }
                }
            }
            // Runs after the "items" check, so the trials see the element as that check left it.
            // One element may satisfy several schemas, and each of them is then erased. erase
            // returns the next position, which is why only the mismatch path advances the
            // iterator.
            for (auto schema = remaining.begin(); schema != remaining.end();) {
                Value copy = element;
                try {
                    (*schema)->validate_throws_child(copy, nullptr, owner, root, mode & ~ValidationMode::Correct,
                                                     element_path, check);
                } catch (const general_exception& e) {
                    // Only a mismatch means that this element does not fit and a later one may.
                    // Other errors end the validation.
                    if (!detail::is_mismatch(e))
                        throw;
                    ++schema;
                    continue;
                }
                schema = remaining.erase(schema);
            }
        }
        // Each "contains" schema needs at least one matching element, so an empty array fails as
        // soon as there is one. The error then carries a default value, as there is no first
        // element to show.
        if (!remaining.empty())
            throw invalid_range_exception(path, elements.size() ? elements[0] : Value());
    }
    // The owner is moved only here because the loop above passes it on for each element; moving it
    // earlier would hand those checks an empty pointer.
    detail::validate_type(node, path, value, std::move(owner), mode, check);
}

JsonSchemaConstPtr JsonSchemaArray::node(const JsonSchema& owner, const std::string& name,
                                         SchemaRecursionCheck& check)
{
    // Only plain digits count as an index, so "", "-1" and "1a" find nothing. Leading zeros are
    // accepted: "007" is index 7.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    if (items.schema)
        return items.schema;
    // Any number of 18 digits fits into 64 bits, so the limit keeps stoll from throwing on
    // overflow. The single schema is returned before this, since it serves an index of any length.
    if (name.size() > 18)
        return {};
    return node(owner, static_cast<int64_t>(std::stoll(name)), check);
}

JsonSchemaConstPtr JsonSchemaArray::node(const JsonSchema&, int64_t index, SchemaRecursionCheck&)
{
    if (items.schema)
        return items.schema;
    // A negative index turns into a huge unsigned number and fails this comparison, so -1 gives
    // null just as an index past the end does.
    if (static_cast<uint64_t>(index) < items.list.size())
        return items.list[static_cast<size_t>(index)];
    return {};
}

void JsonSchemaArray::nodes(const JsonSchema&, std::vector<JsonSchemaConstPtr>& children, SchemaRecursionCheck& check)
{
    // The conditional yields a temporary pointer, which the const reference keeps alive to the end
    // of the function. For the list form only the first schema stands for the elements; without
    // any schema the children are left untouched.
    const JsonSchemaPtr& first = items.schema ? items.schema : (items.list.empty() ? nullptr : items.list.front());
    if (first && first->type_family)
        first->type_family->nodes(*first, children, check);
}

}  // namespace VexoSrv
