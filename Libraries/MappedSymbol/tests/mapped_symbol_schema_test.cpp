// Mapped symbols with their schemas: a symbol read from its configuration
// entry, the flags derived from the schema, migration below function symbols,
// offline data, the serialised forms, and the services of the schema library
// a symbol relies on, end to end.

#include "mapped/mapped_symbol_schema.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/json_helper.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::decode;

namespace {

// A configuration entry whose "SCHEMA" is the given JSON text (none when
// empty) and whose other members are given as JSON text.
Value entry(const std::string& members, const std::string& schema_text = "") {
    Value result = decode(members);
    // With an empty text no "SCHEMA" member is added, so init gets a value that is not a struct
    // and falls back to the empty schema.
    if (!schema_text.empty())
        result.insert_or_update("SCHEMA", decode(schema_text));
    return result;
}

// Keeps the order of the entries, so a comparison with a list checks the order as well as the
// names.
std::vector<std::string> member_names(const Value& value) {
    std::vector<std::string> names;
    for (size_t k = 0; k < value.size(); ++k)
        names.push_back(value.entry_name(k));
    return names;
}

}  // namespace

TEST(MappedSymbol, ReadsTheConfigurationEntry) {
    const MappedSymbol full(entry(R"({"ACCESS": 257, "HIDDEN": false, "USEMAPPING": true, "DOMAIN": "PLC1",
        "MAPPING": "Motor::speed", "SUBSYMBOL_MAPPING": "::x", "OPTIONS": {"unit": "rpm"}, "DYNAMIC": false})",
                                  R"({"type": "integer"})"),
                            "Speed");
    EXPECT_EQ(full.parameters.name, "Speed");
    // 257 is 256 + 1, and the cast to uint8_t drops the 256, which leaves 1.
    EXPECT_EQ(full.parameters.access, Access::Read) << "kept in 8 bits";
    EXPECT_FALSE(full.parameters.hidden);
    EXPECT_EQ(full.parameters.domain, "PLC1");
    EXPECT_EQ(full.parameters.mapping, "Motor::speed");
    EXPECT_EQ(full.parameters.subsymbol_mapping, "::x");
    EXPECT_EQ(json_encode(full.parameters.options), R"({"unit":"rpm"})");
    EXPECT_FALSE(full.parameters.dynamic);
    // The schema parses and is no function, so init leaves the flag at its default of true.
    EXPECT_TRUE(full.parameters.has_read_value);
    EXPECT_EQ(full.type(), ValueType::Int);
    // The constructor does not write result, so this is the state of a default ResultPair.
    EXPECT_TRUE(full.result.success());

    // Absent members: hidden, no access, no options; the default parameters
    // are neither.
    const MappedSymbol bare(entry("{}"), "Bare");
    // The entry constructor passes true as the fallback for "HIDDEN", which differs from the
    // default parameters checked further down.
    EXPECT_TRUE(bare.parameters.hidden);
    EXPECT_EQ(bare.parameters.access, Access::None);
    EXPECT_EQ(bare.parameters.options.type(), ValueType::Null);
    EXPECT_TRUE(bare.parameters.use_mapping);
    EXPECT_TRUE(bare.parameters.dynamic);
    EXPECT_FALSE(bare.parameters.has_read_value) << "no schema";
    // The braces matter: with parentheses this line would declare a function instead of a symbol.
    const MappedSymbol from_parameters{MappedSymbolParameters(), Value()};
    EXPECT_FALSE(from_parameters.parameters.hidden);
    EXPECT_EQ(from_parameters.parameters.access, Access::ReadWrite);

    // An entry that is not a struct keeps every default and an empty schema.
    const MappedSymbol odd(Value(5), "Odd");
    EXPECT_EQ(odd.parameters.name, "Odd");
    EXPECT_FALSE(odd.parameters.hidden);
    EXPECT_EQ(odd.parameters.access, Access::ReadWrite);
    // Unlike the bare entry above, this one never reaches init, so nothing clears the flag.
    EXPECT_TRUE(odd.parameters.has_read_value);
    // A fatal check, because type() below dereferences the schema.
    ASSERT_TRUE(odd.schema);
    EXPECT_EQ(odd.type(), ValueType::Null);
}

