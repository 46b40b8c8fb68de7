/*
 * These tests drive the shared registry that keeps JSON schema definitions by source and name,
 * first through direct add, get, remove and clear calls and then through parsing, which registers
 * what a document defines. The registry and its version counter are static state, so tests that
 * read the counter compare it with a value taken earlier, and tests that register under their own
 * source take a fresh one from unique_source. The expected version steps hold only while nothing
 * else changes definitions at the same time. The remaining tests cover how a reference text splits
 * into source and name, how names are read off nodes, and registration from several threads.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>
#include <utility>

#include <boost/thread/lock_guard.hpp>

#include "json/schema_storage.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::parse;
using schema_test::unique_source;

namespace {

// Builds a node as if it had been read from a "definitions" member. The bare text is parsed as a
// root, so name and path must be set here for full_dependency_name to come out as path plus name.
JsonSchemaPtr definition(const std::string& text, const std::string& name)
{
    auto node = parse(text);
    node->name = name;
    node->path = "/definitions";
    return node;
}

// Tells a source with an empty map from a source with no map at all. get_definition yields a null
// pointer in both cases, so it cannot show the difference.
bool has_source(const std::string& source)
{
    // definitions() gives access to the shared map itself, so the mutex must stay held until count
    // has returned.
    boost::lock_guard<boost::recursive_mutex> lock(JsonSchemaStorage::definitions_mutex());
    return JsonSchemaStorage::definitions().count(source) != 0;
}

}  // namespace

TEST(SchemaRegistry, AddReAddReplaceRemoveClear)
{
    const std::string source = unique_source("registry");
    const std::string other = unique_source("registry");
    auto parent = std::make_shared<JsonSchema>();
    parent->source = source;
    auto stranger = std::make_shared<JsonSchema>();
    stranger->source = other;

    const int32_t start = JsonSchema::definition_version();
    JsonSchema::add_definition("d", parent, definition(R"({"type": "string"})", "d"));
    EXPECT_EQ(JsonSchema::definition_version(), start + 1);
    // The parent records the names registered through it, without source or path.
    EXPECT_EQ(parent->definition_keys, std::set<std::string>{"d"});
    const auto stored = JsonSchema::get_definition(source, "d");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->is_definition);
    EXPECT_TRUE(stored->ref_can_be_preserved());
    // The prefix is the source the node was parsed under, test:plain, not the parent's source that
    // it is filed under.
    EXPECT_EQ(stored->full_dependency_name, "test:plain#/definitions/d");
    EXPECT_EQ(stored->ref_name_or_definition_name(), stored->full_dependency_name);

    // An equal definition changes nothing, not even the version.
    JsonSchema::add_definition("d", parent, definition(R"({"type": "string"})", "d"));
    EXPECT_EQ(JsonSchema::definition_version(), start + 1);
    // Compares pointers: the first node is still the registered one, and the equal newcomer was
    // dropped.
    EXPECT_EQ(JsonSchema::get_definition(source, "d"), stored);

    // A changed one replaces it; holders of the old one keep it.
    JsonSchema::add_definition("d", parent, definition(R"({"type": "integer"})", "d"));
    EXPECT_EQ(JsonSchema::definition_version(), start + 2);
    EXPECT_EQ(JsonSchema::get_definition(source, "d")->value_type, ValueType::Int);
    EXPECT_EQ(stored->value_type, ValueType::String);

    // Sources are apart.
    JsonSchema::add_definition("d", stranger, definition(R"({"type": "boolean"})", "d"));
    EXPECT_EQ(JsonSchema::get_definition(other, "d")->value_type, ValueType::Bool);
    EXPECT_EQ(JsonSchema::get_definition(source, "d")->value_type, ValueType::Int);
    // A source written inside the name wins over the source argument, so this lookup made under
    // `source` reaches the boolean held by `other`.
    EXPECT_EQ(JsonSchema::get_definition(source, other + "#/definitions/d")->value_type, ValueType::Bool);

    // Removing counts even a key that is not there, and leaves the source's map.
    const int32_t before_remove = JsonSchema::definition_version();
    JsonSchema::remove_definition(source.c_str(), "missing");
    EXPECT_EQ(JsonSchema::definition_version(), before_remove + 1);
    JsonSchema::remove_definition(source.c_str(), "d");
    EXPECT_EQ(JsonSchema::definition_version(), before_remove + 2);
    EXPECT_FALSE(JsonSchema::get_definition(source, "d"));
    // Removing the last definition leaves an empty map behind; only clear_definitions takes the
    // source out.
    EXPECT_TRUE(has_source(source));
    const std::string never_used = unique_source("registry");
    // Removing from an unknown source creates its empty map as a side effect, and moves the
    // version too.
    JsonSchema::remove_definition(never_used.c_str(), "x");
    EXPECT_TRUE(has_source(never_used));

    JsonSchema::clear_definitions(other.c_str());
    // Counted from before_remove: "missing", "d" and "x" were three removals, and this clear is
    // the fourth step.
    EXPECT_EQ(JsonSchema::definition_version(), before_remove + 4);
    EXPECT_FALSE(has_source(other));
    // Clearing a source that is already gone still counts, which gives the fifth step.
    JsonSchema::clear_definitions(other.c_str());
    EXPECT_EQ(JsonSchema::definition_version(), before_remove + 5);
    JsonSchema::clear_definitions(source.c_str());
    JsonSchema::clear_definitions(never_used.c_str());
}

TEST(SchemaRegistry, ParsedDocumentsRegisterTheirDefinitions)
{
    const std::string source = unique_source("document");
    const char* text = R"({"definitions": {"a b": {"type": "string"},
                                          "outer": {"definitions": {"inner": {"type": "integer"}}}}})";
    const int32_t start = JsonSchema::definition_version();
    const auto root = parse(text, source);
    // Three definitions are stored: "a b", "outer" and the nested "inner". The root's own key set
    // below lists just the two direct ones.
    EXPECT_EQ(JsonSchema::definition_version(), start + 3);
    EXPECT_EQ(root->definition_keys, (std::set<std::string>{"a b", "outer"}));

    // Percent-encoded names find the definition stored under the decoded name.
    const auto spaced = JsonSchema::get_definition(source, "a%20b");
    ASSERT_TRUE(spaced);
    // The bare name and the full "#/definitions/" form lead to the same node, encoded or not.
    EXPECT_EQ(spaced, JsonSchema::get_definition(source, "#/definitions/a b"));
    // The full name is written in encoded form, so it can serve as a "$ref" text as it stands.
    EXPECT_EQ(spaced->full_dependency_name, source + "#/definitions/a%20b");
    // A nested definition is filed under the same source, with its path below the outer
    // "definitions" as its key.
    EXPECT_EQ(JsonSchema::get_definition(source, "outer/definitions/inner")->value_type, ValueType::Int);

    // The same text again stores nothing new.
    parse(text, source);
    EXPECT_EQ(JsonSchema::definition_version(), start + 3);

    // References resolve through the registry.
    const auto ref = parse(R"({"$ref": "#/definitions/a%20b"})", source);
    // No root is passed, so the node can only come from the registry.
    EXPECT_EQ(ref->resolve_ref(source, ref->ref, nullptr), spaced);
    // "#" means the document root, which the registry does not hold: the result is the root handed
    // in, or null when there is none.
    EXPECT_EQ(ref->resolve_ref(source, "#", root), root);
    EXPECT_EQ(ref->resolve_ref(source, "#", nullptr), nullptr);
    EXPECT_EQ(ref->resolve_ref(source, "missing", root), nullptr);
    const auto meta = parse(R"({"$ref": "http://json-schema.org/draft-07/schema#"})", source);
    // A reference to the draft-07 meta-schema resolves to the referring node itself instead of
    // failing as unknown.
    EXPECT_EQ(meta->resolve_ref(source, meta->ref, nullptr), meta);
    JsonSchema::clear_definitions(source.c_str());
    EXPECT_FALSE(JsonSchema::get_definition(source, "a b"));
}

// A document parsed again leaves its definitions as they are, children and
// all; only a definition whose content changed is replaced.
TEST(SchemaRegistry, ParsingADocumentAgainKeepsDefinitionsWithChildren)
{
    const std::string source = unique_source("reparse");
    // "d" has children under several kinds of keyword. A second parse builds new nodes for them,
    // so comparing child pointers alone would make an unchanged "d" look different.
    const char* const text = R"({"definitions": {
        "d": {"properties": {"a": {"type": "integer"}}, "items": [{}], "anyOf": [{"minProperties": 1}],
              "not": {"const": 1}, "dependencies": {"a": {"required": ["b"]}}},
        "e": {"$ref": "#/definitions/d"}}})";
    parse(text, source);
    const auto stored = JsonSchema::get_definition(source, "d");
    ASSERT_TRUE(stored);
    const int32_t version = JsonSchema::definition_version();
    parse(text, source);
    EXPECT_EQ(JsonSchema::definition_version(), version);
    EXPECT_EQ(JsonSchema::get_definition(source, "d"), stored);

    // Swaps the 7 letters of the first "integer", the type of property "a" inside "d".
    const std::string changed = std::string(text).replace(std::string(text).find("integer"), 7, "string");
    parse(changed, source);
    // One step, not two: "e" holds only the reference text to "d", which did not change.
    EXPECT_EQ(JsonSchema::definition_version(), version + 1);
    EXPECT_NE(JsonSchema::get_definition(source, "d"), stored);
    JsonSchema::clear_definitions(source.c_str());
}

TEST(SchemaRegistry, DefinitionNamedByTheEmptyTextIsAStepOfItsChildren)
{
    const std::string source = unique_source("empty-name");
    // The empty name makes a path step of its own: "#/definitions/" is the string definition, and
    // "#/definitions//definitions/" is the number definition inside it.
    const auto root = parse(R"({"definitions": {"": {"type": "string", "definitions": {"": {"type": "number"}}}},
                                "allOf": [{"$ref": "#/definitions//definitions/"}]})",
                            source);
    const auto outer = JsonSchema::get_definition(source, "#/definitions/");
    const auto inner = JsonSchema::get_definition(source, "#/definitions//definitions/");
    ASSERT_TRUE(outer);
    ASSERT_TRUE(inner);
    EXPECT_EQ(outer->value_type, ValueType::String);
    EXPECT_EQ(inner->value_type, ValueType::Double);
    EXPECT_EQ(outer->full_dependency_name, source + "#/definitions/");
    EXPECT_EQ(inner->full_dependency_name, source + "#/definitions//definitions/");
    // The full name must lead back to the node it was taken from, even with an empty last step.
    EXPECT_EQ(outer->resolve_ref(source, outer->full_dependency_name, nullptr), outer);

    Value number(1);
    // The root refers to the inner definition. If the empty step were lost, the reference would
    // land on the outer string, and both this check and the next would turn round.
    EXPECT_TRUE(root->validate(number, ValidationMode::None).success());
    Value text("a");
    EXPECT_EQ(root->validate(text, ValidationMode::None).value(), ErrorValue::TYPE_MISMATCH);
    JsonSchema::clear_definitions(source.c_str());
}

TEST(SchemaRegistry, NormalizeSource)
{
    // Each row gives a reference and the source and name expected with "S" as the default source.
    // The text is cut at the first "#/definitions/", so a later "/definitions/" stays in the name;
    // without a usable source before a "#/" the default applies, and "a#b" stays whole.
    const struct {
        const char* reference;
        const char* source;
        const char* name;
    } rows[] = {
        {"#/definitions/x", "S", "x"},
        {"vexo:server#/definitions/x", "vexo:server", "x"},
        {"x", "S", "x"},
        {"#/properties/x", "S", "properties/x"},
        {"S#/definitions/x", "S", "x"},
        {"file.json#/definitions/a/definitions/b", "file.json", "a/definitions/b"},
        {"file.json#", "file.json", "file.json#"},
        {"#", "S", "#"},
        {"", "S", ""},
        {"a#b", "S", "a#b"},
    };
    for (const auto& row : rows) {
        std::pair<std::string, std::string> result;
        normalize_source(result, "S", row.reference);
        EXPECT_EQ(result, std::make_pair(std::string(row.source), std::string(row.name))) << row.reference;
    }
}

TEST(SchemaRegistry, ReferenceNames)
{
    const auto node = parse(R"({"allOf": [{"type": "string"}, {"$ref": "#/definitions/b"}, {"$ref": "c"}]})");
    // With false, only the node's own "$ref" counts, and this node has none. With true the allOf
    // members are searched too, and the first one that refers gives "b", not "c".
    EXPECT_EQ(node->ref_name(false), "");
    EXPECT_EQ(node->ref_name(true), "b");
    const auto plain = parse(R"({"$ref": "#/definitions/b"})");
    EXPECT_EQ(plain->ref_name(true), "b");
    EXPECT_EQ(plain->normalized_source_and_name(), std::make_pair(std::string("test:plain"), std::string("b")));
    EXPECT_TRUE(plain->ref_can_be_preserved());
    // A node that neither refers nor is a definition has no name that could stand in for it.
    EXPECT_FALSE(parse("{}")->ref_can_be_preserved());
}

TEST(SchemaRegistry, DocumentsParsedOnSeveralThreadsAllRegister)
{
    // Each thread writes to a source of its own, so none can replace another's definitions; what
    // they share is the registry and the version counter. With 4 threads, 20 rounds and 2
    // definitions the counter must rise by 160, and a lost update would leave it lower.
    constexpr int threads = 4;
    constexpr int rounds = 20;
    std::vector<std::string> sources;
    for (int t = 0; t < threads; ++t)
        sources.push_back(unique_source("threads"));
    const int32_t start = JsonSchema::definition_version();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop goes on changing it, while `sources` is
        // complete by now and outlives the joined threads.
        workers.emplace_back([&sources, t] {
            // Each round changes both definitions, so each stores two.
            for (int round = 0; round < rounds; ++round)
                JsonSchema::from_string(sources[t],
                                        R"({"definitions": {"a": {"maxLength": )" + std::to_string(round) +
                                            R"(}, "b": {"minimum": )" + std::to_string(round) + "}}}",
                                        SerializationFlags::None, "");
        });
    }
    // All workers must finish before the version is read, or the count would still be moving.
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(JsonSchema::definition_version(), start + threads * rounds * 2);
    for (const auto& source : sources) {
        ASSERT_TRUE(JsonSchema::get_definition(source, "a"));
        EXPECT_EQ(JsonSchema::get_definition(source, "b")->name, "b");
        JsonSchema::clear_definitions(source.c_str());
    }
}
