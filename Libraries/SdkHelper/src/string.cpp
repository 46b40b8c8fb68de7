/*
 * Searches, compares, trims, replaces, splits and joins byte strings. Functions taking a non-const
 * reference edit the caller's string, several of them returning whether anything changed, while
 * the copy and result variants take the text by value, run the same edit and return it. Trimming
 * goes through a membership table built from the given characters. Overloads on C strings
 * dereference their pointers without a null check, so callers must pass valid, terminated text.
 */
#include "helper/algorithm/string.h"

#include <array>
#include <cctype>
#include <cstring>
#include <locale>
#include <stdexcept>
#include <strings.h>

namespace VexoSrv {
namespace Algorithm {

namespace {

const char* const whitespace = " \t\n\r\f\v";

// 256-entry membership table so that each byte of a trimmed text is tested
// in constant time.
std::array<bool, 256> character_set(const char* characters) {
    std::array<bool, 256> set{};
    // The cast to unsigned char keeps bytes above 127 from becoming negative indices.
    for (const char* p = characters; *p != '\0'; ++p) set[static_cast<unsigned char>(*p)] = true;
    return set;
}

bool in_set(const std::array<bool, 256>& set, char c) {
    return set[static_cast<unsigned char>(c)];
}

}  // namespace

bool contains(const std::string& text, const std::string& needle, std::size_t start) {
    return text.find(needle, start) != std::string::npos;
}

bool contains(const std::string& text, char c, std::size_t start) {
    return start < text.size() && text.find(c, start) != std::string::npos;
}

bool contains(const std::string& text, const char* needle, std::size_t start) {
    return text.find(needle, start) != std::string::npos;
}

bool contains(const char* text, char c) {
    // strchr also finds the terminator, so without the first test every text would seem to contain
    // '\0'.
    return c != '\0' && std::strchr(text, c) != nullptr;
}

// Only the part before an embedded null byte is judged, as in a C string; a text of size zero is
// refused.
bool contains_only_digits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c == '\0') break;
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool empty(const char* text) {
    return *text == '\0';
}

bool ends_with(const std::string& text, const std::string& suffix) {
    // The size test must come first, because the unsigned subtraction would wrap for a suffix
    // longer than the text.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ends_with(const std::string& text, char c) {
    return !text.empty() && text.back() == c;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool starts_with(const std::string& text, char c) {
    return !text.empty() && text.front() == c;
}

bool equals(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

bool iequals(const char* a, const char* b) {
    return ::strcasecmp(a, b) == 0;
}

bool iequals(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

bool istarts_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Compares upper-cased copies, using the character rules of the current global locale. An empty
// needle is reported as not contained, unlike in the case-sensitive contains.
bool icontains(const std::string& text, const std::string& needle) {
    if (needle.empty()) return false;
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    auto upper = [&ctype](std::string s) {
        ctype.toupper(&s[0], &s[0] + s.size());
        return s;
    };
    return text.size() >= needle.size() && upper(text).find(upper(needle)) != std::string::npos;
}

// Counts matches that do not overlap, because the search resumes behind each one: "aa" occurs
// twice in "aaaa". An empty needle would match everywhere without advancing, hence the early
// return.
std::size_t count_occurrences(const std::string& text, const std::string& needle) {
    if (needle.empty()) return 0;
    std::size_t count = 0;
    for (std::size_t pos = text.find(needle); pos != std::string::npos;
         pos = text.find(needle, pos + needle.size()))
        ++count;
    return count;
}

std::size_t count_occurrences(const std::string& text, char c) {
    std::size_t count = 0;
    for (char b : text) count += (b == c);
    return count;
}

// Cuts the string at the first match, dropping the match and everything behind it: erasing from
// '#' turns "a#b#c" into "a".
bool erase_from(std::string& target, char c) {
    auto pos = target.find(c);
    if (pos == std::string::npos) return false;
    target.erase(pos);
    return true;
}

bool erase_from(std::string& target, const std::string& needle) {
    auto pos = target.find(needle);
    if (pos == std::string::npos) return false;
    target.erase(pos);
    return true;
}

void remove_all(std::string& target, const std::string& needle) {
    if (needle.empty()) return;
    // The search resumes at the cut, so a match that begins before it is not seen again: removing
    // "ab" from "aabb" leaves "ab".
    for (auto pos = target.find(needle); pos != std::string::npos; pos = target.find(needle, pos))
        target.erase(pos, needle.size());
}

void remove_all(std::string& target, char c) {
    std::string kept;
    kept.reserve(target.size());
    for (char b : target)
        if (b != c) kept.push_back(b);
    target.swap(kept);
}

bool remove_start(std::string& target, const std::string& prefix) {
    if (!starts_with(target, prefix)) return false;
    target.erase(0, prefix.size());
    return true;
}

bool remove_end(std::string& target, const std::string& suffix) {
    if (!ends_with(target, suffix)) return false;
    target.erase(target.size() - suffix.size());
    return true;
}

// Changes the first match only. An empty search text matches at position 0, so the replacement is
// put in front of a non-empty target.
bool replace(std::string& target, const std::string& search, const std::string& replacement) {
    if (target.empty()) return false;
    auto pos = target.find(search);
    if (pos == std::string::npos) return false;
    target.replace(pos, search.size(), replacement);
    return true;
}

bool replace(std::string& target, char from, char to) {
    auto pos = target.find(from);
    if (pos == std::string::npos) return false;
    target[pos] = to;
    return true;
}

void replace_all(std::string& target, const std::string& search, const std::string& replacement) {
    if (target.empty() || search.empty()) return;
    // Resuming behind the inserted text keeps a replacement that contains the
    // search text from being matched again, so the loop always ends.
    for (auto pos = target.find(search); pos != std::string::npos;
         pos = target.find(search, pos + replacement.size()))
        target.replace(pos, search.size(), replacement);
}

void replace_all(std::string& target, char from, char to) {
    for (char& c : target)
        if (c == from) c = to;
}

void ltrim(std::string& target) {
    ltrim(target, whitespace);
}

void ltrim(std::string& target, const char* characters) {
    const auto set = character_set(characters);
    std::size_t first = 0;
    while (first < target.size() && in_set(set, target[first])) ++first;
    // Erasing once after the scan moves the remaining bytes a single time instead of once per
    // trimmed byte.
    target.erase(0, first);
}

void rtrim(std::string& target) {
    rtrim(target, whitespace);
}

void rtrim(std::string& target, const char* characters) {
    const auto set = character_set(characters);
    std::size_t end = target.size();
    while (end > 0 && in_set(set, target[end - 1])) --end;
    target.erase(end);
}

void trim(std::string& target) {
    trim(target, whitespace);
}

void trim(std::string& target, const char* characters) {
    ltrim(target, characters);
    rtrim(target, characters);
}

// Drops white space outside double quotes and compacts the string in place. The write index never
// passes the byte being read, so no unread byte is overwritten. For example, a "b c" d becomes a"b
// c"d.
void remove_unquoted_whitespace(std::string& target) {
    bool inside_quotes = false;
    std::size_t backslashes = 0;
    std::size_t kept = 0;
    for (char c : target) {
        if (inside_quotes || !std::isspace(static_cast<unsigned char>(c))) target[kept++] = c;
        // A quote behind an odd run of backslashes is escaped and does not toggle the state;
        // behind an even run the backslashes escape each other and the quote counts.
        if (c == '"' && backslashes % 2 == 0) inside_quotes = !inside_quotes;
        backslashes = (c == '\\') ? backslashes + 1 : 0;
    }
    target.resize(kept);
}

std::string trim_result(std::string text) {
    trim(text);
    return text;
}

std::string trim_result(std::string text, const char* characters) {
    trim(text, characters);
    return text;
}

std::string remove_start_copy(std::string text, const std::string& prefix) {
    remove_start(text, prefix);
    return text;
}

std::string remove_end_copy(std::string text, const std::string& suffix) {
    remove_end(text, suffix);
    return text;
}

std::string to_lower(std::string text) {
    // tolower is undefined for negative values other than EOF, so each byte is passed as unsigned
    // char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string to_upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Doubles each percent sign and puts a backslash before double quotes and backslashes, so 5%"
// becomes 5%%\". The reserved size is only a starting point, as each escaped character adds a
// byte.
std::string escape(std::string text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '%')
            escaped.push_back('%');
        else if (c == '"' || c == '\\')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

std::vector<uint8_t> to_bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Appends to out without clearing it. Empty pieces are kept: "a,,b," split at "," gives "a", "",
// "b" and "". An empty text or delimiter adds nothing.
void split(std::vector<std::string>& out, const std::string& text, const std::string& delimiter,
           std::size_t start) {
    if (text.empty() || delimiter.empty()) return;
    std::size_t piece_start = start;
    for (auto pos = text.find(delimiter, piece_start); pos != std::string::npos;
         pos = text.find(delimiter, piece_start)) {
        out.emplace_back(text, piece_start, pos - piece_start);
        piece_start = pos + delimiter.size();
    }
    // A start beyond the end adds nothing; constructing the piece from such a position would
    // throw. A start equal to the size adds one empty piece.
    if (piece_start <= text.size()) out.emplace_back(text, piece_start);
}

std::vector<std::string> split(const std::string& text, const std::string& delimiter,
                               std::size_t start) {
    std::vector<std::string> pieces;
    split(pieces, text, delimiter, start);
    return pieces;
}

// Splits at "::" and leaves single colons inside their component: "A::B:C" gives "A" and "B:C". An
// empty path has no components, whereas "::" alone gives two empty ones.
std::vector<std::string> split_path(const char* path) {
    std::vector<std::string> components;
    if (*path == '\0') return components;
    const char* component_start = path;
    char previous = '\0';
    const char* p = path;
    for (; *p != '\0'; ++p) {
        // The byte that closes a "::" still counts as the previous byte, so a
        // run of n colons yields n - 2 empty components.
        if (*p == ':' && previous == ':') {
            // Normally the component ends before the first of the two colons. In a longer run the
            // previous colon already closed a component, so the new one starts at p and stepping
            // back would put its end before its start.
            const char* component_end = (component_start == p) ? p : p - 1;
            components.emplace_back(component_start, component_end);
            component_start = p + 1;
        }
        previous = *p;
    }
    // The remainder is added even when empty, so a path ending in "::" ends with an empty
    // component.
    components.emplace_back(component_start, p);
    return components;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    if (parts.empty()) return {};
    // Relies on the empty case having returned, since size() - 1 would wrap. The total is computed
    // up front so that the appends need no reallocation.
    std::size_t length = separator.size() * (parts.size() - 1);
    for (const auto& part : parts) length += part.size();
    std::string joined;
    joined.reserve(length);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += parts[i];
    }
    return joined;
}

// Throws on anything but '0' to '9', so callers must check the character first or handle the
// exception.
int to_digit(char c) {
    if (c < '0' || c > '9') throw std::runtime_error("character is not a digit");
    return c - '0';
}

}  // namespace Algorithm
}  // namespace VexoSrv
