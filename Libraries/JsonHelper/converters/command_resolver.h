#pragma once
// What the command converter asks of the code that embeds it: the symbol a
// request names, the message of an extension's error code and the options a
// client session adds to every request. Nothing in this library implements
// it; a caller attaches its own to a copy of the command converter.
// Thread safety: called on whichever thread reads or writes a command, so an
// implementation used by several threads must serialise itself.
// Failures: implementations should not throw; the converter does not catch.

#include <cstdint>
#include <optional>

#include "VexoSrvExtRecords.h"
#include "VexoSrvExtTypes.h"
#include "helper/mapped_symbol.h"

namespace VexoSrv {

class ICommandResolver {
public:
    virtual ~ICommandResolver() = default;

    // The parameters of the mapped symbol `name` (a base name without path or
    // index); nothing when the symbol is unknown.
    virtual std::optional<MappedSymbolParameters> find_mapped_symbol(const char* name) = 0;
    // The message of the extension error `code` raised by `domain`.
    virtual String extension_error_string(const char* domain, uint32_t code) = 0;
    // Options added to every request read on behalf of `session`.
    virtual CommandOption session_options(const Session& session) = 0;

protected:
    ICommandResolver() = default;
    ICommandResolver(const ICommandResolver&) = default;
    ICommandResolver& operator=(const ICommandResolver&) = default;
};

}  // namespace VexoSrv
