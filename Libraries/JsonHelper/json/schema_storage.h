#pragma once
// The process-wide registry of schema definitions: source -> registry key ->
// entry, with a version counter that grows whenever a definition is stored,
// replaced or removed, so that users of the registry can tell it changed.
// Schema documents refer to each other only through it.
//
// Registry key of a definition: its node's path, "/" and its name, with the
// first "/definitions/" removed (a top-level definition's key is its name).
//
// Thread safety: one process-wide recursive mutex guards the map and the
// version; every operation of JsonSchema that touches them holds it, and it
// may be taken again on the same thread (cloning and naming a definition run
// under it). Stored schemas are shared and read-only.
// Failures: none here beyond allocation.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <boost/thread/recursive_mutex.hpp>

#include "VexoSrvExtValue.h"
#include "json/schema_base.h"

namespace VexoSrv {

// One registry entry.
struct SchemaValuePair {
    // The definition serialised per flag combination; emptied whenever the
    // schema is replaced.
    std::map<SerializationFlags, Value> cache;
    std::map<SerializationFlags, uint32_t> sizes;
    // A marked clone of the parsed definition.
    JsonSchemaPtr schema;
};

using SchemaDefinitions = std::map<std::string, std::map<std::string, SchemaValuePair>>;

class JsonSchemaStorage {
public:
    // Both guarded by definitions_mutex().
    static SchemaDefinitions& definitions();
    static int32_t& version();
    static boost::recursive_mutex& definitions_mutex();
};

// Splits a reference into (source, name): "#/definitions/x" gives (source, x),
// "vexo:server#/definitions/x" gives ("vexo:server", x), a plain name gives
// (source, name), "#/properties/x" gives (source, "properties/x").
void normalize_source(std::pair<std::string, std::string>& result, const std::string& source,
                      const std::string& reference);

// Sub-documents of the server's schema document
// The source of a document that belongs to the server's schema document but
// keeps its definitions apart from it and from its siblings (a mapped
// symbol's schema): "vexo:server/" + the percent-encoded name. A reference
// from such a document to a definition, whether local or into "vexo:server",
// is looked up in the document's own definitions first and then in the
// server's.
std::string server_sub_document_source(const std::string& name);

}  // namespace VexoSrv
