/*
 * Holds the settings of a mapped symbol, filled from explicit arguments or from a Value of
 * attributes, and answers two questions that depend on its mapping text.
 */
#include "helper/mapped_symbol.h"

#include "helper/algorithm/string.h"
#include "helper/symbol_path.h"

#include <utility>

namespace VexoSrv {

MappedSymbolParameters::MappedSymbolParameters(Access access, std::string mapping, std::string domain,
                                               std::string subsymbol_mapping)
    : access(access),
      domain(std::move(domain)),
      mapping(std::move(mapping)),
      subsymbol_mapping(std::move(subsymbol_mapping)) {}

MappedSymbolParameters::MappedSymbolParameters(const Value& attributes) {
    const Value* hidden_member = attributes.find("hidden");
    // A missing member counts as hidden; only one that reads as false clears the flag.
    hidden = hidden_member == nullptr || hidden_member->get_bool();
    if (const Value* access_member = attributes.find("access"))
        access = static_cast<Access>(static_cast<uint8_t>(access_member->get_int32()));
}

// Moves member by member: a field added to the class must be added here too, or assignment
// silently keeps the old value.
MappedSymbolParameters& MappedSymbolParameters::operator=(MappedSymbolParameters&& other) {
    access = other.access;
    use_mapping = other.use_mapping;
    has_write_value = other.has_write_value;
    has_read_value = other.has_read_value;
    hidden = other.hidden;
    is_function = other.is_function;
    sub_paths = std::move(other.sub_paths);
    name = std::move(other.name);
    domain = std::move(other.domain);
    mapping = std::move(other.mapping);
    subsymbol_mapping = std::move(other.subsymbol_mapping);
    options = other.options;
    dynamic = other.dynamic;
    migration_state = other.migration_state;
    return *this;
}

bool MappedSymbolParameters::is_relocated() const {
    const std::string config = "Config";
    // The separator belongs to the prefix, so that a mapping like "Configuration" does not count.
    // Without use_mapping the answer is true whatever the mapping says.
    return mapping == config || Algorithm::starts_with(mapping, config + path_separator()) || !use_mapping;
}

bool MappedSymbolParameters::force_unique_hash() const {
    return domain == "VexoSrv" && (mapping == "GetCurrentUser" || mapping == "IsAuthRequired");
}

}  // namespace VexoSrv
