#include "helper/algorithm/scalar_text.h"

#include <cctype>
#include <cstring>

#include "helper/algorithm/number.h"
#include "helper/algorithm/string.h"
#include "helper/utf8_helper.h"

namespace VexoSrv {
namespace Algorithm {

namespace {

const char* const decimal_digits = "0123456789";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Number of bytes from `pos` on that belong to `allowed`.
std::size_t span(const std::string& text, std::size_t pos, const char* allowed) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\0' && std::strchr(allowed, text[end]) != nullptr) ++end;
    return end - pos;
}

std::size_t sign_length(const std::string& text) {
    return !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
}

// A plain decimal number that a reader gives back as the same number. The
// integer parser skips leading white space, which a reader drops, and reads
// "010" as ten where a reader sees octal eight.
bool reads_back_as_number(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    if (is_double(text)) return true;
    if (!is_int64(text)) return false;
    const std::size_t start = sign_length(text);
    return text[start] != '0' || text.size() == start + 1;
}

// Integers as YAML 1.1 reads them (binary, octal, decimal, hexadecimal, with
// "_" between digits) and the "0o" octal form of YAML 1.2.
bool is_integer_form(const std::string& text) {
    const std::size_t start = sign_length(text);
    const std::size_t rest = text.size() - start;
    if (rest == 0 || !is_digit(text[start])) return false;
    if (text[start] == '0' && rest > 2) {
        const char form = text[start + 1];
        const char* digits = form == 'b'   ? "01_"
                             : form == 'o' ? "01234567_"
                             : form == 'x' ? "0123456789abcdefABCDEF_"
                                           : nullptr;
        if (digits) return span(text, start + 2, digits) == rest - 2;
    }
    if (text[start] == '0') return span(text, start + 1, "01234567_") == rest - 1;
    return span(text, start + 1, "0123456789_") == rest - 1;
}

// Floats as YAML 1.1 reads them: digits with "_", a point, an exponent only
// with a sign; infinity and not-a-number in any case.
bool is_float_form(const std::string& text) {
    std::size_t pos = sign_length(text);
    if (pos < text.size() && text[pos] == '.') {
        const std::string word = to_lower(text.substr(pos + 1));
        if (word == "inf" || word == "nan") return true;
    }
    const std::size_t whole = span(text, pos, "0123456789_");
    if (whole > 0 && !is_digit(text[pos])) return false;
    pos += whole;
    if (pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    const std::size_t fraction = span(text, pos, "0123456789_");
    if (whole == 0 && (fraction == 0 || !is_digit(text[pos]))) return false;
    pos += fraction;
    if (pos == text.size()) return true;
    if ((text[pos] != 'e' && text[pos] != 'E') || pos + 1 >= text.size() ||
        (text[pos + 1] != '-' && text[pos + 1] != '+'))
        return false;
    pos += 2;
    const std::size_t exponent = span(text, pos, decimal_digits);
    return exponent > 0 && pos + exponent == text.size();
}

// YYYY-MM-DD; a reader also takes one-digit months and days for a date.
bool is_date_form(const std::string& text) {
    if (span(text, 0, decimal_digits) != 4 || text.size() < 8 || text[4] != '-') return false;
    std::size_t pos = 5;
    const std::size_t month = span(text, pos, decimal_digits);
    pos += month;
    if (month < 1 || month > 2 || pos >= text.size() || text[pos] != '-') return false;
    ++pos;
    const std::size_t day = span(text, pos, decimal_digits);
    return day >= 1 && day <= 2 && pos + day == text.size();
}

// Null, boolean (YAML 1.1 knows yes/no/on/off/y/n), merge and value words.
bool is_special_word(const std::string& text) {
    static const char* const words[] = {"null", "~", "yes", "no", "on", "off", "y", "n", "<<", "="};
    for (const char* word : words)
        if (iequals(text, word)) return true;
    return false;
}

// A plain scalar cannot begin with an indicator, be a document marker, carry
// outer blanks (a reader drops them) or hold " #" (a comment starts there).
bool breaks_plain_syntax(const std::string& text) {
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || contains(text, " #")) return true;
    if ((starts_with(text, "---") || starts_with(text, "...")) && (text.size() == 3 || text[3] == ' '))
        return true;
    if (text[0] == '-') return text.size() == 1 || text[1] == ' ';
    return std::strchr("#&!%@`[]{}>|,", text[0]) != nullptr;
}

bool needs_quotes(const std::string& text) {
    return !UTF8::is_printable_ascii(text.c_str()) || text.find_first_of(":'\"?*/") != std::string::npos ||
           breaks_plain_syntax(text) || is_special_word(text) || is_integer_form(text) ||
           is_float_form(text) || is_date_form(text);
}

// Double quotes read a backslash as an escape, so they serve only a text that
// holds an apostrophe and neither a double quote nor a backslash; single
// quotes take everything, an apostrophe written twice.
std::string quoted(std::string text) {
    const bool apostrophe = contains(text, '\'');
    if (apostrophe && !contains(text, '"') && !contains(text, '\\')) return '"' + text + '"';
    replace_all(text, "'", "''");
    return '\'' + text + '\'';
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& text) {
    constexpr std::size_t none = std::string::npos;
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star_p = none;  // pattern position behind the last star seen
    std::size_t star_t = 0;     // text position at which that star's run last ended
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            if (pattern.find_first_not_of('*', p) == none) return true;
            star_p = ++p;
            star_t = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star_p == none) {
            return false;
        } else {
            p = star_p;
            t = ++star_t;
        }
    }
    return pattern.find_first_not_of('*', p) == none;
}

std::string quote_scalar(std::string text, uint64_t indent) {
    if (contains(text, '\n')) {
        indent_lines(text, indent);
        return "|\n" + text;
    }
    if (reads_back_as_number(text) || iequals(text, "true") || iequals(text, "false")) return text;
    return needs_quotes(text) ? quoted(std::move(text)) : text;
}

void indent_lines(std::string& text, uint64_t indent) {
    if (indent == 0) return;
    const std::string run(indent, ' ');
    replace_all(text, "\n", "\n" + run);
    if (!text.empty()) text.insert(0, run);
}

}  // namespace Algorithm
}  // namespace VexoSrv
