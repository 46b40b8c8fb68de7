#pragma once
// Text helpers for users of the SDK who match names against simple patterns
// or write YAML-style documents: a wildcard matcher, scalar quoting and line
// indentation. Bytes are compared exactly; nothing knows about encodings.
// Failures: none; nothing throws except allocation.
// Thread safety: stateless and reentrant.

#include <cstdint>
#include <string>

namespace VexoSrv {
namespace Algorithm {

// "*" stands for any run of bytes, the empty run included; every other byte
// ("?" and "\" too) matches only itself. A trailing run of stars matches any
// rest, as one star does.
bool wildcard_match(const std::string& pattern, const std::string& text);

// The text as a scalar that a YAML 1.1 reader gives back:
// - a text holding a line feed becomes a literal block ("|" and the lines
//   indented by `indent`);
// - decimal numbers and "true"/"false" (any case) stay plain, so they read
//   back as numbers and booleans;
// - everything a reader would take for something other than this very
//   string (special or non-printable characters, other number forms, null
//   and boolean words, dates, indicators, outer blanks, the empty text) is
//   quoted: in double quotes when only an apostrophe needs avoiding, else in
//   single quotes with apostrophes doubled;
// - anything else stays plain.
std::string quote_scalar(std::string text, uint64_t indent);

// Puts `indent` spaces in front of every line, the empty last line behind a
// final line feed included; the empty text stays empty.
void indent_lines(std::string& text, uint64_t indent);

}  // namespace Algorithm
}  // namespace VexoSrv
