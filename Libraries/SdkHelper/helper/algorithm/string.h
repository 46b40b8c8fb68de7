#pragma once
// Byte-string predicates and edits used throughout the server SDK.
// Every byte is one character; no function knows about encodings, and case
// changes touch only what the "C" locale maps. Positions are byte offsets; a
// search that finds nothing yields std::string::npos.
// Failures: none, except to_digit, which throws std::runtime_error
// "character is not a digit". C-text arguments must not be null.
// Thread safety: stateless and reentrant.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VexoSrv {
namespace Algorithm {

// Predicates
bool contains(const std::string& text, const std::string& needle, std::size_t start = 0);
bool contains(const std::string& text, char c, std::size_t start = 0);
bool contains(const std::string& text, const char* needle, std::size_t start = 0);
bool contains(const char* text, char c);
bool contains_only_digits(const std::string& text);
bool empty(const char* text);
bool ends_with(const std::string& text, const std::string& suffix);
bool ends_with(const std::string& text, char c);
bool starts_with(const std::string& text, const std::string& prefix);
bool starts_with(const std::string& text, char c);
bool equals(const char* a, const char* b);
bool iequals(const char* a, const char* b);
bool iequals(const std::string& a, const char* b);
bool istarts_with(const std::string& text, const std::string& prefix);
bool icontains(const std::string& text, const std::string& needle);
std::size_t count_occurrences(const std::string& text, const std::string& needle);
std::size_t count_occurrences(const std::string& text, char c);

// Edits in place; the result says whether anything was found.
bool erase_from(std::string& target, char c);
bool erase_from(std::string& target, const std::string& needle);
void remove_all(std::string& target, const std::string& needle);
void remove_all(std::string& target, char c);
bool remove_start(std::string& target, const std::string& prefix);
bool remove_end(std::string& target, const std::string& suffix);
bool replace(std::string& target, const std::string& search, const std::string& replacement);
bool replace(std::string& target, char from, char to);
void replace_all(std::string& target, const std::string& search, const std::string& replacement);
void replace_all(std::string& target, char from, char to);
void ltrim(std::string& target);
void ltrim(std::string& target, const char* characters);
void rtrim(std::string& target);
void rtrim(std::string& target, const char* characters);
void trim(std::string& target);
void trim(std::string& target, const char* characters);
// Drops white space outside double-quoted sections; a quote preceded by an
// odd number of backslashes does not open or close a section.
void remove_unquoted_whitespace(std::string& target);

// Edited copies
std::string trim_result(std::string text);
std::string trim_result(std::string text, const char* characters);
std::string remove_start_copy(std::string text, const std::string& prefix);
std::string remove_end_copy(std::string text, const std::string& suffix);
std::string to_lower(std::string text);
std::string to_upper(std::string text);
// Doubles '%' and puts a backslash before '"' and '\', so that the result
// reads back as the input.
std::string escape(std::string text);
std::vector<uint8_t> to_bytes(const std::string& text);

// Splitting and joining. A text ending in the delimiter yields a trailing
// empty piece; an empty text or delimiter yields no pieces at all.
std::vector<std::string> split(const std::string& text, const std::string& delimiter,
                               std::size_t start = 0);
void split(std::vector<std::string>& out, const std::string& text, const std::string& delimiter,
           std::size_t start = 0);
// Components of a symbol path, split at every "::"; a single ':' stays inside.
std::vector<std::string> split_path(const char* path);
std::string join(const std::vector<std::string>& parts, const std::string& separator);

int to_digit(char c);

}  // namespace Algorithm
}  // namespace VexoSrv
