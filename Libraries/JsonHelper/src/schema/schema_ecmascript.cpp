#include "schema_ecmascript.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace VexoSrv::detail {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_hex(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t hex_value(char c)
{
    return is_digit(c) ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `c` is one of the characters of `set` (never the terminating NUL).
bool is_one_of(char c, const char* set)
{
    return c != '\0' && std::strchr(set, c) != nullptr;
}

bool is_name_character(char c, bool first)
{
    return is_ascii_letter(c) || c == '_' || c == '$' || (!first && is_digit(c));
}

// "\xHH" for each UTF-8 byte of a code point.
std::string utf8_escapes(uint32_t code_point)
{
    unsigned char bytes[4];
    std::size_t count = 0;
    if (code_point < 0x80) {
        bytes[count++] = static_cast<unsigned char>(code_point);
    } else if (code_point < 0x800) {
        bytes[count++] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
        bytes[count++] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        bytes[count++] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
        bytes[count++] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes[count++] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    } else {
        bytes[count++] = static_cast<unsigned char>(0xF0 | (code_point >> 18));
        bytes[count++] = static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F));
        bytes[count++] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes[count++] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        text += "\\x";
        text += digits[bytes[k] >> 4];
        text += digits[bytes[k] & 0xF];
    }
    return text;
}

// One pass over an expression, writing Boost's form as it goes. `atom_before`
// tells whether a quantifier may follow what was read last; `groups` holds,
// per open group, whether the group may be quantified (assertions may not).
class Translator {
public:
    Translator(const std::string& expression, bool lookbehinds_as_groups)
        : in(expression), lookbehinds_as_groups(lookbehinds_as_groups)
    {
        count_groups();
    }

    std::string run()
    {
        while (at < in.size()) {
            const char c = in[at];
            if (c == '\\') {
                escape();
            } else if (c == '[') {
                character_class();
            } else if (c == '(') {
                open_group();
            } else if (c == ')') {
                close_group();
            } else if (c == '*' || c == '+' || c == '?') {
                ++at;
                quantifier(std::string(1, c));
            } else if (c == '{') {
                brace_quantifier();
            } else if (c == '}' || c == ']') {
                fail(std::string("a lone '") + c + "'");
            } else if ((static_cast<unsigned char>(c) & 0xC0) == 0xC0) {
                multibyte_character();
            } else if (c == '.') {
                // Boost's "." also leaves out "\f", "\v" and more line
                // separators; ECMAScript's only these two (and U+2028 and
                // U+2029, which a byte never is).
                out += "[^\\n\\r]";
                ++at;
                atom_before = true;
            } else {
                // "|", "^" and "$" are followed by no quantifier; every other
                // byte is a character of its own.
                out += c;
                ++at;
                atom_before = !(c == '|' || c == '^' || c == '$');
            }
        }
        return out;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error("ECMAScript refuses " + what + " at offset " + std::to_string(at) +
                                 " of the regular expression");
    }

    // In the checking form `placeholder` stands in; otherwise the expression
    // is refused as one Boost cannot match.
    void inexpressible(const std::string& what, const std::string& placeholder)
    {
        if (!lookbehinds_as_groups)
            throw InexpressibleExpression(what + " at offset " + std::to_string(at) +
                                          " of the regular expression cannot be matched");
        out += placeholder;
    }

    // The capturing groups in order of their "(" and the numbers of the
    // named ones, read ahead: a back reference may name a later group.
    // Escapes and classes are stepped over; the main pass checks the rest.
    void count_groups()
    {
        for (std::size_t k = 0; k < in.size(); ++k) {
            if (in[k] == '\\') {
                ++k;
            } else if (in[k] == '[') {
                for (++k; k < in.size() && in[k] != ']'; ++k)
                    if (in[k] == '\\')
                        ++k;
            } else if (in[k] == '(') {
                if (k + 1 < in.size() && in[k + 1] == '?') {
                    if (k + 2 < in.size() && in[k + 2] == '<' && k + 3 < in.size() && in[k + 3] != '=' &&
                        in[k + 3] != '!') {
                        const std::size_t end = in.find('>', k + 3);
                        if (end != std::string::npos &&
                            !group_numbers.emplace(in.substr(k + 3, end - k - 3), ++group_count).second)
                            fail("a group name given twice");
                    }
                } else {
                    ++group_count;
                }
            }
        }
        group_ended.assign(group_count + 1, false);
    }