// Both answers come from the parameters alone, so the rows give no schema. "Configuration" shows
// that starting with "Config" is not enough to be relocated, and the "PLC1" row shows that the
// unique hash depends on the domain as well as the mapping.
TEST(MappedSymbol, RelocationAndUniqueHash) {
    const struct {
        const char* members;
        bool relocated;
        bool unique_hash;
    } rows[] = {
        {R"({"MAPPING": "Config::Logging"})", true, false},
        {R"({"MAPPING": "Config"})", true, false},
        {R"({"MAPPING": "Configuration"})", false, false},
        {R"({"MAPPING": "Motor", "USEMAPPING": false})", true, false},
        {R"({"DOMAIN": "VexoSrv", "MAPPING": "GetCurrentUser"})", false, true},
        {R"({"DOMAIN": "VexoSrv", "MAPPING": "IsAuthRequired"})", false, true},
        {R"({"DOMAIN": "PLC1", "MAPPING": "GetCurrentUser"})", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.members);
        // A row without "USEMAPPING" reads it as true, so only the "Motor" row is relocated
        // through that setting.
        const MappedSymbol symbol(entry(row.members), "S");
        EXPECT_EQ(symbol.parameters.is_relocated(), row.relocated);
        EXPECT_EQ(symbol.parameters.force_unique_hash(), row.unique_hash);
    }
}

// Runs each branch of init. A function without a type has no read value, the mapping "Config"
// overrides that rule and the lack of a schema alike, and the write flag depends only on whether a
// write value is present.
TEST(MappedSymbol, ReadAndWriteValueFlags) {
    const struct {
        const char* what;
        const char* mapping;
        const char* schema;  // nullptr for none
        bool is_function;
        bool has_read_value;
        bool has_write_value;
    } rows[] = {
        {"plain value", "Motor", R"({"type": "integer"})", false, true, false},
        {"function without type", "Motor", R"({"function": true})", true, false, false},
        {"function with type", "Motor", R"({"function": true, "type": "string"})", true, true, false},
        {"function from a reference", "Motor",
         R"({"allOf": [{"$ref": "#/definitions/call"}], "writeValue": {"type": "integer"},
             "definitions": {"call": {"function": true}}})",
         true, false, true},
        {"function under Config", "Config", R"({"function": true})", true, true, false},
        {"write value", "Motor", R"({"type": "integer", "writeValue": {"type": "string"}})", false, true, true},
        {"no schema", "Motor", nullptr, false, false, false},
        {"no schema under Config", "Config", nullptr, false, true, false},
        {"schema that does not parse", "Motor", R"({"type": "nonsense"})", false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A null schema becomes the empty text, because a std::string must not be built from a
        // null pointer.
        const MappedSymbol symbol(entry(std::string(R"({"MAPPING": ")") + row.mapping + "\"}",
                                        row.schema ? row.schema : ""),
                                  "Flags");
        // Holds for the rows without a usable schema too, as init replaces a missing one with an
        // empty instance.
        ASSERT_TRUE(symbol.schema);
        // In the reference row the symbol's own schema has no "function" member; the flag is found
        // through "allOf" and then "$ref".
        EXPECT_EQ(symbol.parameters.is_function, row.is_function);
        // For the function under "Config" both rules apply, and the mapping is tested first, so
        // the flag ends up true.
        EXPECT_EQ(symbol.parameters.has_read_value, row.has_read_value);
        EXPECT_EQ(symbol.parameters.has_write_value, row.has_write_value);
    }
}

