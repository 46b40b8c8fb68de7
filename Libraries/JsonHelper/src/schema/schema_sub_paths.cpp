// Where below a symbol the methods are: the leading part of a path that ends
// at a function schema, and the search for every sub-path whose node has a
// property (a method flag, "addSymbol"). The search follows references into
// other definitions; a reference met again on the same chain is recorded as
// a recursion, not followed, so mutually referring definitions end.

#include <string>

#include "helper/symbol_path.h"
#include "json/schema_array.h"
#include "json/schema_object.h"
#include "json/schema_validator.h"

namespace VexoSrv {

namespace {

// The search goes no deeper once more hits than this are counted. Each hit counts, so the same
// path met twice counts twice.
constexpr uint64_t max_sub_paths = 1000;
constexpr uint32_t max_repetitions = 20;

}  // namespace

// Walks from this node one step at a time and returns the steps up to the first function schema:
// for steps a, b and c where b is a function, the path of a and b. The rest is not looked at. This
// node itself is not tested, and an unknown step or no function at all gives nullopt.
std::optional<std::string> JsonSchema::sub_path_to_method(const std::string& path) const
{
    if (path.empty())
        return std::nullopt;
    JsonSchemaConstPtr current = shared_from_this();
    std::string walked;
    PathIterator step(path.c_str());
    while (step.next()) {
        const std::string& text = step.get_name_or_index();
        // Appended before current moves on, since the type of the parent goes into how the step is
        // written.
        append_path(walked, text, current->type(DepthOptions::Full, nullptr));
        SchemaRecursionCheck check;
        current = current->node(text, nullptr, check);
        if (!current)
            return std::nullopt;
        if (current->resolve_boolean_field("function", false))
            return walked;
    }
    return std::nullopt;
}

// Returns whether a hit was found here or below, and records hits under key. key stays the same
// through references while path grows, so a hit inside a referenced definition is recorded with
// its full path from the starting node.
bool JsonSchema::find_sub_paths(const std::function<bool(const JsonSchema*)>& predicate, const SchemaKey& key,
                                SubPaths& sub_paths, const std::string& path, SchemaRecursionCheck& check) const
{
    if (sub_paths.entry_count > max_sub_paths)
        return false;
    // Returns true, so that the nodes above are not noted as having no targets.
    if (check.counter > max_repetitions)
        return true;
    // For a reference this is the pair it points to, so the two lookups below ask what is known
    // about the target.
    const SchemaKey own_key = normalized_source_and_name();

    if (!ref.empty()) {
        if (sub_paths.schemas_without_targets.count(own_key) != 0)
            return false;
        const auto known = sub_paths.items.find(own_key);
        if (known != sub_paths.items.end() && !known->second.target_paths.empty())
            return true;
        if (JsonSchemaConstPtr target = resolve_ref(source, ref, nullptr)) {
            SchemaRecursionCheck::Visitor visitor(check);
            visitor.visit(target->recursion_key(), target);
            if (visitor.repeated) {
                sub_paths.add_recursion(key, split_symbol_name_and_indices(path, true), own_key);
                return false;
            }
            return target->find_sub_paths(predicate, key, sub_paths, path, check);
        }
    }

    bool below = false;
    if (type_family && type_family->type() == SchemaType::Object) {
        const auto& object = static_cast<const JsonSchemaObject&>(*type_family);
        // Uses |= rather than ||, which would skip the remaining properties after the first hit.
        for (const auto& property : object.properties)
            below |= property.second->find_sub_paths(predicate, key, sub_paths,
                                                     append_property_access(path, property.second->get_name()),
                                                     check);
        if (object.additional_properties && object.additional_properties->schema)
            below |= object.additional_properties->schema->find_sub_paths(
                predicate, key, sub_paths, append_additional_property_access(path), check);
    } else if (type_family && type_family->type() == SchemaType::Array) {
        const auto& array = static_cast<const JsonSchemaArray&>(*type_family);
        if (array.items.schema)
            below = array.items.schema->find_sub_paths(predicate, key, sub_paths, append_array_access(path), check);
    }

    bool here = predicate(this);
    if (here) {
        sub_paths.items[key].target_paths.insert(split_symbol_name_and_indices(path, true));
        ++sub_paths.entry_count;
    }
    const auto all_of = combinators.find("allOf");
    if (all_of != combinators.end()) {
        for (const JsonSchemaPtr& member : all_of->second) {
            below |= member->find_sub_paths(predicate, key, sub_paths, path, check);
            // A member whose reference resolves is searched through its target, so its own node is
            // tested here. This affects the result only and records no path.
            here |= predicate(member.get());
        }
    }
    if (!below && !here)
        sub_paths.schemas_without_targets.insert(own_key);
    return below || here;
}

SubPaths JsonSchema::find_nested_addsymbol_fields() const
{
    SubPaths found;
    found.root = normalized_source_and_name();
    SchemaRecursionCheck check;
    // The path starts empty, so the recorded paths are relative to this node.
    find_sub_paths([](const JsonSchema* schema) { return schema->has_addsymbol_field(); }, found.root, found, "",
                   check);
    return found;
}

}  // namespace VexoSrv
