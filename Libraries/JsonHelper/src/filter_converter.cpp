/*
 * Reads filter texts into nested Filter objects and supplies the texts that stand for comparators
 * and logic. The reading walks the text once: get_token_type classifies what stands at the current
 * position, and the take_ helpers advance the position while path, comparator and value gather in
 * a Clause. Logic, a closing bracket or the end of the text completes the clause, which
 * add_comparison decodes and adds to the filter. An opening bracket starts a recursive reading of
 * the same text, and the count of characters it consumed tells the outer reading where to go on.
 * Refused text raises an exception, so no partial filter is returned.
 */
#include "json/filter_converter.h"

#include <cctype>

#include <rapidjson/document.h>

#include "helper/exceptions.h"
#include "helper/singleton.h"
#include "json/json_helper.h"

namespace VexoSrv {
namespace {

using Token = FilterConverter::TokenType;

[[noreturn]] void invalid(const char* text) { throw TavikSrvException(ErrorValue::PAGING, text); }

// compare() clips its range at the end of the text, so a word cut off there is merely unequal. The
// position must not exceed text.size(), or compare() throws std::out_of_range.
bool starts_at(const std::string& text, uint64_t position, const char* word)
{
    return text.compare(position, std::char_traits<char>::length(word), word) == 0;
}

// The clause being read: what comes before the comparator, the comparator,
// and what comes after it.
struct Clause {
    std::string path;
    std::string value;
    Filter::Comparator comparator = Filter::Comparator::NoComparator;

    // The comparator alone decides where characters go: in "a == 5" the "a" lands in path, and
    // once "==" is set the "5" lands in value.
    std::string& target() { return comparator == Filter::Comparator::NoComparator ? path : value; }
    // A blank never starts the path or the value.
    void append(const std::string& characters)
    {
        std::string& text = target();
        // One call drops one blank, but the text then stays empty, so the next blank is dropped as
        // well. Both blanks after the comparator in "a ==  5" vanish this way; blanks further
        // inside are kept.
        text.append(text.empty() && !characters.empty() && characters[0] == ' ' ? characters.substr(1)
                                                                                 : characters);
    }
    void complete(Filter& filter)
    {
        // The reset after adding lets complete() run again without harm: an empty clause adds
        // nothing. That happens when a ")" is followed by "&&" or by the end of the text.
        FilterConverter::add_comparison(filter, comparator, path, value);
        *this = Clause();
    }
};

// One bracket level of a filter text being read: where the reading stands
// and what it has built so far.
struct GroupReading {
    GroupReading(const std::string& text, uint64_t start, uint64_t depth) : text(text), position(start), open(depth)
    {
    }