TEST(MappedSymbol, MigratesMappingsBelowFunctions) {
    // The key has to be the symbol's name, because migration looks up the first component of a
    // mapping in this map.
    std::map<std::string, MappedSymbol> symbols;
    symbols.emplace("Func", MappedSymbol(entry(R"({"MAPPING": "Func"})", R"({"function": true})"), "Func"));
    // A symbol that exists but is not a function, so a successful lookup alone must not cause a
    // split.
    symbols.emplace("Plain", MappedSymbol(entry(R"({"MAPPING": "Plain"})", R"({"type": "object"})"), "Plain"));

    MappedSymbol below(entry(R"({"MAPPING": "Func::a::b"})"), "Below");
    // "Func::a::b" splits into three components, the first names a function in the map, and so the
    // state becomes 2.
    EXPECT_EQ(below.migrate_parameters(symbols), 2);
    EXPECT_EQ(below.parameters.mapping, "Func");
    EXPECT_EQ(below.parameters.subsymbol_mapping, "::a::b");
    EXPECT_TRUE(below.parameters.is_function);
    // The repeated call answers from the stored state. Without it, the subsymbol mapping that is
    // now filled would skip the split and the answer would be 1.
    EXPECT_EQ(below.migrate_parameters(symbols), 2);
    EXPECT_EQ(below.parameters.mapping, "Func");
    EXPECT_EQ(below.parameters.subsymbol_mapping, "::a::b");

    // Each row fails a different condition: the subsymbol mapping is already set, the first
    // component is no function, it is not in the map, or the mapping has a single component.
    const struct {
        const char* members;
        const char* mapping;
    } unchanged[] = {
        {R"({"MAPPING": "Func::a", "SUBSYMBOL_MAPPING": "::z"})", "Func::a"},
        {R"({"MAPPING": "Plain::a"})", "Plain::a"},
        {R"({"MAPPING": "Other::a"})", "Other::a"},
        {R"({"MAPPING": "Func"})", "Func"},
    };
    for (const auto& row : unchanged) {
        SCOPED_TRACE(row.members);
        // A new symbol for each row, since the state sticks after the first call.
        MappedSymbol symbol(entry(row.members), "Unchanged");
        EXPECT_EQ(symbol.migrate_parameters(symbols), 1);
        EXPECT_EQ(symbol.parameters.mapping, row.mapping);
        // Naming a function as the whole mapping, as the last row does, does not make the symbol
        // itself a function.
        EXPECT_FALSE(symbol.parameters.is_function);
    }
}

TEST(MappedSymbol, OfflineData) {
    const char* const schema = R"({"type": "object", "required": ["level"], "properties": {
        "level": {"type": "integer", "default": 3}, "note": {"type": "string"}}})";
    MappedSymbol persisted(entry(R"({"OPTIONS": {"persistedOfflineValue": {"level": 9}}})", schema), "Offline");
    // Nothing has been set yet, so this call copies the value out of the options into
    // offline_value.
    EXPECT_EQ(json_encode(persisted.offline_data()), R"({"level":9})");
    Value other = decode(R"({"level": 4})");
    // From here on offline_value is set, so the persisted option, which still holds 9, is no
    // longer consulted.
    EXPECT_TRUE(persisted.set_offline_data(other).success());
    EXPECT_EQ(json_encode(persisted.offline_data()), R"({"level":4})");

    // A value that does not fit is refused and changes nothing.
    Value wrong = decode(R"({"level": "high"})");
    // A text where the schema wants an integer fails validation, and set_offline_data returns
    // before it stores anything.
    const ResultPair refused = persisted.set_offline_data(wrong);
    EXPECT_FALSE(refused.success());
    EXPECT_FALSE(refused.text().empty());
    EXPECT_EQ(json_encode(wrong), R"({"level":"high"})") << "mode 0 does not correct";
    EXPECT_EQ(json_encode(persisted.offline_data()), R"({"level":4})");

    // A null value takes the schema's default, also in the caller's variable;
    // the default holds every property, not only the required ones.
    MappedSymbol fresh(entry("{}", schema), "Fresh");
    // With neither a stored value nor the persisted option, the result stays null.
    EXPECT_EQ(fresh.offline_data().type(), ValueType::Null);
    Value none;
    EXPECT_TRUE(fresh.set_offline_data(none).success());
    // "level" takes its declared default of 3, while "note" declares none and gets the empty text
    // of its type.
    EXPECT_EQ(json_encode(none), R"({"level":3,"note":""})");
    EXPECT_EQ(json_encode(fresh.offline_data()), R"({"level":3,"note":""})");
}

