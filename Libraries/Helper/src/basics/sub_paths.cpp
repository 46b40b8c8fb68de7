/*
 * Decides whether a symbol path leads to a method by matching it, component by component, against
 * the target paths noted for a schema. Property keys and array indices can stand in those paths as
 * wildcards. Recursions link a path to another schema, or back to the same one, and matching then
 * goes on there, so deep nesting needs no further entries.
 */
#include "helper/sub_paths.h"

#include "helper/symbol_path.h"

namespace VexoSrv {

namespace {

const char* const any_property = "{key}";
const char* const any_index = "[-1]";

bool is_wildcard(const std::string& component) {
    return component == any_property || component == any_index;
}

// The shortest index has three characters, as in "[0]".
bool is_index(const std::string& component) { return component.size() >= 3 && component[0] == '['; }

// The item of `key` when it has target paths.
const SubPathsItem* item_with_targets(const SubPaths& sub_paths, const SchemaKey& key) {
    auto it = sub_paths.items.find(key);
    if (it == sub_paths.items.end() || it->second.target_paths.empty()) return nullptr;
    return &it->second;
}

}  // namespace

void SubPaths::add_recursion(const SchemaKey& key, const PathComponents& path, const SchemaKey& target) {
    items[key].recursions.emplace(path, target);
    ++entry_count;
}

// Lists the target paths of the root schema alone; recursions are not followed.
std::vector<PathComponents> SubPaths::flatten() const {
    auto it = items.find(root);
    if (it == items.end()) return {};
    return {it->second.target_paths.begin(), it->second.target_paths.end()};
}

std::string append_property_access(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + path_separator() + name;
}

std::string append_additional_property_access(const std::string& path) {
    return append_property_access(path, any_property);
}

// An index follows its name without a separator: "list" becomes "list[-1]".
std::string append_array_access(const std::string& path) { return path + any_index; }

bool MethodSubPaths::match_path(const PathComponents& pattern, const PathComponents& path) {
    if (pattern.size() != path.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Either wildcard accepts any component that is not empty, so the two are interchangeable
        // in a pattern.
        const bool matches = is_wildcard(pattern[i]) ? !path[i].empty() : pattern[i] == path[i];
        if (!matches) return false;
    }
    return true;
}

std::optional<std::string> MethodSubPaths::is_method(bool is_method_flag, const SubPaths& sub_paths,
                                                     const std::string& path) {
    // The empty string means that the symbol itself is the method; nullopt means that there is
    // none.
    if (is_method_flag) return std::string();
    const SubPathsItem* item = item_with_targets(sub_paths, sub_paths.root);
    if (item == nullptr || path.empty()) return std::nullopt;
    const PathComponents components = split_symbol_name_and_indices(path, true);
    if (components.empty()) return std::nullopt;

    // `prefix` is the part of the path that led into the schema of `item`;
    // `current` the part inside it.
    std::string prefix;
    std::string current = components[0];
    // Each turn tests what has been read so far, then adds one component. With the components a,
    // [0] and run, current grows from a to a[0] and then to a[0], separator, run. The shortest
    // path that matches a target wins.
    for (size_t next = 1;; ++next) {
        const PathComponents current_parts = split_symbol_name_and_indices(current, true);
        for (const PathComponents& target : item->target_paths) {
            if (match_path(target, current_parts)) return prefix + current;
        }
        for (const auto& [recursion, schema] : item->recursions) {
            if (!match_path(recursion, current_parts)) continue;
            // item now points to the schema of the recursion while the loop still walks the old
            // one, hence the break below. What was matched moves to prefix.
            item = item_with_targets(sub_paths, schema);
            if (item == nullptr) return std::nullopt;
            prefix += current;
            current.clear();
            break;
        }

        if (next == components.size()) return std::nullopt;
        const std::string& component = components[next];
        // After a recursion current is empty, so the separator goes to prefix. That way current
        // starts with the bare component, as the patterns of the new schema expect.
        if (is_index(component)) {
            current += component;
        } else {
            (current.empty() ? prefix : current) += path_separator();
            current += component;
        }
    }
}

}  // namespace VexoSrv
