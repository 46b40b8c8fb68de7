/*
 * Checks how method paths inside nested schemas are stored and found. A SubPaths holds one item
 * per schema, with its target paths and with recursions that lead from a path into another schema.
 * is_method() splits a text path, matches its leading part against the root's targets and follows
 * recursions where they fit. The tests share fixture(), a small graph that includes a schema
 * leading back into itself.
 */
#include "helper/sub_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace VexoSrv;

TEST(SubPaths, AppendBuildsWildcardPaths) {
    // An empty base adds no separator, so a path never starts with "::". An array index is
    // attached without a separator in either case.
    EXPECT_EQ(append_property_access("", "x"), "x");
    EXPECT_EQ(append_property_access("a", "x"), "a::x");
    EXPECT_EQ(append_additional_property_access("a"), "a::{key}");
    EXPECT_EQ(append_additional_property_access(""), "{key}");
    EXPECT_EQ(append_array_access("a"), "a[-1]");
    EXPECT_EQ(append_array_access(""), "[-1]");
}

TEST(SubPaths, MatchPath) {
    struct Case {
        PathComponents pattern;
        PathComponents path;
        bool matches;
    };
    // Both wildcards stand for exactly one component that is not empty, and "[-1]" accepts "x" as
    // readily as "[7]". Other components, "[3]" included, must be equal to the letter, and the two
    // lengths must agree.
    const Case cases[] = {
        {{}, {}, true},
        {{"a", "{key}"}, {"a", "b"}, true},
        {{"a", "{key}"}, {"a", ""}, false},
        {{"a", "{key}"}, {"a"}, false},
        {{"a"}, {"a", "b"}, false},
        {{"a", "[-1]"}, {"a", "[7]"}, true},
        {{"a", "[-1]"}, {"a", "x"}, true},
        {{"a", "[-1]"}, {"a", ""}, false},
        {{"a", "b"}, {"a", "B"}, false},
        {{"a", "[3]"}, {"a", "[4]"}, false},
        {{"{key}", "{key}"}, {"x", "y"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MethodSubPaths::match_path(c.pattern, c.path), c.matches)
            << ::testing::PrintToString(c.pattern) << " " << ::testing::PrintToString(c.path);
}

namespace {

const SchemaKey root_schema{"vexo:server", "root"};
const SchemaKey child_schema{"vexo:server", "S"};
const SchemaKey empty_schema{"vexo:server", "E"};

// Root: methods m, list[*]::run and any member of "map"; "child" continues in S,
// "hollow" in a schema without targets, "missing" in one that was never walked.
// S: method go, and "again" leads back into S.
SubPaths fixture() {
    SubPaths sub_paths;
    sub_paths.root = root_schema;
    auto& root = sub_paths.items[root_schema];
    root.target_paths = {{"m"}, {"list", "[-1]", "run"}, {"map", "{key}"}};
    sub_paths.add_recursion(root_schema, {"child"}, child_schema);
    sub_paths.add_recursion(root_schema, {"hollow"}, empty_schema);
    sub_paths.add_recursion(root_schema, {"missing"}, {"vexo:server", "M"});
    sub_paths.items[child_schema].target_paths = {{"go"}};
    sub_paths.add_recursion(child_schema, {"again"}, child_schema);
    // Indexing creates the item with no targets. M gets no item at all, so the two kinds of dead
    // end stay distinct.
    sub_paths.items[empty_schema];
    return sub_paths;
}

}  // namespace

TEST(SubPaths, IsMethodFindsTheLeadingPartThatNamesAMethod) {
    const SubPaths sub_paths = fixture();
    struct Case {
        std::string path;
        std::optional<std::string> method;
    };
    // The result is the start of the given text, not the pattern: "list[4]::run::arg" splits into
    // list, [4], run and arg, the first three match {"list", "[-1]", "run"}, and "list[4]::run"
    // comes back with its index. For "child::again::go" the search enters S through child, enters
    // S again through again, and finds go there.
    const Case cases[] = {
        {"m", "m"},
        {"m::p::q", "m"},
        {"x::m", std::nullopt},
        {"list[4]::run::arg", "list[4]::run"},
        {"list[4]::walk", std::nullopt},
        {"list::run", std::nullopt},
        {"map::anything::more", "map::anything"},
        {"child::go", "child::go"},
        {"child::go::x", "child::go"},
        {"child::stay", std::nullopt},
        {"child::again::go", "child::again::go"},
        {"hollow::go", std::nullopt},
        {"missing::go", std::nullopt},
        {"", std::nullopt},
        {"a::::b", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MethodSubPaths::is_method(false, sub_paths, c.path), c.method) << c.path;
}

TEST(SubPaths, IsMethodFlagAndMissingRoot) {
    const SubPaths with_targets = fixture();
    // With the flag set, the answer is an empty string, which is not the same as nullopt. It comes
    // back even for a path that matches nothing, a malformed path or an empty SubPaths.
    EXPECT_EQ(MethodSubPaths::is_method(true, with_targets, "x::m"), std::string());
    EXPECT_EQ(MethodSubPaths::is_method(true, SubPaths(), "a::::b"), std::string());

    SubPaths other_root = fixture();
    // The new root has no item, so there is nothing to search or flatten, although the other items
    // are still there.
    other_root.root = {"vexo:server", "other"};
    EXPECT_EQ(MethodSubPaths::is_method(false, other_root, "m"), std::nullopt);
    EXPECT_TRUE(other_root.flatten().empty());

    SubPaths no_targets = fixture();
    // Without targets in the root item the search gives nothing, even though its recursion to S,
    // which does have go, is still in place.
    no_targets.items[root_schema].target_paths.clear();
    EXPECT_EQ(MethodSubPaths::is_method(false, no_targets, "child::go"), std::nullopt);
}

TEST(SubPaths, RecursionsAreKeptOnceAndCounted) {
    SubPaths sub_paths = fixture();
    // The fixture calls add_recursion() four times; target paths assigned directly are not
    // counted.
    EXPECT_EQ(sub_paths.entry_count, 4u);
    sub_paths.add_recursion(root_schema, {"child"}, empty_schema);
    // The first target wins: "child" still leads to S. The refused duplicate is counted all the
    // same, which takes entry_count from 4 to 5.
    EXPECT_EQ(sub_paths.items[root_schema].recursions.at({"child"}), child_schema);
    EXPECT_EQ(sub_paths.entry_count, 5u);

    // A recursion into a schema not seen before creates its item.
    sub_paths.add_recursion({"vexo:server", "new"}, {"x"}, root_schema);
    EXPECT_EQ(sub_paths.items.count({"vexo:server", "new"}), 1u);

    // Lists the root's own target paths in sorted order and does not follow recursions, so
    // "child::go" is absent.
    EXPECT_EQ(sub_paths.flatten(),
              (std::vector<PathComponents>{{"list", "[-1]", "run"}, {"m"}, {"map", "{key}"}}));

    const SubPaths copy = sub_paths;
    sub_paths.items.clear();
    // The four items are the root, S, E and the new schema; M is still missing, since being the
    // target of a recursion creates no item.
    EXPECT_EQ(copy.items.size(), 4u);
}
