/*
 * Keeps the registry of schema definitions, held by document source and then by a short key, and
 * turns "$ref" texts into lookups in it. A parse hands over definitions through add_definition,
 * which parks them in the thread's active staging until commit, or registers them at once when
 * nothing is staging. registry_key, parse_ref and normalize_source must agree on the form of a
 * key, or references stop finding their definitions. Registry and version counter are shared by
 * the threads and used under one mutex; the active staging belongs to one thread and needs no
 * lock.
 */
#include "json/schema_storage.h"

#include <boost/thread/lock_guard.hpp>

#include "definition_staging.h"
#include "helper/http_helper.h"
#include "helper/singleton.h"
#include "json/exceptions.h"
#include "json/schema_validator.h"

namespace VexoSrv {

namespace {

// Distinct types, so that these singletons are the registry's own.
struct DefinitionsMutex : boost::recursive_mutex {};
struct DefinitionVersion {
    int32_t value = 0;
};

using RegistryLock = boost::lock_guard<boost::recursive_mutex>;

// The definitions staged by the parse running on this thread, if any.
thread_local DefinitionStaging* active_staging = nullptr;

const char* const server_source = "vexo:server";
// Texts of references into the server's own schema document.
const char* const server_schema_files[] = {"../VexoSrv/schema/VexoSrv.Schema.json", "./VexoSrv.Schema.json"};
const char* const meta_schema_prefix = "http://json-schema.org/";
// Sources of sub-documents of the server's document (server_sub_document_source).
const char* const sub_document_prefix = "vexo:server/";

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Drops the first "/definitions/" so that the key equals what normalize_source makes of a
// reference: path "/definitions/A" and name "B" give "/definitions/A/B" and then "A/B", as does
// the reference "#/definitions/A/B". A later "/definitions/" stays in the key on both sides.
std::string registry_key(const std::string& path, const std::string& name)
{
    if (path.empty())
        return name;
    std::string key = path + "/" + name;
    const std::string::size_type at = key.find("/definitions/");
    if (at != std::string::npos)
        key.erase(at, std::string("/definitions/").size());
    return key;
}

// The registered schema of (source, key); empty when none. The caller holds
// the registry mutex.
JsonSchemaConstPtr find_definition(const std::string& source, const std::string& key)
{
    const SchemaDefinitions& registry = JsonSchemaStorage::definitions();
    auto document = registry.find(source);
    if (document == registry.end())
        return {};
    auto entry = document->second.find(key);
    return entry == document->second.end() ? JsonSchemaConstPtr() : entry->second.schema;
}

}  // namespace

SchemaDefinitions& JsonSchemaStorage::definitions()
{
    return Singleton<SchemaDefinitions>::get();
}

int32_t& JsonSchemaStorage::version()
{
    return Singleton<DefinitionVersion>::get().value;
}

boost::recursive_mutex& JsonSchemaStorage::definitions_mutex()
{
    return Singleton<DefinitionsMutex>::get();
}

// Only the outermost staging of a thread becomes the owner. One created while another is active
// leaves active_staging alone, so its definitions land in the outer list and its own commit does
// nothing.
DefinitionStaging::DefinitionStaging()
{
    if (!active_staging) {
        owner = true;
        active_staging = this;
    }
}

// Takes over even when another staging is active and remembers it in outer, so what is staged
// meanwhile goes into this list and is dropped with it.
DefinitionStaging::DefinitionStaging(DiscardTag) : owner(true), discard(true), outer(active_staging)
{
    active_staging = this;
}

// Without a commit the staged entries are dropped here, so a parse that throws before it leaves
// the registry unchanged. After a commit active_staging no longer points here and the test fails.
DefinitionStaging::~DefinitionStaging()
{
    if (owner && active_staging == this)
        active_staging = outer;
}

void DefinitionStaging::commit()
{
    if (discard || !owner || active_staging != this)
        return;
    // Cleared before registering, so that an add_definition reached from here on would register
    // directly instead of growing the list being looped over.
    active_staging = nullptr;
    for (const auto& entry : entries)
        register_definition(entry.name, entry.parent, entry.definition);
    entries.clear();
}

bool DefinitionStaging::stage(const char* name, const JsonSchemaPtr& parent, const JsonSchemaConstPtr& definition)
{
    if (!active_staging)
        return false;
    active_staging->entries.push_back(Entry{name, parent, definition});
    return true;
}

namespace {

// Whether a stored definition means what a new one means. Node equality takes
// child schemas by identity, so a document parsed again would replace every
// definition with children; their serialised forms compare them by value.
bool same_definition(const JsonSchema& stored, const JsonSchema& definition)
{
    if (stored == definition)
        return true;
    try {
        return stored.to_string(SerializationFlags::DefinitionBody) ==
               definition.to_string(SerializationFlags::DefinitionBody);
    } catch (const general_exception&) {
        return false;
    }
}

}  // namespace

void register_definition(const std::string& name, const JsonSchemaPtr& parent, const JsonSchemaConstPtr& definition)
{
    const std::string key = registry_key(definition->path, name);
    {
        RegistryLock lock(JsonSchemaStorage::definitions_mutex());
        SchemaValuePair& entry = JsonSchemaStorage::definitions()[parent->source][key];
        // An equal definition keeps the stored schema, its cache and the version, so parsing the
        // same document twice changes nothing for holders of the old schema.
        if (!entry.schema || !same_definition(*entry.schema, *definition)) {
            JsonSchemaPtr stored;
            definition->clone(stored);
            stored->mark_definition();
            if (stored->name.empty())
                stored->name = name;
            stored->set_full_dependency_name();
            entry.schema = std::move(stored);
            entry.cache.clear();
            ++JsonSchemaStorage::version();
        }
    }
    parent->definition_keys.insert(key);
}

// Splits a reference into document source and key. With source "a", "b#/definitions/X" gives ("b",
// "X"), "b#/p/q" gives ("b", "p/q") and a bare "X" gives ("a", "X"). A reference that starts with
// "#/" stays in the given source.
void normalize_source(std::pair<std::string, std::string>& result, const std::string& source,
                      const std::string& reference)
{
    std::string::size_type at = reference.find("#/");
    if (at == std::string::npos) {
        if (reference.empty() || reference.back() != '#') {
            result = {source, reference};
            return;
        }
        at = reference.size() - 1;
    }
    result.first = at == 0 || starts_with(reference, source) ? source : reference.substr(0, at);
    // Reached with a lone trailing "#", which names a whole document: the reference is kept in
    // full as the key, as in "b#" giving ("b", "b#").
    if (at + 1 >= reference.size() || reference[at + 1] != '/') {
        result.second = reference;
        return;
    }
    static const std::string definitions = "#/definitions/";
    result.second = reference.compare(at, definitions.size(), definitions) == 0
                        ? reference.substr(at + definitions.size())
                        : reference.substr(at + 2);
}

int32_t JsonSchema::definition_version()
{
    RegistryLock lock(JsonSchemaStorage::definitions_mutex());
    return JsonSchemaStorage::version();
}

void JsonSchema::add_definition(const char* name, const JsonSchemaPtr& parent, const JsonSchemaConstPtr& definition)
{
    // The slash separates levels in a registry key: a name "A/B" with an empty path would take the
    // key of "B" under "/definitions/A".
    if (std::string(name).find('/') != std::string::npos)
        throw general_exception(name, ErrorValue::INVALID_PATH, "");
    if (!DefinitionStaging::stage(name, parent, definition))
        register_definition(name, parent, definition);
}

JsonSchemaConstPtr JsonSchema::get_definition(const std::string& source, const std::string& reference)
{
    std::pair<std::string, std::string> key;
    normalize_source(key, source, reference);
    // Decoded after the split, so an escaped "#" or "/" in a name cannot be taken for a separator.
    key.second = Http::url_decode(key.second);
    RegistryLock lock(JsonSchemaStorage::definitions_mutex());
    // A sub-document of the server looks among its own definitions first and then in the server's.
    // For source "vexo:server/x", both "Foo" and "vexo:server#/definitions/Foo" try "Foo" in that
    // sub-document before the main one.
    if (starts_with(source, sub_document_prefix) && (key.first == source || key.first == server_source)) {
        if (JsonSchemaConstPtr own = find_definition(source, key.second))
            return own;
        key.first = server_source;
    }
    return find_definition(key.first, key.second);
}

void JsonSchema::remove_definition(const char* source, const std::string& key)
{
    RegistryLock lock(JsonSchemaStorage::definitions_mutex());
    JsonSchemaStorage::definitions()[source].erase(key);
    ++JsonSchemaStorage::version();
}

void JsonSchema::clear_definitions(const char* source)
{
    RegistryLock lock(JsonSchemaStorage::definitions_mutex());
    JsonSchemaStorage::definitions().erase(source);
    ++JsonSchemaStorage::version();
}

std::pair<std::string, std::string> JsonSchema::normalized_source_and_name() const
{
    std::pair<std::string, std::string> result;
    normalize_source(result, source, ref.empty() ? name : ref);
    return result;
}

void JsonSchema::parse_ref(rapidjson::Value& schema)
{
    auto member = schema.FindMember("$ref");
    if (member == schema.MemberEnd())
        return;
    if (!member->value.IsString())
        throw syntax_exception(path, "$ref");
    ref_text.assign(member->value.GetString(), member->value.GetStringLength());
    if (ref_text == "#") {
        ref_kind = RefKind::Root;
        ref = ref_text;
        return;
    }
    if (starts_with(ref_text, meta_schema_prefix)) {
        ref_kind = RefKind::MetaSchema;
        ref = ref_text;
        return;
    }
    ref_kind = RefKind::Target;
    ref = ref_text;
    for (const char* file : server_schema_files) {
        // Replaces the file by the server source and keeps the rest:
        // "./VexoSrv.Schema.json#/definitions/Foo" becomes "vexo:server#/definitions/Foo".
        // ref_text keeps the text as written.
        if (starts_with(ref, file)) {
            ref = server_source + ref.substr(std::string(file).size());
            break;
        }
    }
    static const std::string local = "#/definitions/";
    if (starts_with(ref, local))
        ref.erase(0, local.size());
}

// A registered definition wins over a pointer into the owner's document. Without an owner, "#" and
// unregistered references give null, which callers must handle.
JsonSchemaConstPtr JsonSchema::resolve_ref(const std::string& source, const std::string& reference,
                                           JsonSchemaConstPtr owner) const
{
    if (ref_kind == RefKind::MetaSchema)
        return shared_from_this();
    if (reference == "#")
        return owner;
    if (JsonSchemaConstPtr definition = get_definition(source, reference))
        return definition;
    return owner ? owner->find_by_pointer(reference) : nullptr;
}

bool JsonSchema::is_ref() const
{
    return ref_kind != RefKind::None;
}

const std::string& JsonSchema::ref_name(bool look_into_all_of) const
{
    if (!look_into_all_of)
        return ref;
    auto all_of = combinators.find("allOf");
    if (all_of != combinators.end())
        for (const auto& member : all_of->second)
            if (!member->ref.empty())
                return member->ref;
    return ref_name_or_definition_name();
}

const std::string& JsonSchema::ref_name_or_definition_name() const
{
    if (ref.empty() && full_dependency_name.find("#/definitions/") != std::string::npos)
        return full_dependency_name;
    return ref;
}

bool JsonSchema::ref_can_be_preserved() const
{
    return is_definition || ref_kind == RefKind::Target;
}

std::string server_sub_document_source(const std::string& name)
{
    return std::string(sub_document_prefix) + Http::url_encode(name);
}

}  // namespace VexoSrv