// Two symbols whose schemas define the same name keep their own definitions,
// and both still reach the definitions of the server's schema document.
TEST(MappedSymbol, SameNamedDefinitionsStayApart) {
    // Supplies the server definition that the references further down must reach. Its maximum of
    // 10 later shows that the whole definition applies and not just its type.
    const auto server = JsonSchema::from_string(
        "vexo:server", R"({"definitions": {"mappedServerLevel": {"type": "integer", "maximum": 10}}})",
        SerializationFlags::None, "");
    // Everything about the server's document below depends on this parse, so a failure stops the
    // test with the library's own text.
    ASSERT_TRUE(server.first) << server.second.text();

    // The two schemas use the same reference and the same definition name and differ only in the
    // type, so the resolved type tells whose definition was used.
    const char* const integer_item = R"({"$ref": "#/definitions/mappedItem", "definitions": {
        "mappedItem": {"type": "integer"}}})";
    const char* const string_item = R"({"$ref": "#/definitions/mappedItem", "definitions": {
        "mappedItem": {"type": "string"}}})";
    // The different symbol names lead to different sources, and these keep the two definitions
    // apart.
    MappedSymbol first(entry("{}", integer_item), "First");
    MappedSymbol second(entry("{}", string_item), "Second");
    EXPECT_EQ(first.type(), ValueType::Int);
    EXPECT_EQ(second.type(), ValueType::String);
    Value number = decode("5");
    Value text = decode(R"("five")");
    EXPECT_TRUE(first.set_offline_data(number).success());
    // The same variable is refused here and accepted by the other symbol next, which works because
    // validation leaves the value as it was.
    EXPECT_FALSE(first.set_offline_data(text).success());
    EXPECT_TRUE(second.set_offline_data(text).success());
    EXPECT_FALSE(second.set_offline_data(number).success());

    // The server's document, by every form of reference into it.
    for (const char* reference : {"#/definitions/mappedServerLevel", "vexo:server#/definitions/mappedServerLevel",
                                  "../VexoSrv/schema/VexoSrv.Schema.json#/definitions/mappedServerLevel"}) {
        SCOPED_TRACE(reference);
        // The schema holds no definitions of its own, so even the plain "#/definitions/..." form
        // has to be resolved in the server's document.
        MappedSymbol symbol(entry("{}", std::string(R"({"$ref": ")") + reference + "\"}"), "Server");
        EXPECT_EQ(symbol.type(), ValueType::Int);
        Value small = decode("7");
        // 70 is an integer like 7 but lies above the maximum of 10, so only the bound can cause
        // the refusal.
        Value large = decode("70");
        EXPECT_TRUE(symbol.set_offline_data(small).success());
        EXPECT_FALSE(symbol.set_offline_data(large).success());
    }
    // A symbol's own definition wins over a same-named one of the server's.
    MappedSymbol own(entry("{}", R"({"$ref": "#/definitions/mappedServerLevel", "definitions": {
        "mappedServerLevel": {"type": "string"}}})"),
                     "Own");
    // The server's definition would give Int here, so String proves that the symbol's own document
    // is searched first.
    EXPECT_EQ(own.type(), ValueType::String);
    // The server's document is untouched by the symbols.
    EXPECT_EQ(JsonSchema::get_definition("vexo:server", "mappedServerLevel")->type(DepthOptions::Full, nullptr),
              ValueType::Int);
    // Both symbols above defined this name, yet neither definition was registered under the
    // server's source.
    EXPECT_FALSE(JsonSchema::get_definition("vexo:server", "mappedItem"));
}

