/*
 * Checks how symbol paths such as "Motor::axes[2]::speed" are walked, built, split, rewritten and
 * resolved inside a Value. Names are separated by "::" and indices stand in brackets. PathIterator
 * turns a path into a sequence of name and index elements, starting before the first one, so
 * next() has to succeed before an element can be read. The other tests cover functions that take
 * paths apart or put them together, and the last one follows a path through nested values to the
 * addresses it reaches.
 */
#include <gtest/gtest.h>

#include "VexoSrvExtData.h"
#include "helper/symbol_path.h"

using namespace VexoSrv;
using Strings = std::vector<std::string>;

namespace {

// One element as the iterator reports it: its text, whether it is an index,
// and the index value.
struct Element {
    std::string text;
    bool is_array;
    // Holds 0 for a name and also for an index without digits, so it means something just together
    // with is_array.
    int64_t index;
    // Lets GoogleTest compare whole vectors of elements; the stream operator below lets it print
    // them when they differ.
    bool operator==(const Element& o) const {
        return text == o.text && is_array == o.is_array && index == o.index;
    }
};

std::ostream& operator<<(std::ostream& os, const Element& e) {
    return os << "{" << e.text << (e.is_array ? " [" : " name ") << e.index << "}";
}

// Walks the path to its end and checks two rules on the way: get_name is empty on an index, and
// next() keeps returning false once it has done so.
std::vector<Element> elements(const char* path) {
    std::vector<Element> out;
    PathIterator it(path);
    while (it.next()) {
        EXPECT_EQ(it.get_name(), it.is_array() ? "" : it.get_name_or_index()) << path;
        out.push_back({it.get_name_or_index(), it.is_array(), it.get_index()});
    }
    EXPECT_FALSE(it.next()) << path;  // stays at the end
    return out;
}

}  // namespace