    // A back reference to group `number`, written as `reference`. In
    // ECMAScript a group that took no part in the match, or has not ended
    // yet, matches the empty text; in Boost it fails, hence the condition.
    void back_reference(std::size_t number, const std::string& reference)
    {
        if (number == 0 || number > group_count)
            fail("a back reference to a group the expression does not have");
        if (in_lookbehind > 0)
            inexpressible("a back reference inside a lookbehind", "(?:)");
        else if (group_ended[number])
            out += "(?(" + std::to_string(number) + ")" + reference + "|)";
        else
            out += "(?:)";
    }

    char peek(std::size_t ahead = 0) const { return at + ahead < in.size() ? in[at + ahead] : '\0'; }

    // A character of several UTF-8 bytes is grouped, so that a quantifier
    // repeats all of them.
    void multibyte_character()
    {
        std::size_t end = at + 1;
        while (end < in.size() && (static_cast<unsigned char>(in[end]) & 0xC0) == 0x80)
            ++end;
        out += "(?:" + in.substr(at, end - at) + ")";
        at = end;
        atom_before = true;
    }

    void quantifier(const std::string& text)
    {
        if (!atom_before)
            fail("a quantifier with nothing to repeat");
        out += text;
        if (peek() == '?') {
            out += '?';
            ++at;
        }
        atom_before = false;
    }

    // "{n}", "{n,}" or "{n,m}"; a "{" that starts none of them is refused.
    void brace_quantifier()
    {
        std::size_t end = at + 1;
        const std::size_t first_digits = end;
        while (end < in.size() && is_digit(in[end]))
            ++end;
        bool valid = end > first_digits;
        if (valid && end < in.size() && in[end] == ',') {
            ++end;
            while (end < in.size() && is_digit(in[end]))
                ++end;
        }
        valid = valid && end < in.size() && in[end] == '}';
        if (!valid)
            fail("a '{' that starts no quantifier");
        const std::string text = in.substr(at, end + 1 - at);
        at = end + 1;
        quantifier(text);
    }

