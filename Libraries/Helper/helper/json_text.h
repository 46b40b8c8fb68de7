#pragma once

// Structured values (vector, map, struct), events, messages and alarms are
// kept in text columns as JSON, in the storage form of their converters. A
// value that has no such text, or a text that does not read back as the asked
// type, is refused: never stored as an empty text or a null, and never read
// back as null.
//
// The wrapper declares these functions and calls them; their definitions
// belong to the JSON library (target vexo_sqlite_json, beside the converters
// they use), which the wrapper links. The wrapper itself includes nothing of
// the JSON library, which sits above it.

#include <optional>
#include <string>

#include "VexoSrvExtData.h"

namespace sqlite_json {

// Whether values of this type are kept as JSON text.
bool is_json_type(VexoSrv::ValueType type);

// The JSON text of the value; empty when it has none (a string that is not
// UTF-8, nesting too deep to write).
std::optional<std::string> to_text(const VexoSrv::Value& value);

// The value of the given type read from its JSON text; empty when the text
// does not decode or its value does not convert to that type. An event is
// read by the event converter, so its payload comes back as the record it was.
std::optional<VexoSrv::Value> from_text(const std::string& text, VexoSrv::ValueType type);

} // namespace sqlite_json