TEST(PathIterator, Elements) {
    struct Case {
        const char* path;
        bool valid;
        std::vector<Element> elements;
    };
    // A path with an empty name component is invalid and yields no elements, but the empty path is
    // valid and yields none either. Stray brackets do not make a path invalid: "[[3]" starts with
    // an index of empty text and value 0, and "b[3]]" keeps "3]" as the text while its value is 3.
    const Case cases[] = {
        {"a::b", true, {{"a", false, 0}, {"b", false, 0}}},
        {"a:b", true, {{"a:b", false, 0}}},
        {"a::::b", false, {}},
        {"::a", false, {}},
        {"a::", false, {}},
        {"", true, {}},
        {"b[3][4]", true, {{"b", false, 0}, {"3", true, 3}, {"4", true, 4}}},
        {"[3]", true, {{"3", true, 3}}},
        {"[[3]", true, {{"", true, 0}, {"3", true, 3}}},
        {"a]", true, {{"a", false, 0}}},
        {"b[3]]", true, {{"b", false, 0}, {"3]", true, 3}}},
        {"b[", true, {{"b", false, 0}, {"", true, 0}}},
        {"b[-5]", true, {{"b", false, 0}, {"-5", true, -5}}},
        // Indices are clamped to 32 bits, never wrapped from a 64-bit reading.
        {"b[99999999999]", true, {{"b", false, 0}, {"99999999999", true, 2147483647}}},
        {"b[-99999999999]", true, {{"b", false, 0}, {"-99999999999", true, -2147483648LL}}},
        {"b[4294967297]", true, {{"b", false, 0}, {"4294967297", true, 2147483647}}},
        {"Motor::axes[2]::speed", true, {{"Motor", false, 0}, {"axes", false, 0}, {"2", true, 2}, {"speed", false, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathIterator(c.path).valid(), c.valid) << c.path;
        EXPECT_EQ(elements(c.path), c.elements) << c.path;
    }
}

TEST(PathIterator, Position) {
    PathIterator it("a::b[1]");
    EXPECT_FALSE(it.first());
    // Components are the parts between "::", so "b[1]" is one component although the iterator
    // reports it as two elements.
    EXPECT_EQ(it.component_count(), 2u);
    ASSERT_TRUE(it.next());
    EXPECT_TRUE(it.first());
    EXPECT_FALSE(it.last());
    EXPECT_TRUE(it.uses_array_access());
    // The count belongs to the current component: 0 on "a", then 1 on "b".
    EXPECT_EQ(it.index_count(), 0u);
    ASSERT_TRUE(it.next());
    EXPECT_FALSE(it.first());
    // The name "b" is in the last component but its index still follows, so it is not the last
    // element.
    EXPECT_FALSE(it.last());
    EXPECT_EQ(it.index_count(), 1u);
    ASSERT_TRUE(it.next());
    EXPECT_TRUE(it.last());
    EXPECT_TRUE(it.is_array());

    PathIterator index_only("[3]");
    ASSERT_TRUE(index_only.next());
    // An index is not reported as first even when it opens the path. Code that uses first() to
    // leave out a separator has to treat indices separately.
    EXPECT_FALSE(index_only.first());
    EXPECT_TRUE(index_only.last());

    EXPECT_TRUE(PathIterator("").first());

    // Asked off an element, the accessors stay inside their lists.
    PathIterator ended("a");
    EXPECT_EQ(ended.get_name_or_index(), "");
    EXPECT_EQ(ended.index_count(), 0u);
    ASSERT_TRUE(ended.next());
    ASSERT_FALSE(ended.next());
    EXPECT_EQ(ended.get_name(), "");
    EXPECT_EQ(ended.get_name_or_index(), "");
}

TEST(SymbolPath, AppendAndName) {
    struct Case {
        std::string path, name;
        ValueType container;
        std::string result;
    };
    // The container's type decides how the name is added: after "::" for a struct or map, in
    // brackets for a vector, and not at all for other types. An empty path gets no separator in
    // front.
    const Case cases[] = {
        {"", "x", ValueType::Struct, "x"},
        {"", "x", ValueType::Vector, "[x]"},
        {"", "x", ValueType::String, ""},
        {"a", "x", ValueType::Map, "a::x"},
        {"a", "2", ValueType::Vector, "a[2]"},
        {"a", "x", ValueType::Int, "a"},
    };
    // The row is copied because append_path changes its path in place.
    for (auto c : cases) {
        append_path(c.path, c.name, c.container);
        EXPECT_EQ(c.path, c.result) << c.name;
    }
    std::string p = "a";
    append_path(p, uint64_t{0});
    append_path(p, int64_t{-1});
    EXPECT_EQ(p, "a[0][-1]");
    EXPECT_EQ(path_separator(), "::");

    // The name ends at the first "::" or bracket, so a path that begins with one of these has an
    // empty name.
    const std::pair<const char*, const char*> names[] = {
        {"Motor::axes[2]", "Motor"}, {"axes[2]::speed", "axes"}, {"::x", ""}, {"[1]", ""}, {"plain", "plain"},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(name_from_path(path), name) << path;
}

TEST(SymbolPath, SplitAndJoin) {
    struct Case {
        const char* path;
        Strings plain, bracketed;
        const char* joined;  // join_path of the bracketed form
    };
    // Indices are written anew from their parsed value: "03" becomes 3, "3x" becomes 3 and "x"
    // becomes 0. A malformed path gives an empty list, the same as an empty path.
    const Case cases[] = {
        {"a::b[3]::c", {"a", "b", "3", "c"}, {"a", "b", "[3]", "c"}, "a::b[3]::c"},
        {"a::b[03]", {"a", "b", "3"}, {"a", "b", "[3]"}, "a::b[3]"},
        {"a[x][3x][-2]", {"a", "0", "3", "-2"}, {"a", "[0]", "[3]", "[-2]"}, "a[0][3][-2]"},
        {"a:::b", {}, {}, ""},
        {"", {}, {}, ""},
        {"[2]::x", {"2", "x"}, {"[2]", "x"}, "[2]::x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_symbol_name_and_indices(c.path, false), c.plain) << c.path;
        const Strings bracketed = split_symbol_name_and_indices(c.path, true);
        EXPECT_EQ(bracketed, c.bracketed) << c.path;
        // The brackets are what tells an index from a name when joining: "[3]" is attached
        // directly, while a name gets "::" in front.
        EXPECT_EQ(join_path(bracketed), c.joined) << c.path;
        PathIterator it(c.path);
        EXPECT_EQ(path_to_string(it), c.joined) << c.path;
    }
}

TEST(SymbolPath, Rewrites) {
    // Keywords and names alternate, so a property may itself be called "properties". In the second
    // row the first and third "properties" are keywords and drop out, and the second is kept as a
    // name. Array items and additional properties turn into "*".
    const std::pair<const char*, const char*> schema[] = {
        {"#/properties/a/items/properties/b", "a::*::b"},
        {"#/properties/properties/properties/x", "properties::x"},
        {"#/additionalProperties/x", "*::x"},
    };
    for (const auto& [in, out] : schema) EXPECT_EQ(schema_path_to_tavik_path(in), out) << in;

    struct Case {
        const char* path;
        const char* without_name;
        const char* removed;
    };
    // The separator after the removed name goes with it, but an index stays: "a::b[1]" leaves
    // "b[1]" and "a[2]::b" leaves "[2]::b".
    const Case cases[] = {
        {"a::b[1]", "b[1]", "b[1]"},
        {"a[2]::b", "[2]::b", "[2]::b"},
        {"a[2]", "[2]", "[2]"},
        {"a", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_without_name(c.path), c.without_name) << c.path;
        std::string p = c.path;
        remove_name_from_path(p);
        EXPECT_EQ(p, c.removed) << c.path;
    }

    struct Last {
        const char* path;
        const char* rest;
        const char* last;
    };
    // A trailing index is split off before its name. It keeps its brackets if the path has a "::"
    // and loses them if not: "a::b[3]" gives "[3]" but "b[3]" gives "3".
    const Last lasts[] = {
        {"a", "", "a"},
        {"b[3]", "b", "3"},
        {"a::b", "a", "b"},
        {"a::b[3]", "a::b", "[3]"},
        {"a[1]::b", "a[1]", "b"},
        {"a::b[3][4]", "a::b[3]", "[4]"},
    };
    for (const auto& l : lasts) {
        std::string path = l.path, last;
        split_last_path_element(path, last);
        EXPECT_EQ(path, l.rest) << l.path;
        EXPECT_EQ(last, l.last) << l.path;
    }

    // Positions start at 1 and count names and indices alike: a, b, 3, c. Position 0 and positions
    // past the end give an empty string.
    EXPECT_EQ(path_element("a::b[3]::c", 3), "3");
    EXPECT_EQ(path_element("a::b[3]::c", 4), "c");
    EXPECT_EQ(path_element("a::b[3]::c", 5), "");
    EXPECT_EQ(path_element("a::b[3]::c", 0), "");
    for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(path_element("::a", n), "");
    EXPECT_EQ(path_to_dotted_name("a::b[3]::c-d"), "a.b.3.c_d");
}

TEST(SymbolPath, TargetInsideValue) {
    Value root;
    root["motor"]["axes"].push_back(Value(1));
    root["motor"]["axes"].push_back(Value(2));
    root["motor"]["name"] = Value("m");
    // The rows below hold addresses inside root, so root must not be changed once they are taken.
    const Value& axes = root["motor"]["axes"];

    struct Case {
        const char* path;
        const Value* value;
        const Value* parent;
        const char* name;
    };
    // The parent is the last value reached, and the value is null if the next step from there
    // fails. In "motor::missing::x" the walk stops at "missing", so the name is that one and not
    // "x". An index leaves the name empty. An empty or malformed path stays at the root and has no
    // parent.
    const Case cases[] = {
        {"motor::axes[1]", &axes[1], &axes, ""},
        {"motor::axes::1", &axes[1], &axes, "1"},  // a name on a vector reads as an index
        {"motor::axes[2]", nullptr, &axes, ""},
        {"motor::axes[-1]", nullptr, &axes, ""},
        {"motor::name::x", nullptr, &root["motor"]["name"], "x"},
        {"motor::missing::x", nullptr, &root["motor"], "missing"},
        {"", &root, nullptr, ""},
        {"motor:::x", &root, nullptr, ""},
    };
    for (const auto& c : cases) {
        PathTarget target(c.path, &root);
        // This compares addresses, not contents, so a copy of the right value would not pass.
        EXPECT_EQ(target.value, c.value) << c.path;
        EXPECT_EQ(target.parent, c.parent) << c.path;
        EXPECT_EQ(target.name, c.name) << c.path;
    }
}