    void open_group()
    {
        ++at;
        bool quantifiable = true;
        bool lookbehind = false;
        std::size_t capture = 0;
        std::string head = "(";
        if (peek() == '?') {
            const char kind = peek(1);
            if (kind == ':') {
                head += "?:";
            } else if (kind == '=' || kind == '!') {
                head += std::string("?") + kind;
                quantifiable = false;
            } else if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
                head += std::string("?<") + peek(2);
                quantifiable = false;
                lookbehind = true;
            } else if (kind == '<') {
                head += "?<" + group_name(at + 2) + ">";
                capture = ++groups_opened;
            } else {
                fail("the group '(?" + std::string(kind ? 1 : 0, kind) + "'");
            }
            at += head.size() - 1;
        } else {
            capture = ++groups_opened;
        }
        out += lookbehind && lookbehinds_as_groups ? "(?:" : head;
        groups.push_back({quantifiable, capture, lookbehind});
        if (lookbehind)
            ++in_lookbehind;
        atom_before = false;
    }

    void close_group()
    {
        if (groups.empty())
            fail("a lone ')'");
        const OpenGroup& group = groups.back();
        atom_before = group.quantifiable;
        if (group.capture != 0 && group.capture < group_ended.size())
            group_ended[group.capture] = true;
        if (group.lookbehind)
            --in_lookbehind;
        groups.pop_back();
        out += ')';
        ++at;
    }

    // The identifier at `from`, which a ">" must end.
    std::string group_name(std::size_t from) const
    {
        std::size_t end = from;
        while (end < in.size() && is_name_character(in[end], end == from))
            ++end;
        if (end == from || end >= in.size() || in[end] != '>')
            fail("a group name that is no identifier");
        return in.substr(from, end - from);
    }

    // "\uHHHH" (a pair of them for a surrogate pair) or "\u{H...}", with
    // `at` on the "u"; the code point read.
    uint32_t unicode_escape()
    {
        const auto hex4 = [this](std::size_t from, uint32_t& value) {
            value = 0;
            for (std::size_t k = from; k < from + 4; ++k) {
                if (k >= in.size() || !is_hex(in[k]))
                    return false;
                value = value * 16 + hex_value(in[k]);
            }
            return true;
        };
        uint32_t value = 0;
        if (peek(1) == '{') {
            std::size_t end = at + 2;
            while (end < in.size() && is_hex(in[end]) && value <= 0x10FFFF)
                value = value * 16 + hex_value(in[end++]);
            if (end == at + 2 || end >= in.size() || in[end] != '}' || value > 0x10FFFF)
                fail("a '\\u{' escape that names no code point");
            at = end + 1;
            return value;
        }
        if (!hex4(at + 1, value))
            fail("a '\\u' escape without four hex digits");
        at += 5;
        uint32_t low = 0;
        if (value >= 0xD800 && value < 0xDC00 && peek() == '\\' && peek(1) == 'u' && hex4(at + 2, low) &&
            low >= 0xDC00 && low < 0xE000) {
            at += 6;
            value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
        }
        return value;
    }

    // An escape outside a character class, with `at` on the backslash.
    void escape()
    {
        ++at;
        const char c = peek();
        if (at >= in.size())
            fail("a '\\' that ends the expression");
        atom_before = true;
        if (c == 'v') {
            // Boost's "\v" is the class of vertical white space.
            out += "\\x0B";
            ++at;
        } else if (is_one_of(c, "fnrtdDsSwW^$\\.*+?()[]{}|/")) {
            out += std::string("\\") + c;
            ++at;
        } else if (c == 'b' || c == 'B') {
            // Boost takes no word boundary at the start of the text before a
            // character that is no word character; the assertions spelled out
            // with ECMAScript's word characters mean what ECMAScript means.
            const char* const word = "[A-Za-z0-9_]";
            out += c == 'b' ? std::string("(?:(?<=") + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word + "))"
                            : std::string("(?:(?<=") + word + ")(?=" + word + ")|(?<!" + word + ")(?!" + word + "))";
            ++at;
            atom_before = false;
        } else if (c == 'u') {
            // Grouped like a literal character of several bytes.
            const std::string bytes = utf8_escapes(unicode_escape());
            out += bytes.size() > 4 ? "(?:" + bytes + ")" : bytes;
        } else if (c == 'k') {
            if (peek(1) != '<')
                fail("a '\\k' without a group name");
            const std::string name = group_name(at + 2);
            const auto number = group_numbers.find(name);
            if (number == group_numbers.end())
                fail("a back reference to a group name the expression does not have");
            back_reference(number->second, "\\k<" + name + ">");
            at += name.size() + 3;
        } else if (is_digit(c) && c != '0') {
            std::size_t end = at;
            while (end < in.size() && is_digit(in[end]))
                ++end;
            const std::string digits = in.substr(at, end - at);
            back_reference(digits.size() > 9 ? group_count + 1 : std::stoul(digits), "\\" + digits);
            at = end;
        } else {
            common_escape(c);
        }
    }

    // The escapes a character class shares with the rest: "\0", "\cX",
    // "\xHH", "\p{...}" and "\P{...}"; `at` on the character after "\".
    void common_escape(char c)
    {
        if (c == '0' && !is_digit(peek(1))) {
            out += "\\x00";
            ++at;
        } else if (c == 'c' && is_ascii_letter(peek(1))) {
            out += in.substr(at - 1, 3);
            at += 2;
        } else if (c == 'x' && is_hex(peek(1)) && is_hex(peek(2))) {
            out += in.substr(at - 1, 4);
            at += 3;
        } else if ((c == 'p' || c == 'P') && peek(1) == '{') {
            const std::size_t end = in.find('}', at);
            if (end == std::string::npos)
                fail("a property escape without its '}'");
            inexpressible("the property escape '" + in.substr(at - 1, end + 2 - at) + "'", "\\w");
            at = end + 1;
        } else {
            fail(std::string("the escape '\\") + c + "'");
        }
    }

    // A class atom: a character, or an escape of one or of a class ("\d").
    // Returns whether it was a class escape, which no range may end in.
    bool class_atom()
    {
        const char c = peek();
        if (c == '[') {
            // Literal in ECMAScript; Boost would start "[:alpha:]" and the like.
            out += "\\[";
            ++at;
            return false;
        }
        if (c != '\\') {
            out += c;
            ++at;
            return false;
        }
        ++at;
        const char e = peek();
        if (at >= in.size())
            fail("a '\\' that ends the expression");
        if (is_one_of(e, "dDsSwW") || ((e == 'p' || e == 'P') && peek(1) == '{')) {
            if (e == 'p' || e == 'P')
                common_escape(e);
            else {
                out += std::string("\\") + e;
                ++at;
            }
            return true;
        }
        if (e == 'v') {
            out += "\\x0B";
            ++at;
        } else if (is_one_of(e, "fnrt^$\\.*+?()[]{}|/-")) {
            out += std::string("\\") + e;
            ++at;
        } else if (e == 'b') {
            out += "\\x08";
            ++at;
        } else if (e == 'u') {
            out += utf8_escapes(unicode_escape());
        } else {
            common_escape(e);
        }
        return false;
    }

    void character_class()
    {
        ++at;
        const bool negated = peek() == '^';
        if (negated)
            ++at;
        if (peek() == ']') {
            // "[]" matches nothing and "[^]" any character, a line feed too.
            out += negated ? "[\\s\\S]" : "[^\\s\\S]";
            ++at;
            atom_before = true;
            return;
        }
        out += negated ? "[^" : "[";
        bool previous_is_class = false;
        bool has_previous = false;
        bool in_range = false;
        while (at < in.size() && in[at] != ']') {
            if (in[at] == '-' && has_previous && !in_range && peek(1) != ']' && at + 1 < in.size()) {
                out += '-';
                ++at;
                in_range = true;
                continue;
            }
            const bool is_class = class_atom();
            if (in_range && (is_class || previous_is_class))
                fail("a range that ends in a class escape");
            // After a range, a "-" is a character again.
            has_previous = !in_range;
            in_range = false;
            previous_is_class = is_class;
        }
        if (at >= in.size())
            fail("a '[' without its ']'");
        out += ']';
        ++at;
        atom_before = true;
    }

    const std::string& in;
    const bool lookbehinds_as_groups;
    std::size_t at = 0;
    std::string out;
    bool atom_before = false;
    struct OpenGroup {
        bool quantifiable;    // assertions may not be repeated
        std::size_t capture;  // its number; 0 for a group that captures nothing
        bool lookbehind;
    };
    std::vector<OpenGroup> groups;
    std::size_t group_count = 0;                       // capturing groups of the whole expression
    std::map<std::string, std::size_t> group_numbers;  // of the named ones
    std::size_t groups_opened = 0;                     // capturing groups whose "(" was read
    std::vector<bool> group_ended;                     // by number
    std::size_t in_lookbehind = 0;  // lookbehinds open where the reading stands
};

}  // namespace

std::string ecmascript_to_boost(const std::string& expression, bool lookbehinds_as_groups)
{
    return Translator(expression, lookbehinds_as_groups).run();
}

}  // namespace VexoSrv::detail