// Checks that to_value and the entry constructor fit together, then that the cache is keyed by
// flags and is not refreshed when the schema pointer changes.
TEST(MappedSymbol, EntryAndSchemaCache) {
    const MappedSymbol symbol(entry(R"({"ACCESS": 1, "HIDDEN": false, "USEMAPPING": false, "DOMAIN": "PLC1",
        "MAPPING": "Motor", "SUBSYMBOL_MAPPING": "::x", "OPTIONS": {"unit": "rpm"}, "DYNAMIC": false})",
                                    R"({"type": "object", "properties": {"speed": {"type": "number"}}})"),
                              "Entry");
    const Value written = symbol.to_value();
    // Compares the order too, which is the order of the inserts in to_value. The subsymbol mapping
    // was given in the entry but is not written.
    EXPECT_EQ(member_names(written), (std::vector<std::string>{"ACCESS", "HIDDEN", "USEMAPPING", "OPTIONS", "DOMAIN",
                                                               "MAPPING", "DYNAMIC", "SCHEMA"}));
    EXPECT_EQ(written["ACCESS"], Value(1));
    Value schema_value;
    SchemaRecursionCheck check;
    // Serialises the schema directly with the same flags as to_value, to have an independent value
    // to compare with.
    symbol.schema->to_value(schema_value, SerializationFlags::None, check);
    EXPECT_EQ(json_encode(written["SCHEMA"]), json_encode(schema_value));

    // The entry reads back into the same settings (but the subsymbol mapping).
    const MappedSymbol again(written, "Entry");
    EXPECT_EQ(again.parameters.access, symbol.parameters.access);
    EXPECT_EQ(again.parameters.hidden, symbol.parameters.hidden);
    EXPECT_EQ(again.parameters.use_mapping, symbol.parameters.use_mapping);
    EXPECT_EQ(again.parameters.domain, symbol.parameters.domain);
    EXPECT_EQ(again.parameters.mapping, symbol.parameters.mapping);
    // The original held "::x"; as to_value leaves it out, reading back yields the empty text for
    // an absent member.
    EXPECT_EQ(again.parameters.subsymbol_mapping, "");
    EXPECT_EQ(again.parameters.options, symbol.parameters.options);
    EXPECT_EQ(again.parameters.dynamic, symbol.parameters.dynamic);
    // Writing, reading and writing again gives the same text, so nothing that to_value emits is
    // lost or altered on the way.
    EXPECT_EQ(json_encode(again.to_value()), json_encode(written));

    // The first call for a set of flags serialises; later ones hand back what
    // was stored, even when the schema has been replaced since.
    MappedSymbol cached = symbol;
    // Stores the form for these flags in the copy's own map; `symbol` is const and keeps its map
    // as it was.
    const Value first = cached.schema_cache(SerializationFlags::None);
    EXPECT_EQ(json_encode(first), json_encode(schema_value));
    // Assigning the pointer directly bypasses init and leaves cached_schemas alone, so the old
    // form stays in the map.
    cached.schema = JsonSchema::from_string("test:cache", R"({"type": "string"})", SerializationFlags::None, "").first;
    EXPECT_EQ(json_encode(cached.schema_cache(SerializationFlags::None)), json_encode(first));
    // These flags were not asked for before, so their slot is still null and is filled from the
    // replacement schema.
    EXPECT_EQ(json_encode(cached.schema_cache(SerializationFlags::WithDefinitions)), R"({"type":"string"})");
}

