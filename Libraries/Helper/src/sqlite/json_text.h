#pragma once

// Structured values (vector, map, struct), events, messages and alarms are
// kept in text columns as JSON. The conversion belongs to the JSON library,
// which is not linked into the SQLite wrapper yet; until it is, both
// directions refuse, so such a value is never stored as an empty text and
// never read back as null.

#include <optional>
#include <string>

#include "VexoSrvExtData.h"

namespace sqlite_json {

// Whether values of this type are kept as JSON text.
bool is_json_type(VexoSrv::ValueType type);

// The JSON text of the value; empty when no conversion is available.
std::optional<std::string> to_text(const VexoSrv::Value& value);

// The value of the given type read from its JSON text; empty when no
// conversion is available.
std::optional<VexoSrv::Value> from_text(const std::string& text, VexoSrv::ValueType type);

} // namespace sqlite_json
