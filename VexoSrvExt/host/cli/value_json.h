#pragma once
// Host values to and from the JSON of scenario files and answer lines.
//
// Reading: null, booleans, numbers, texts, arrays (Vector) and objects
// (Struct) map directly; an integer within 32 bits becomes Int, a larger one
// Int64. An object with one member whose name starts with '$' names a type
// that JSON lacks: {"$timespan": "PT1S"}, {"$timestamp": "2026-01-01T00:00:00Z"},
// {"$int64": 5}, {"$map": {...}}, {"$binary": "<base64>"}.
// Writing: the same, except that times, durations and bytes are written as
// their plain ISO 8601 or base64 texts, Map and Struct both as objects, records
// as objects of their members, and a NaN or infinite double as its text.
//
// Numbers keep every bit: scenario texts are parsed with the JSON library's
// VexoSrv::parse_json, which reads each number correctly rounded (RapidJSON's
// own Parse may be a unit in the last place off), and a double is written as
// the shortest text that reads back as the same double, with ".0" added where
// that text would read as an integer.
//
// Failures: read_value throws std::runtime_error naming the offending text.

#include <string>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>
#include <rapidjson/stringbuffer.h>

#include "VexoSrvExtData.h"

namespace VexoHost {

VexoSrv::Value read_value(const rapidjson::Value& json);

// Defined for RapidJSON's compact and pretty writers over a string buffer.
template <typename Writer>
void write_value(Writer& writer, const VexoSrv::Value& value);

// Parses an ISO 8601 duration ("PT0.1S") into milliseconds; throws on bad text.
int64_t duration_ms(const std::string& text);

}  // namespace VexoHost
