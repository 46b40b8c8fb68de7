// Value positions: the walk of a symbol path through a value in step with its
// schema, and the removal of one member under the schema's rules.

#include <gtest/gtest.h>

#include <string>

#include "json/json_helper.h"
#include "json/value_position.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::decode;
using schema_test::parse;
using schema_test::unique_source;

namespace {

const char* const tree_text = R"({"a": {"x": 1, "y": "two"}, "list": [10, 20, 30], "x": "top"})";

const char* const defaults_schema = R"({"type": "object", "properties": {
    "a": {"type": "object", "properties": {"x": {"type": "integer"}, "y": {"type": "string"}}},
    "made": {"type": "object", "required": ["b"], "properties": {
        "b": {"type": "integer", "default": 7},
        "c": {"type": "array", "items": {"type": "string"}}}},
    "x": {"type": "string"}}})";

std::string text_of(const Value& value)
{
    return json_encode(value);
}

}  // namespace

TEST(ValuePosition, WalksThePathWithoutSchema)
{
    const struct {
        const char* path;
        const char* final_name;
        PositionModeFlags flags;
        uint64_t skip;
        const char* expected;  // JSON text of the position, nullptr for none
    } rows[] = {
        {"a", "", PositionModeFlags::None, 0, R"({"x":1,"y":"two"})"},
        {"a::y", "", PositionModeFlags::None, 0, R"("two")"},
        {"list[1]", "", PositionModeFlags::None, 0, "20"},
        {"a", "x", PositionModeFlags::None, 0, "1"},
        {"", "x", PositionModeFlags::None, 0, R"("top")"},
        // The first element is the symbol's own name.
        {"root::a", "", PositionModeFlags::None, 1, R"({"x":1,"y":"two"})"},
        {"root", "x", PositionModeFlags::None, 1, R"("top")"},
        // Bit 0x4 with no final name stops at the parent of the last element.
        {"a::y", "", PositionModeFlags::StopAtParent, 0, R"({"x":1,"y":"two"})"},
        // ... and with a final name does not descend into it.
        {"a", "x", PositionModeFlags::StopAtParent, 0, R"({"x":1,"y":"two"})"},
        {"missing", "", PositionModeFlags::None, 0, nullptr},
        {"a::missing", "", PositionModeFlags::CreateMissing, 0, nullptr},
        {"a", "missing", PositionModeFlags::CreateMissing, 0, nullptr},
        {"list[7]", "", PositionModeFlags::None, 0, nullptr},
        // A failed walk gives no position, never a same-named member of a
        // shallower node: the root's "x" is not the missing node's "x".
        {"missing", "x", PositionModeFlags::None, 0, nullptr},
        {"a::missing", "y", PositionModeFlags::None, 0, nullptr},
        // An empty component makes the path invalid.
        {"a::::y", "", PositionModeFlags::None, 0, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " / " + row.final_name);
        Value root = decode(tree_text);
        const auto found = get_insert_position(row.path, row.final_name, &root, nullptr, row.flags, row.skip);
        EXPECT_FALSE(found.second);
        if (!row.expected) {
            EXPECT_EQ(found.first, nullptr);
            continue;
        }
        ASSERT_NE(found.first, nullptr);
        EXPECT_EQ(text_of(*found.first), row.expected);
        EXPECT_EQ(text_of(root), text_of(decode(tree_text))) << "the walk changed the tree";
    }
}