    // This is the whole filter text, not a slice, so nested readings share the same positions. It
    // is a reference and the string must outlive the reading.
    const std::string& text;
    uint64_t position;
    // Brackets opened and not yet closed, counted from the caller's depth: a
    // ")" that brings it below that depth closes this group and is left for
    // the caller to read.
    uint64_t open;
    Filter filter;
    // "AND" or "OR" once the group has one; a group keeps to one.
    std::string logic;
    Clause clause;
    // While set, no tokens are looked for, so "&&" or "(" inside quotes is plain content.
    bool in_quotes = false;
};

// A character inside double quotes. A backslash takes the next character
// with it, so an escaped quote or backslash never ends the section.
void take_quoted(GroupReading& group)
{
    const std::string& text = group.text;
    // A backslash that ends the text has no partner and is taken alone. The section then stays
    // open and the reading reports unmatched quotes.
    const uint64_t length = text[group.position] == '\\' && group.position + 1 < text.size() ? 2 : 1;
    if (text[group.position] == '"')
        group.in_quotes = false;
    // Quotes and backslashes are kept, because the gathered text is later decoded as a JSON
    // literal.
    group.clause.target().append(text, group.position, length);
    group.position += length;
}

void take_comparator(GroupReading& group, Filter::Comparator comparator, uint64_t length)
{
    // A comparator sign inside a value must therefore be quoted: a == "x<y" is read, while an
    // unquoted second sign is refused.
    if (group.clause.comparator != Filter::Comparator::NoComparator)
        invalid("Invalid filter! Duplicate comparisons used.");
    group.clause.comparator = comparator;
    group.position += length;
}

// "&&" or "||" ends the clause before it. The caller gives the filter the
// logic.
void take_logic(GroupReading& group, const std::string& logic, uint64_t length)
{
    // "a == 1 && b == 2 || c == 3" is refused at the "||"; with brackets around one pair, each
    // group sees a single logic.
    if (!group.logic.empty() && group.logic != logic)
        invalid("Invalid filter! Mixing of AND and OR requires brackets.");
    group.clause.complete(group.filter);
    group.logic = logic;
    group.position += length;
}

// A ")" ends the clause before it; true when it also ends the group, whose
// caller then reads it again.
bool take_bracket_close(GroupReading& group, uint64_t length, uint64_t depth)
{
    group.position += length;
    // A ")" that ends the text is not checked against the depth.
    if (group.position < group.text.size()) {
        // The count is unsigned: lowering it from 0 would wrap to a huge number and pass the depth
        // test below.
        if (group.open == 0)
            invalid("Invalid filter! Bracket mismatch.");
        --group.open;
    }
    group.clause.complete(group.filter);
    if (group.open >= depth)
        return false;
    // Only the bracket itself is given back, even if the token included a blank before it. In "(a
    // == 1) && b == 2" the inner reading starts at 1 with depth 1, moves past the ")" to 8, lowers
    // open to 0 and steps back to 7, where the outer reading finds the ")".
    --group.position;
    return true;
}

// An ordinary character; an escaped quote is two of them.
void take_character(GroupReading& group, uint64_t length)
{
    // For a blank before an escaped quote the length is 3, but the position is at the blank. Only
    // the blank is taken then, and the next round takes the backslash and quote together.
    const uint64_t taken = length >= 2 && group.text[group.position] == '\\' ? 2 : 1;
    group.clause.append(group.text.substr(group.position, taken));
    group.position += taken;
}

}  // namespace

// Tokens found neither here nor in TokenLogicMap, such as quotes and brackets, are handled by name
// in the reading loop.
FilterConverter::TokenComparatorMap::TokenComparatorMap()
{
    using C = Filter::Comparator;
    insert({{Token::TokenLessOrEqual, C::LessThanOrEquals},
             {Token::TokenGreaterOrEqual, C::GreaterThanOrEquals},
             {Token::TokenNotEqual, C::EqualsNot},
             {Token::TokenEqual, C::Equals},
             {Token::TokenLess, C::LessThan},
             {Token::TokenGreater, C::GreaterThan},
             {Token::TokenEqualIgnoreCase, C::EqualsIgnoreCase},
             {Token::TokenNotEqualIgnoreCase, C::EqualsNotIgnoreCase},
             {Token::TokenContains, C::Contains},
             {Token::TokenContainsNot, C::ContainsNot},
             {Token::TokenContainsIgnoreCase, C::ContainsIgnoreCase},
             {Token::TokenContainsNotIgnoreCase, C::ContainsNotIgnoreCase}});
}

FilterConverter::TokenLogicMap::TokenLogicMap() { insert({{Token::TokenAnd, "AND"}, {Token::TokenOr, "OR"}}); }

// The keys are the strings that TokenLogicMap yields and that Filter::logic holds.
FilterConverter::LogicStringMap::LogicStringMap() { insert({{"AND", " && "}, {"OR", " || "}}); }

// get_token_type recognises these texts again: it counts the leading blank as part of the token,
// and a trailing blank it leaves over is dropped at the start of the value.
FilterConverter::ComparatorStringMap::ComparatorStringMap()
{
    using C = Filter::Comparator;
    insert({{C::Equals, " == "},
             {C::EqualsNot, " != "},
             {C::LessThan, " < "},
             {C::GreaterThan, " > "},
             {C::LessThanOrEquals, " <= "},
             {C::GreaterThanOrEquals, " >= "},
             {C::Contains, " contains "},
             {C::ContainsNot, " contains not "},
             {C::EqualsIgnoreCase, " == [ignore case] "},
             {C::EqualsNotIgnoreCase, " != [ignore case] "},
             {C::ContainsIgnoreCase, " contains [ignore case] "},
             {C::ContainsNotIgnoreCase, " contains not [ignore case] "}});
}

// depth is the number of brackets already open before start. consumed receives the characters read
// from start on, not an absolute position.
Filter FilterConverter::from_string(const std::string& text, uint64_t start, uint64_t depth, uint64_t& consumed)
{
    return from_string_implementation(text, start, depth, consumed, 0);
}

Filter FilterConverter::from_string_implementation(const std::string& text, uint64_t start, uint64_t depth,
                                                   uint64_t& consumed, uint64_t level)
{
    const TokenComparatorMap& comparators = Singleton<TokenComparatorMap>::get();
    const TokenLogicMap& logics = Singleton<TokenLogicMap>::get();
    GroupReading group(text, start, depth);
    while (group.position < text.size()) {
        if (group.in_quotes) {
            take_quoted(group);
            continue;
        }
        uint64_t length = 0;
        // An ordinary character gives TokenNone, mostly with length 0, so take_character must
        // advance by itself or the loop would not end.
        const Token token = get_token_type(text, group.position, length);
        const auto comparator = comparators.find(token);
        const auto logic = logics.find(token);
        if (token == Token::TokenQuote) {
            group.in_quotes = true;
            group.clause.append(text.substr(group.position, length));
            group.position += length;
        } else if (comparator != comparators.end()) {
            take_comparator(group, comparator->second, length);
        } else if (logic != logics.end()) {
            take_logic(group, logic->second, length);
            group.filter.logic = logic->second;
        } else if (token == Token::TokenBracketOpen) {
            // The outermost reading is level 0, so ten nested brackets pass and the eleventh is
            // refused. This bounds the recursion.
            if (level > 9)
                invalid("Invalid filter! Maximum recursion level reached.");
            group.position += length;
            // The raised count becomes the nested reading's depth, so the matching ")" is the one
            // that brings it below that depth.
            ++group.open;
            uint64_t group_length = 0;
            group.filter.add_subfilter(
                from_string_implementation(text, group.position, group.open, group_length, level + 1));
            // The position now stands on the nested group's ")", which this level reads to lower
            // its own count, or at the end of the text if that bracket was the last character.
            group.position += group_length;
        } else if (token == Token::TokenBracketClose) {
            if (take_bracket_close(group, length, depth))
                break;
        } else {
            take_character(group, length);
        }
    }
    if (group.in_quotes)
        invalid("Invalid filter! Unmatched quotes.");
    // The last clause has no token after it to complete it. If a ")" has just done so, the clause
    // is empty and nothing is added.
    group.clause.complete(group.filter);
    consumed = group.position - start;
    // The filter is a member of a local object, so a plain return would copy it.
    return std::move(group.filter);
}

FilterConverter::TokenType FilterConverter::get_token_type(const std::string& text, uint64_t position,
                                                           uint64_t& length)
{
    length = 0;
    const uint64_t size = text.size();
    uint64_t skipped = 0;
    if (position < size && text[position] == ' ') {
        // One blank before a token belongs to it and is counted in its length, which keeps it out
        // of the path.
        ++position;
        skipped = 1;
    }
    if (position >= size)
        return Token::TokenNone;
    const char c = text[position];
    const char d = position + 1 < size ? text[position + 1] : '\0';
    const auto token = [&](Token type, uint64_t token_length) {
        length = skipped + token_length;
        return type;
    };

    // This pair must be seen as ordinary text here; otherwise the backslash would be taken alone
    // and the quote after it would open a section.
    if (c == '\\' && d == '"')
        return token(Token::TokenNone, 2);
    // Two-character signs are tried before single ones, or "<=" would be read as "<" with "=" left
    // in the value.
    if (c == '<' && d == '=')
        return token(Token::TokenLessOrEqual, 2);
    if (c == '>' && d == '=')
        return token(Token::TokenGreaterOrEqual, 2);
    if (c == '&' && d == '&')
        return token(Token::TokenAnd, 2);
    if (c == '|' && d == '|')
        return token(Token::TokenOr, 2);
    if (c == '!' && d == '=')
        return starts_at(text, position, "!= [ignore case]") ? token(Token::TokenNotEqualIgnoreCase, 16)
                                                             : token(Token::TokenNotEqual, 2);
    if (c == '=' && d == '=')
        return starts_at(text, position, "== [ignore case]") ? token(Token::TokenEqualIgnoreCase, 16)
                                                             : token(Token::TokenEqual, 2);
    switch (c) {
    case '"': return token(Token::TokenQuote, 1);
    case '(': return token(Token::TokenBracketOpen, 1);
    case ')': return token(Token::TokenBracketClose, 1);
    case '<': return token(Token::TokenLess, 1);
    case '>': return token(Token::TokenGreater, 1);
    default: break;
    }
    if (!starts_at(text, position, "contains"))
        return Token::TokenNone;
    // The longest wording comes first, since the shorter ones would match its beginning.
    if (starts_at(text, position, "contains not [ignore case]"))
        return token(Token::TokenContainsNotIgnoreCase, 26);
    if (starts_at(text, position, "contains [ignore case]"))
        return token(Token::TokenContainsIgnoreCase, 22);
    // The plain words must stand alone: followed by a blank, which belongs to
    // them, or by the end of the text.
    const bool negated = starts_at(text, position, "contains not");
    // In "a contains 5" the token starts at the blank at 1 and has length 1 + 8 + 1 = 10, so
    // reading goes on at 11, the "5". "containsX" is ordinary text.
    const uint64_t word_end = position + (negated ? 12 : 8);
    const Token type = negated ? Token::TokenContainsNot : Token::TokenContains;
    if (word_end == size)
        return token(type, word_end - position);
    if (text[word_end] == ' ')
        return token(type, word_end - position + 1);
    return Token::TokenNone;
}

void FilterConverter::add_comparison(Filter& filter, Filter::Comparator comparator, const std::string& path,
                                     const std::string& value)
{
    // An empty clause is normal around brackets and adds nothing; leftover text without a
    // comparator is an error.
    if (comparator == Filter::Comparator::NoComparator) {
        if (!path.empty() || !value.empty())
            invalid("Invalid filter! Comparison without comparator.");
        return;
    }
    if (value.empty())
        invalid("Invalid filter! Comparison without value.");
    // json_decode parses in place and overwrites its input, so it works on a copy.
    std::string text = value;
    Value decoded;
    if (!json_decode(text, decoded, std::string()).success())
        invalid("Invalid filter! Value is not JSON.");
    // The comparison is added only after the value has decoded, so a refused value leaves the
    // filter unchanged.
    Filter::Comparison& comparison = filter.add_comparison();
    comparison.comparator = comparator;
    comparison.path = path;
    try_to_unquote_path(comparison.path);
    comparison.value = std::move(decoded);
}

void FilterConverter::try_to_unquote_path(std::string& path)
{
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (path.size() < 2 || path.front() != '"' || path.back() != '"')
        return;
    // Paths are bytes: the literal is read without checking its UTF-8, so
    // that every path written through quoted() reads back as it was.
    rapidjson::Document document;
    document.Parse(path.data(), path.size());
    // Text that is not one single string literal, such as "a"."b", fails to parse and stays as
    // written. The explicit length keeps NUL characters inside the path.
    if (!document.HasParseError() && document.IsString())
        path.assign(document.GetString(), document.GetStringLength());
}

bool FilterConverter::path_needs_quotes(const std::string& path)
{
    if (path.empty())
        return false;
    // Each position is tested as the reader would test it, so "a<b" needs quotes, and so does a
    // path ending in "contains".
    for (uint64_t i = 0; i < path.size(); ++i) {
        uint64_t length = 0;
        if (std::isspace(static_cast<unsigned char>(path[i])) || get_token_type(path, i, length) != Token::TokenNone)
            return true;
    }
    const char first = path[0];
    // A single "&" or "|" is no token and passes the loop, but at the front of a path it still
    // calls for quotes.
    return first == '&' || first == '|' || first == '(' || first == ')';
}

std::string FilterConverter::logic_as_string(const std::string& logic)
{
    const LogicStringMap& texts = Singleton<LogicStringMap>::get();
    const auto found = texts.find(logic);
    // An empty logic also ends here, as it has no entry.
    return found == texts.end() ? "[invalid]" : found->second;
}

std::string FilterConverter::comparator_as_string(Filter::Comparator comparator)
{
    const ComparatorStringMap& texts = Singleton<ComparatorStringMap>::get();
    const auto found = texts.find(comparator);
    return found == texts.end() ? " [invalid] " : found->second;
}

}  // namespace VexoSrv
