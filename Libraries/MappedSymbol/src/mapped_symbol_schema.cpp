/*
 * Builds a symbol from ready parameters or from a configuration entry, and keeps its parsed
 * schema, offline value and serialised forms. The constructors fill the parameters before calling
 * init, because the name selects the schema's source and the mapping can override the read flag.
 * When no schema can be parsed, init puts an empty instance in its place, since type, offline data
 * and serialisation dereference the pointer without checking it. migrate_parameters is a separate
 * step that needs the map of symbols, and it records its outcome in migration_state.
 */
#include "mapped/mapped_symbol_schema.h"

#include <atomic>
#include <vector>

#include "helper/symbol_path.h"
#include "json/schema_storage.h"

namespace VexoSrv {

namespace {

// Members of a configuration entry that are read as texts.
const char* text_member(const Value& entry, const char* name) {
    const Value* member = entry.find(name);
    return member ? member->c_str() : "";
}

bool bool_member(const Value& entry, const char* name, bool fallback) {
    const Value* member = entry.find(name);
    return member ? member->get_bool() : fallback;
}

}  // namespace

// In the body the name `parameters` means the argument, while init works on the member copied from
// it.
MappedSymbol::MappedSymbol(const MappedSymbolParameters& parameters, const Value& schema_value)
    : parameters(parameters) {
    init(schema_value);
}

MappedSymbol::MappedSymbol(const Value& entry, const std::string& name) {
    parameters.name = name;
    if (entry.type() != ValueType::Struct) {
        // Returning here skips init, so has_read_value keeps its default instead of being cleared
        // for want of a schema.
        schema = JsonSchema::new_instance().first;
        return;
    }
    const Value* access = entry.find("ACCESS");
    // Only the low eight bits survive, so 256 reads as 0, just like an absent member.
    parameters.access = static_cast<Access>(static_cast<uint8_t>(access ? access->get_int32() : 0));
    parameters.hidden = bool_member(entry, "HIDDEN", true);
    parameters.use_mapping = bool_member(entry, "USEMAPPING", true);
    parameters.domain = text_member(entry, "DOMAIN");
    parameters.mapping = text_member(entry, "MAPPING");
    parameters.subsymbol_mapping = text_member(entry, "SUBSYMBOL_MAPPING");
    const Value* options = entry.find("OPTIONS");
    parameters.options = options ? *options : Value();
    parameters.dynamic = bool_member(entry, "DYNAMIC", true);
    parameters.has_write_value = false;
    init(entry["SCHEMA"]);
}

std::string MappedSymbol::schema_source() const {
    if (!parameters.name.empty())
        return server_sub_document_source(parameters.name);
    // No symbol name holds "::", so these never meet a named symbol's document.
    static std::atomic<uint64_t> unnamed{0};
    // The atomic increment gives each call its own number, starting at "::1", even when symbols
    // are built on several threads.
    return server_sub_document_source("::" + std::to_string(++unnamed));
}

void MappedSymbol::init(const Value& schema_value) {
    schema.reset();
    if (schema_value.type() == ValueType::Struct) {
        schema = JsonSchema::from_value(schema_source(), schema_value, SerializationFlags::WithDefinitions, "").first;
        if (schema)
            parameters.is_function = schema->resolve_is_function();
    }
    if (!schema) {
        schema = JsonSchema::new_instance().first;
        parameters.has_read_value = false;
    }
    // Only the exact text "Config" forces the flag; "Config::Logging" falls through to the
    // function rule. This runs after the empty-schema step, so it also overrides the false set
    // there.
    if (parameters.mapping == "Config")
        parameters.has_read_value = true;
    else if (parameters.is_function && !schema->get_field("type").isset())
        parameters.has_read_value = false;
    parameters.has_write_value = schema->write_value() != nullptr;
}

uint8_t MappedSymbol::migrate_parameters(const std::map<std::string, MappedSymbol>& symbols) {
    if (parameters.migration_state != 0)
        return parameters.migration_state;
    if (parameters.subsymbol_mapping.empty()) {
        const std::vector<std::string> components = split_symbol_name_and_indices(parameters.mapping, false);
        if (components.size() >= 2) {
            const auto function = symbols.find(components.front());
            if (function != symbols.end() && function->second.parameters.is_function) {
                parameters.is_function = true;
                // The separator stays with the rest: "Func::a::b" has the front "Func", so
                // substr(4) leaves "::a::b". The cut must come before mapping is overwritten.
                parameters.subsymbol_mapping = parameters.mapping.substr(components.front().size());
                parameters.mapping = components.front();
                parameters.migration_state = 2;
            }
        }
    }
    if (parameters.migration_state == 0)
        parameters.migration_state = 1;
    return parameters.migration_state;
}

ValueType MappedSymbol::type() const {
    SchemaRecursionCheck check;
    return schema->type(DepthOptions::Full, schema, check);
}

Value MappedSymbol::offline_data() {
    if (!offline_value.isset()) {
        if (const Value* persisted = parameters.options.find("persistedOfflineValue"))
            offline_value = *persisted;
    }
    return offline_value;
}

ResultPair MappedSymbol::set_offline_data(Value& value) {
    if (value.isset()) {
        ResultPair checked = schema->validate(value, ValidationMode::None);
        // Returning before the assignment below keeps the previous offline value.
        if (!checked.success())
            return checked;
    } else {
        SchemaRecursionCheck check;
        schema->get_default(value, SerializationFlags::CompactStorage, check);
    }
    offline_value = value;
    return ResultPair();
}

Value MappedSymbol::to_value() const {
    Value entry(ValueType::Struct);
    entry.insert("ACCESS", Value(static_cast<int>(parameters.access)));
    entry.insert("HIDDEN", Value(parameters.hidden));
    entry.insert("USEMAPPING", Value(parameters.use_mapping));
    entry.insert("OPTIONS", parameters.options);
    entry.insert("DOMAIN", Value(parameters.domain));
    entry.insert("MAPPING", Value(parameters.mapping));
    entry.insert("DYNAMIC", Value(parameters.dynamic));
    SchemaRecursionCheck check;
    // insert hands back the new member, so the schema is written straight into the entry.
    schema->to_value(entry.insert("SCHEMA", Value()), SerializationFlags::None, check);
    return entry;
}

Value MappedSymbol::schema_cache(SerializationFlags flags) {
    // Indexing creates a null value for new flags, and null is what marks a form as not yet
    // serialised.
    Value& cached = cached_schemas[flags];
    if (!cached.isset()) {
        SchemaRecursionCheck check;
        schema->to_value(cached, flags, check);
    }
    return cached;
}

}  // namespace VexoSrv
