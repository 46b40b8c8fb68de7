#pragma once
// JSON text to RapidJSON documents and host values, and back.
//
// Parsing works in place on the text (strings are decoded into its buffer),
// validates UTF-8, skips a leading byte-order mark and allows nothing beyond
// RFC 8259: no comments, no trailing commas, no NaN literals, one root value.
// It never recurses: nesting beyond max_json_depth, and a NUL byte before the
// end of the text, are parse errors.
//
// Failures: no function throws for bad input (only allocation failures
// propagate). Malformed text gives SYNTAX with the text of get_parse_error;
// a value that cannot be written (a string that is not UTF-8 in the compact
// form, nesting beyond max_json_depth) gives ENCODE.
// Thread safety: stateless; every call uses its own document.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "VexoSrvExtValue.h"
#include "json/rapidjson.h"

namespace VexoSrv {

// 0 compact; any other value pretty-printed (4 blanks per level).
enum class JsonFormat : int32_t { Compact = 0, Pretty = 1 };

// Parses `text` in place into `document`; true without a parse error. The
// parse error and its offset stay in the document.
bool parse_json(JsonDocument& document, std::string& text);
// Parses a copy kept in the document's pool (the document's strings point
// into it): the caller's buffer is never written.
bool parse_json(JsonDocument& document, const char* text);

// As parse_json; on failure the text is the unparsed rest of the input from
// where the parser stopped (up to the first NUL byte).
std::pair<bool, std::string> parse_json_and_get_error(JsonDocument& document, std::string& text);
std::pair<bool, std::string> parse_json_and_get_error(JsonDocument& document, const char* text);

// "Syntax error in file <source>. " (when a source is named), RapidJSON's
// message of the code and " (Character <offset>: <first 40 bytes of the
// remainder>...)" (the part from the colon only with a remainder, the part in
// brackets only with an offset).
std::string get_parse_error(const std::string& remainder, unsigned code, std::size_t offset,
                            const std::string& source);

// The value of the JSON text (changed in place by the parser). An empty text
// succeeds and leaves the target as it was.
ResultPair json_decode(std::string& text, Value& target, const std::string& source);
// The bytes are copied first; the caller's vector is not changed.
ResultPair json_decode(const std::vector<uint8_t>& bytes, Value& target);
// Null after a parse error.
Value json_decode(std::string& text);

// Appends the compact text to `output`, or replaces it by the pretty text;
// on failure `output` is unchanged.
ResultPair json_encode(const Value& value, std::string& output, JsonFormat format);
// The compact text; empty after a failure.
std::string json_encode(const Value& value);

// The text as one JSON string literal.
std::string quoted(const std::string& text);

// Compact text of the document; empty when a string is not UTF-8.
std::string document_to_string(const JsonDocument& document);

}  // namespace VexoSrv