// Every service of the schema library a mapped symbol relies on, through a
// symbol built from its configuration entry.
TEST(MappedSymbol, SchemaServicesEndToEnd) {
    // A function: attributes found through references, its write value.
    const MappedSymbol function(entry(R"({"MAPPING": "Motor"})", R"({"allOf": [{"$ref": "#/definitions/e2eCall"}],
        "doc": "starts the motor", "writeValue": {"type": "integer"},
        "definitions": {"e2eCall": {"function": true, "maxWait": 5}}})"),
                                "Start");
    EXPECT_TRUE(function.schema->resolve_is_function());
    EXPECT_TRUE(function.parameters.is_function);
    // "maxWait" stands only in the referenced definition and "doc" only in the symbol's own
    // schema, so get_field has to look in both places.
    EXPECT_EQ(function.schema->get_field("maxWait"), Value(5));
    EXPECT_EQ(function.schema->get_field("doc"), Value("starts the motor"));
    // A field that is found nowhere comes back as a null value, which is what init relies on when
    // it tests "type" with isset().
    EXPECT_EQ(function.schema->get_field("absent").type(), ValueType::Null);
    EXPECT_FALSE(function.parameters.has_read_value) << "no \"type\" anywhere";
    EXPECT_TRUE(function.parameters.has_write_value);
    // The write value is a schema of its own with its own type, although the function around it
    // has none.
    EXPECT_EQ(function.schema->write_value()->type(DepthOptions::Full, nullptr), ValueType::Int);

    // Data described by a self-referencing definition.
    MappedSymbol symbol(entry(R"({"MAPPING": "Motor"})", R"({"$ref": "#/definitions/e2eNode", "definitions": {
        "e2eNode": {"type": "object", "required": ["level"], "properties": {
            "level": {"type": "integer", "default": 2},
            "next": {"$ref": "#/definitions/e2eNode"}}}}})"),
                        "Chain");
    // Guards the direct uses of the schema pointer that follow.
    ASSERT_TRUE(symbol.schema);
    // Parsed with its definitions, which are kept under the symbol's own
    // document, not the server's.
    EXPECT_TRUE(JsonSchema::get_definition(symbol.schema->get_source(), "e2eNode"));
    EXPECT_FALSE(JsonSchema::get_definition("vexo:server", "e2eNode"));
    EXPECT_FALSE(symbol.parameters.is_function);
    EXPECT_TRUE(symbol.parameters.has_read_value);
    EXPECT_FALSE(symbol.parameters.has_write_value);
    // The top level holds only a reference and its definitions, so "type" is read from the
    // definition.
    EXPECT_EQ(symbol.schema->get_field("type"), Value("object"));
    // Type, serialisation and defaults end at the repeated reference.
    EXPECT_EQ(symbol.type(), ValueType::Struct);
    // Without flags the reference is written as it stands and is not replaced by what it refers
    // to.
    EXPECT_EQ(symbol.to_value()["SCHEMA"]["$ref"], Value("#/definitions/e2eNode"));
    const Value expanded = symbol.schema_cache(SerializationFlags::ExpandRefs);
    // With ExpandRefs the same schema is written with an "allOf" member. The call uses its own
    // cache slot, apart from the one for the next flags.
    EXPECT_TRUE(expanded.contains("allOf")) << json_encode(expanded);
    const Value with_definitions = symbol.schema_cache(SerializationFlags::WithDefinitions);
    EXPECT_TRUE(with_definitions["definitions"].contains("e2eNode")) << json_encode(with_definitions);
    Value none;
    EXPECT_TRUE(symbol.set_offline_data(none).success());
    // The outer node gets its default level of 2. "next" refers to the same definition again, so
    // the default stops there with an empty struct, even though "level" is required in it.
    EXPECT_EQ(json_encode(none), R"({"level":2,"next":{}})");
    // Validation in mode 0 checks without correcting, down the chain.
    Value wrong = decode(R"({"level": 1, "next": {"level": "high"}})");
    // The outer level of 1 is valid, so the refusal can only come from the nested node, reached
    // through the repeated reference.
    const ResultPair refused = symbol.set_offline_data(wrong);
    EXPECT_EQ(refused.value(), ErrorValue::TYPE_MISMATCH);
    EXPECT_FALSE(refused.text().empty());
    EXPECT_EQ(wrong["next"]["level"], Value("high"));
    // The default stored before is still there, as the refused value never reached offline_value.
    EXPECT_EQ(json_encode(symbol.offline_data()), R"({"level":2,"next":{}})");
    // The inner node has no "next" of its own, which is allowed because only "level" is required,
    // so a chain may end anywhere.
    Value chain = decode(R"({"level": 1, "next": {"level": 3}})");
    EXPECT_TRUE(symbol.set_offline_data(chain).success());
    EXPECT_EQ(json_encode(symbol.offline_data()), R"({"level":1,"next":{"level":3}})");

    // A schema that does not parse: the library reports it; the symbol keeps
    // an empty schema and no read value, and reports nothing.
    const Value bad = decode(R"({"type": "nonsense"})");
    // Calls the library directly to see the error that init drops when it takes only the first
    // half of the result.
    const JsonSchemaResult failed = JsonSchema::from_value("vexo:server", bad, SerializationFlags::WithDefinitions, "");
    EXPECT_FALSE(failed.first);
    EXPECT_EQ(failed.second.value(), ErrorValue::SYNTAX);
    EXPECT_FALSE(failed.second.text().empty());
    const MappedSymbol broken(entry(R"({"MAPPING": "Motor"})", R"({"type": "nonsense"})"), "Broken");
    // The failed parse gave a null pointer, and init replaced it with an empty instance, so the
    // calls below have something to work on.
    ASSERT_TRUE(broken.schema);
    EXPECT_TRUE(broken.result.success());
    EXPECT_FALSE(broken.parameters.has_read_value);
    EXPECT_EQ(broken.type(), ValueType::Null);
    // The empty instance serialises to an empty struct, so the text "nonsense" does not survive
    // into the written entry.
    EXPECT_EQ(json_encode(broken.to_value()["SCHEMA"]), "{}");
    // The same factory init falls back on; it must deliver a usable schema, because init does not
    // check its result.
    const JsonSchemaResult empty = JsonSchema::new_instance();
    ASSERT_TRUE(empty.first);
    EXPECT_TRUE(empty.second.success());
}