TEST(ValuePosition, KeyListReplacesTheNode)
{
    const struct {
        const char* path;
        const char* expected_node;
    } rows[] = {
        {"a::{key}", R"(["x","y"])"},
        {"list::{key}", "[0,1,2]"},
        {"x::{key}", "[]"},
        // The walk goes on inside the key list.
        {"a::{key}::1", R"("y")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        Value root = decode(tree_text);
        const auto found = get_insert_position(row.path, "", &root, nullptr, PositionModeFlags::None, 0);
        ASSERT_NE(found.first, nullptr);
        EXPECT_EQ(text_of(*found.first), row.expected_node);
    }
    // The replacement happens in the caller's tree.
    Value root = decode(tree_text);
    const auto found = get_insert_position("a::{key}", "", &root, nullptr, PositionModeFlags::None, 0);
    EXPECT_EQ(found.first, root.find("a"));
    EXPECT_EQ(text_of(root["a"]), R"(["x","y"])");
    EXPECT_EQ(root["a"][1].type(), ValueType::String);
    Value list = decode(tree_text);
    get_insert_position("list::{key}", "", &list, nullptr, PositionModeFlags::None, 0);
    EXPECT_EQ(list["list"][2].type(), ValueType::Int);
}

TEST(ValuePosition, CreatesMissingNodesFromTheSchemaDefaults)
{
    const auto schema = parse(defaults_schema, unique_source("position"));
    const struct {
        const char* path;
        const char* final_name;
        PositionModeFlags flags;
        const char* expected;  // nullptr for none
        bool created;
        const char* expected_tree;
    } rows[] = {
        // Found nodes are not created, with or without the flag.
        {"a::x", "", PositionModeFlags::CreateMissing, "1", false, R"({"a":{"x":1}})"},
        {"a", "x", PositionModeFlags::CreateMissing, "1", false, R"({"a":{"x":1}})"},
        // A missing element and a missing final name, each from its own schema.
        {"made", "", PositionModeFlags::CreateMissing, R"({"b":7})", true, R"({"a":{"x":1},"made":{"b":7}})"},
        {"made::c", "", PositionModeFlags::CreateMissing, "[]", true,
         R"({"a":{"x":1},"made":{"b":7,"c":[]}})"},
        {"made", "c", PositionModeFlags::CreateMissing, "[]", true, R"({"a":{"x":1},"made":{"b":7,"c":[]}})"},
        {"a", "y", PositionModeFlags::CreateMissing, R"("")", true, R"({"a":{"x":1,"y":""}})"},
        // Without the flag nothing is created.
        {"made", "", PositionModeFlags::None, nullptr, false, R"({"a":{"x":1}})"},
        {"a", "y", PositionModeFlags::None, nullptr, false, R"({"a":{"x":1}})"},
        // A name the schema does not know is not created.
        {"other", "", PositionModeFlags::CreateMissing, nullptr, false, R"({"a":{"x":1}})"},
        {"a", "z", PositionModeFlags::CreateMissing, nullptr, false, R"({"a":{"x":1}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " / " + row.final_name);
        Value root = decode(R"({"a": {"x": 1}})");
        const auto found = get_insert_position(row.path, row.final_name, &root, schema, row.flags, 0);
        EXPECT_EQ(found.second, row.created);
        if (row.expected) {
            ASSERT_NE(found.first, nullptr);
            EXPECT_EQ(text_of(*found.first), row.expected);
        } else {
            EXPECT_EQ(found.first, nullptr);
        }
        EXPECT_EQ(text_of(root), row.expected_tree);
    }
}

TEST(ValuePosition, DeleteValue)
{
    const auto schema = parse(R"({"type": "object", "required": ["need", "gone"], "properties": {
        "need": {"type": "array", "items": {"type": "integer"}},
        "free": {"type": "string"}}})",
                              unique_source("position"));
    const struct {
        // JSON text; "map" makes the parent a Map {m: 5, n: null}, "struct" a
        // Struct {m: Map {k: 1}, n: null}
        const char* parent;
        const char* name;
        bool with_schema;
        ErrorValue expected;
        const char* expected_parent;
    } rows[] = {
        {"[1, 2, 3]", "1", false, ErrorValue::SUCCESS, "[1,3]"},
        {"[1, 2, 3]", "002", false, ErrorValue::SUCCESS, "[1,2]"},
        // Only digit-only indices inside the vector: no element is removed.
        {"[1, 2, 3]", "abc", false, ErrorValue::INVALID_PARAMETER, "[1,2,3]"},
        {"[1, 2, 3]", "-1", false, ErrorValue::INVALID_PARAMETER, "[1,2,3]"},
        {"[1, 2, 3]", "1x", false, ErrorValue::INVALID_PARAMETER, "[1,2,3]"},
        {"[1, 2, 3]", "", false, ErrorValue::INVALID_PARAMETER, "[1,2,3]"},
        {"[1, 2, 3]", "3", false, ErrorValue::ENTRY_NOT_FOUND, "[1,2,3]"},
        {"[1, 2, 3]", "18446744073709551617", false, ErrorValue::ENTRY_NOT_FOUND, "[1,2,3]"},
        {"map", "m", false, ErrorValue::SUCCESS, R"({"n":null})"},
        {"map", "absent", false, ErrorValue::SUCCESS, R"({"m":5,"n":null})"},
        {R"({"m": 5})", "absent", false, ErrorValue::SUCCESS, R"({"m":5})"},
        // A scalar member is kept.
        {R"({"m": 5})", "m", true, ErrorValue::TYPE_MISMATCH, R"({"m":5})"},
        // Map and Vector members are emptied and keep their type; a Struct
        // member is kept like a scalar.
        {"struct", "m", false, ErrorValue::SUCCESS, R"({"m":{},"n":null})"},
        {R"({"m": [1, 2]})", "m", false, ErrorValue::SUCCESS, R"({"m":[]})"},
        {R"({"m": {"k": 1}})", "m", false, ErrorValue::TYPE_MISMATCH, R"({"m":{"k":1}})"},
        // A Null member the schema requires takes the schema's type.
        {R"({"need": null})", "need", true, ErrorValue::SUCCESS, R"({"need":[]})"},
        // Required, but the schema has no node for it: left as it is.
        {R"({"gone": null})", "gone", true, ErrorValue::SUCCESS, R"({"gone":null})"},
        {R"({"free": null})", "free", true, ErrorValue::SUCCESS, "{}"},
        {R"({"need": null})", "need", false, ErrorValue::SUCCESS, "{}"},
        {"5", "x", false, ErrorValue::TYPE_MISMATCH, "5"},
        {R"("text")", "x", false, ErrorValue::TYPE_MISMATCH, R"("text")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.parent) + " / " + row.name);
        Value parent;
        if (std::string(row.parent) == "map") {
            parent = Value(ValueType::Map);
            parent.insert("m", Value(5));
            parent.insert("n", Value());
        } else if (std::string(row.parent) == "struct") {
            parent = Value(ValueType::Struct);
            parent.insert("m", Value(ValueType::Map)).insert("k", Value(1));
            parent.insert("n", Value());
        } else {
            parent = decode(row.parent);
        }
        const ValueType type = parent.type();
        EXPECT_EQ(delete_value(&parent, row.name, row.with_schema ? schema : nullptr), row.expected);
        EXPECT_EQ(text_of(parent), row.expected_parent);
        EXPECT_EQ(parent.type(), type);
    }
    // The emptied members keep their types.
    Value parent = decode(R"({"m": [1, 2]})");
    parent.insert("n", Value(ValueType::Map)).insert("k", Value(1));
    delete_value(&parent, "m", nullptr);
    delete_value(&parent, "n", nullptr);
    EXPECT_EQ(parent["m"].type(), ValueType::Vector);
    EXPECT_EQ(parent["n"].type(), ValueType::Map);
    EXPECT_EQ(delete_value(nullptr, "m", nullptr), ErrorValue::INVALID_POINTER);
    EXPECT_EQ(delete_value(&parent, nullptr, nullptr), ErrorValue::INVALID_POINTER);
}
