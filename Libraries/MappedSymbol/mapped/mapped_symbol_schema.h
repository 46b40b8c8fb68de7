#pragma once
// One server symbol as the server's configuration lists it under "SYMBOLS",
// with its parsed JSON schema: the plain settings (MappedSymbolParameters),
// the symbol's offline value and a cache of the schema's serialised forms.
//
// Each symbol's schema is parsed as a sub-document of the server's schema
// document (server_sub_document_source of json/schema_storage.h, named after
// the symbol; a symbol without a name gets a document of its own): its
// definitions are registered apart from the server's and from every other
// symbol's, so two symbols may define the same name, while references into
// the server's schema document still resolve there.
//
// Lives in its own target (vexo_mapped_symbol): it needs the schema library,
// which itself links the helper targets.
//
// Thread safety: none inside; concurrent use of one symbol must be serialised
// by its owner. Copies share the parsed schema, which is read-only.
// Failures: a schema that does not parse leaves an empty schema and is not
// reported; set_offline_data reports validation failures by its result.

#include <cstdint>
#include <map>
#include <string>

#include "VexoSrvExtTypes.h"
#include "VexoSrvExtValue.h"
#include "helper/mapped_symbol.h"
#include "json/schema_validator.h"

namespace VexoSrv {

class MappedSymbol {
public:
    // Copies the parameters, then init with the schema value.
    MappedSymbol(const MappedSymbolParameters& parameters, const Value& schema_value);
    // Reads a configuration entry ("ACCESS", "HIDDEN", "USEMAPPING", "DOMAIN",
    // "MAPPING", "SUBSYMBOL_MAPPING", "OPTIONS", "DYNAMIC", "SCHEMA"); an entry
    // that is not a struct keeps the defaults and an empty schema.
    MappedSymbol(const Value& entry, const std::string& name);

    // Builds the schema from a struct value and derives is_function,
    // has_read_value and has_write_value from it.
    void init(const Value& schema_value);
    // Splits a mapping that runs below a function symbol of `symbols` into the
    // function's mapping and the subsymbol mapping, once: 2 when split, 1 when
    // left as it was; later calls return the state unchanged.
    uint8_t migrate_parameters(const std::map<std::string, MappedSymbol>& symbols);

    void set_strict_property_validation(bool value) { strict = value; }
    bool strict_property_validation() const { return strict; }

    // The value type the schema describes, resolved through references.
    ValueType type() const;
    // The offline value; taken once from the option "persistedOfflineValue"
    // while none is set.
    Value offline_data();
    // Validates a value (without correcting it) and keeps a copy; a null value
    // is replaced, in the caller's variable, by the schema's default first.
    ResultPair set_offline_data(Value& value);
    // The configuration entry of the symbol (without name, subsymbol mapping
    // and derived flags), the schema serialised with no options.
    Value to_value() const;
    // The schema serialised with `flags`, serialised once per set of flags.
    Value schema_cache(SerializationFlags flags);

    ResultPair result;
    MappedSymbolParameters parameters;
    Value offline_value;
    JsonSchemaPtr schema;
    std::map<SerializationFlags, Value> cached_schemas;
    bool strict = false;

private:
    // The source the symbol's schema is parsed under.
    std::string schema_source() const;
};

}  // namespace VexoSrv
