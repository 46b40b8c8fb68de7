#pragma once
// The definitions a document parse meets are staged here and reach the
// registry only when the outermost parse on this thread succeeded; when it
// throws, they are dropped with the half-built tree.
//
//   DefinitionStaging staging;  // the outermost one on a thread owns the list
//   ... parse, JsonSchema::add_definition stages ...
//   staging.commit();           // registers, in the order staged
//
// Thread safety: the list is per thread. Failures: commit throws nothing but
// allocation failures; names were checked when staged.

#include <string>
#include <vector>

#include "json/schema_base.h"

namespace VexoSrv {

class DefinitionStaging {
public:
    // A staging that owns the list even inside another parse and never
    // commits: what is parsed under it registers nothing.
    enum DiscardTag { Discard };

    DefinitionStaging();
    explicit DefinitionStaging(DiscardTag);
    ~DefinitionStaging();
    DefinitionStaging(const DefinitionStaging&) = delete;
    DefinitionStaging& operator=(const DefinitionStaging&) = delete;

    // Registers what was staged when this is the outermost staging.
    void commit();

    // Stages a definition; false when no parse is running on this thread.
    static bool stage(const char* name, const JsonSchemaPtr& parent, const JsonSchemaConstPtr& definition);

private:
    struct Entry {
        std::string name;
        JsonSchemaPtr parent;
        JsonSchemaConstPtr definition;
    };

    bool owner = false;
    bool discard = false;
    DefinitionStaging* outer = nullptr;  // the staging a discarding one stands in for
    std::vector<Entry> entries;
};

// Stores a definition in the registry now (add_definition without staging).
void register_definition(const std::string& name, const JsonSchemaPtr& parent, const JsonSchemaConstPtr& definition);

}  // namespace VexoSrv
