#pragma once
// The plain settings of one server symbol as the server's configuration lists
// it under "SYMBOLS": access, visibility, the domain and mapping that serve it,
// its options and the sub-paths of its methods. The JSON converter of host
// commands reads the domain and mapping to decide a command's domain and its
// unique-hash option.
// Thread safety: a plain value; concurrent use of one object must be
// serialised by its owner.
// Failures: none, nothing throws except allocation.

#include <cstdint>
#include <string>

#include "VexoSrvExtTypes.h"
#include "VexoSrvExtValue.h"
#include "helper/sub_paths.h"

namespace VexoSrv {

struct MappedSymbolParameters {
    MappedSymbolParameters() = default;
    MappedSymbolParameters(Access access, std::string mapping, std::string domain,
                           std::string subsymbol_mapping);
    // Reads the attribute members "hidden" (true when absent) and "access"
    // (a 32-bit integer kept in 8 bits, the default when absent).
    explicit MappedSymbolParameters(const Value& attributes);

    MappedSymbolParameters(const MappedSymbolParameters&) = default;
    MappedSymbolParameters(MappedSymbolParameters&&) = default;
    MappedSymbolParameters& operator=(const MappedSymbolParameters&) = default;
    // Moves every member but `options`, which is copied: the source keeps its
    // options.
    MappedSymbolParameters& operator=(MappedSymbolParameters&& other);

    // Served by the server itself: the mapping is "Config" or below it, or the
    // symbol uses no mapping.
    bool is_relocated() const;
    // "GetCurrentUser" and "IsAuthRequired" of the domain "VexoSrv".
    bool force_unique_hash() const;

    Access access = Access::ReadWrite;
    bool use_mapping = true;
    bool has_write_value = false;
    bool has_read_value = true;
    bool hidden = false;
    bool is_function = false;
    SubPaths sub_paths;
    std::string name;
    std::string domain;
    std::string mapping;
    // The part of the mapping below a function symbol.
    std::string subsymbol_mapping;
    Value options{ValueType::Map};
    bool dynamic = true;
    // 0 not yet checked, 1 checked and left as it was, 2 mapping split.
    uint8_t migration_state = 0;
};

}  // namespace VexoSrv
