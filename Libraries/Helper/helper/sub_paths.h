#pragma once
// Where inside a symbol's schema the flagged nodes (methods) lie.
//
// The schema library's sub-path collector walks a schema, also into the
// definitions it reaches by reference, and records per schema the sub-paths
// that lead to a flagged node and the sub-paths at which the walk continues
// inside another schema. A sub-path is a symbol path split into components
// (a::b[3] is a, b, [3]); the component "{key}" stands for any property name
// and "[-1]" for any array index.
//
// A schema is known by the pair (normalised source, name).
// Thread safety: plain values; a const record may be read from any thread.
// Failures: none, nothing throws except allocation.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace VexoSrv {

using SchemaKey = std::pair<std::string, std::string>;
using PathComponents = std::vector<std::string>;

// What is known of one schema.
struct SubPathsItem {
    std::set<PathComponents> target_paths;
    std::map<PathComponents, SchemaKey> recursions;
};

struct SubPaths {
    SchemaKey root;
    std::map<SchemaKey, SubPathsItem> items;
    // Walked already and found to hold no flagged node.
    std::set<SchemaKey> schemas_without_targets;
    // Target paths and recursions added; the collector stops adding beyond 1000.
    uint64_t entry_count = 0;

    // Records that `path` inside schema `key` continues inside `target`; an
    // existing entry for the same path is kept. Counts the call either way.
    void add_recursion(const SchemaKey& key, const PathComponents& path, const SchemaKey& target);
    // The target paths of the root schema, in set order.
    std::vector<PathComponents> flatten() const;
};

// path::name, or the name alone for an empty path.
std::string append_property_access(const std::string& path, const std::string& name);
// path::{key}
std::string append_additional_property_access(const std::string& path);
// path[-1]
std::string append_array_access(const std::string& path);

class MethodSubPaths {
public:
    // Equal length, and each component equal to the pattern's, where "{key}"
    // and "[-1]" match any non-empty component.
    static bool match_path(const PathComponents& pattern, const PathComponents& path);
    // The leading part of `path` that names a method: the shortest whose
    // components match a target path of the schema in which they end. Empty
    // (but present) when `is_method_flag` is set; absent when the path
    // addresses no method or is invalid.
    static std::optional<std::string> is_method(bool is_method_flag, const SubPaths& sub_paths,
                                                const std::string& path);
};

}  // namespace VexoSrv
