// Sub-paths: the part of a symbol path that leads to a method, and the
// search for the paths below a schema whose node has "addSymbol" set.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::parse;
using schema_test::unique_source;

// Each row's path is walked from the root, and the result is the leading part that ends at a node
// marked as a function, or nothing when the walk meets no such node.
TEST(SchemaSubPaths, PathToMethod)
{
    // The "method" definition carries "function" only inside its "allOf", so "list[3]::arg" has to
    // pass the array's "items", the reference and the combinator before the function is seen.
    const auto root = parse(R"({"type": "object",
        "definitions": {"method": {"allOf": [{"function": true}], "type": "object",
                                   "properties": {"arg": {"type": "string"}}}},
        "properties": {
          "a": {"type": "object", "properties": {
            "m": {"function": true, "type": "object", "properties": {"x": {"type": "integer"}}},
            "plain": {"type": "object", "properties": {"y": {"type": "integer"}}}}},
          "list": {"type": "array", "items": {"$ref": "#/definitions/method"}}}})",
                            unique_source("subpaths"));
    // std::nullopt stands for a path without a method. That covers a path that names real nodes
    // only, such as "a::plain::y", and one that breaks off, such as "a::missing::m".
    const struct {
        const char* path;
        std::optional<std::string> method;
    } rows[] = {
        // A function in the middle of the path ends it there.
        {"a::m::x", "a::m"},
        {"a::m", "a::m"},
        {"a::plain::y", std::nullopt},
        {"a", std::nullopt},
        {"a::missing::m", std::nullopt},
        {"", std::nullopt},
        // Found through a reference and "allOf"; an index keeps its brackets.
        {"list[3]::arg", "list[3]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(root->sub_path_to_method(row.path), row.method);
    }
    // The copy lives on the stack and no shared_ptr owns it, so obtaining a shared pointer to
    // itself throws. The method may only be called on a node held by a JsonSchemaPtr.
    const JsonSchema unowned(*root);
    EXPECT_THROW(unowned.sub_path_to_method("a::m"), std::bad_weak_ptr);
}

// A holds B under "b" and B holds A under "a", so a search that followed every reference would
// never end.
TEST(SchemaSubPaths, MutuallyReferringDefinitions)
{
    const std::string source = unique_source("subpaths");
    const auto root = parse(R"({"type": "object",
        "definitions": {
          "A": {"type": "object", "properties": {"b": {"$ref": "#/definitions/B"},
                                                 "add": {"type": "integer", "addSymbol": true}}},
          "B": {"type": "object", "properties": {"a": {"$ref": "#/definitions/A"},
                                                 "more": {"type": "array", "items": {"addSymbol": true}}}}},
        "properties": {
          "root": {"$ref": "#/definitions/A"},
          "map": {"type": "object", "additionalProperties": {"type": "integer", "addSymbol": true}},
          "viaAllOf": {"allOf": [{"type": "object"}, {"addSymbol": true}]},
          "none": {"type": "object", "properties": {"x": {"type": "string"}}}}})",
                            source);
    const SubPaths found = root->find_nested_addsymbol_fields();
    EXPECT_EQ(found.root, root->normalized_source_and_name());
    // Components that stand for many children get placeholders: "{key}" for additional properties
    // and "[-1]" for array items. A flag inside "allOf" belongs to the node itself, so "viaAllOf"
    // adds no component. The order is not that of the schema, where "root" comes before "map".
    const std::vector<PathComponents> expected = {
        {"map", "{key}"}, {"root", "add"}, {"root", "b", "more", "[-1]"}, {"viaAllOf"}};
    EXPECT_EQ(found.flatten(), expected);
    // The way back from B into A is recorded once, where it was met.
    const auto& recursions = found.items.at(found.root).recursions;
    ASSERT_EQ(recursions.size(), 1u);
    // "root" is A, "b" leads to B and "a" would enter A again, so the search stops at that path.
    EXPECT_EQ(recursions.begin()->first, (PathComponents{"root", "b", "a"}));
    // The count is one above the number of paths: 4 + 1 = 5 here, and 1 below where no path is
    // found.
    EXPECT_EQ(found.entry_count, expected.size() + 1);
    // "none" has only a plain string below it, so its normalized name is kept among the schemas
    // that lead to no target.
    EXPECT_EQ(found.schemas_without_targets.count(root->node("none", nullptr)->normalized_source_and_name()), 1u);

    // Without any target the search still ends, and finds nothing.
    const auto empty = parse(R"({"definitions": {
          "A": {"type": "object", "properties": {"b": {"$ref": "#/definitions/B"}}},
          "B": {"type": "array", "items": {"$ref": "#/definitions/A"}}},
        "$ref": "#/definitions/A"})",
                             unique_source("subpaths"));
    const SubPaths nothing = empty->find_nested_addsymbol_fields();
    EXPECT_TRUE(nothing.flatten().empty());
    EXPECT_EQ(nothing.entry_count, 1u);
}

TEST(SchemaSubPaths, PredicateAndStartPath)
{
    const auto root = parse(R"({"type": "object", "properties": {
        "f": {"function": true}, "g": {"type": "object", "properties": {"h": {"function": true}}}}})",
                            unique_source("subpaths"));
    SubPaths found;
    // The caller chooses the key of the starting entry and has to set it before the search, as the
    // same key is passed in as the place to record under.
    found.root = {"k", "root"};
    SchemaRecursionCheck check;
    // The start path is split into components and put in front of each hit: "sym[2]" becomes
    // "sym", "[2]", and "g::h" below it ends as four components.
    EXPECT_TRUE(root->find_sub_paths([](const JsonSchema* schema) { return schema->is_function(); }, found.root,
                                     found, "sym[2]", check));
    const std::vector<PathComponents> expected = {{"sym", "[2]", "f"}, {"sym", "[2]", "g", "h"}};
    EXPECT_EQ(found.flatten(), expected);
    // An empty predicate is a programming error.
    SubPaths unused;
    // The braces make an empty std::function, and calling one throws std::bad_function_call.
    EXPECT_THROW(root->find_sub_paths({}, unused.root, unused, "", check), std::bad_function_call);
}
