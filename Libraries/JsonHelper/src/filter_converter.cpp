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

    std::string& target() { return comparator == Filter::Comparator::NoComparator ? path : value; }
    // A blank never starts the path or the value.
    void append(const std::string& characters)
    {
        std::string& text = target();
        text.append(text.empty() && !characters.empty() && characters[0] == ' ' ? characters.substr(1)
                                                                                 : characters);
    }
    void complete(Filter& filter)
    {
        FilterConverter::add_comparison(filter, comparator, path, value);
        *this = Clause();
    }
};

}  // namespace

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

FilterConverter::LogicStringMap::LogicStringMap() { insert({{"AND", " && "}, {"OR", " || "}}); }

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

Filter FilterConverter::from_string(const std::string& text, uint64_t start, uint64_t depth, uint64_t& consumed)
{
    return from_string_implementation(text, start, depth, consumed, 0);
}

Filter FilterConverter::from_string_implementation(const std::string& text, uint64_t start, uint64_t depth,
                                                   uint64_t& consumed, uint64_t level)
{
    const TokenComparatorMap& comparators = Singleton<TokenComparatorMap>::get();
    const TokenLogicMap& logics = Singleton<TokenLogicMap>::get();
    Filter filter;
    std::string group_logic;
    Clause clause;
    bool in_quotes = false;
    // Brackets opened and not yet closed, counted from the caller's depth: a
    // ")" that brings it below `depth` closes this group and is left for the
    // caller to read.
    uint64_t open = depth;
    const uint64_t end = text.size();
    uint64_t position = start;
    while (position < end) {
        if (in_quotes) {
            // A backslash takes the next character with it, so an escaped
            // quote or backslash never ends the section.
            const uint64_t length = text[position] == '\\' && position + 1 < end ? 2 : 1;
            if (text[position] == '"')
                in_quotes = false;
            clause.target().append(text, position, length);
            position += length;
            continue;
        }
        uint64_t length = 0;
        const Token token = get_token_type(text, position, length);
        if (token == Token::TokenQuote) {
            in_quotes = true;
            clause.append(text.substr(position, length));
            position += length;
            continue;
        }
        const auto comparator = comparators.find(token);
        if (comparator != comparators.end()) {
            if (clause.comparator != Filter::Comparator::NoComparator)
                invalid("Invalid filter! Duplicate comparisons used.");
            clause.comparator = comparator->second;
            position += length;
            continue;
        }
        const auto logic = logics.find(token);
        if (logic != logics.end()) {
            if (!group_logic.empty() && group_logic != logic->second)
                invalid("Invalid filter! Mixing of AND and OR requires brackets.");
            clause.complete(filter);
            group_logic = logic->second;
            filter.logic = group_logic;
            position += length;
            continue;
        }
        if (token == Token::TokenBracketOpen) {
            if (level > 9)
                invalid("Invalid filter! Maximum recursion level reached.");
            position += length;
            ++open;
            uint64_t group_length = 0;
            filter.add_subfilter(from_string_implementation(text, position, open, group_length, level + 1));
            position += group_length;
            continue;
        }
        if (token == Token::TokenBracketClose) {
            position += length;
            // A ")" that ends the text is not checked against the depth.
            if (position < end) {
                if (open == 0)
                    invalid("Invalid filter! Bracket mismatch.");
                --open;
            }
            clause.complete(filter);
            if (open < depth) {
                --position;
                break;
            }
            continue;
        }
        // An ordinary character; an escaped quote is two of them.
        const uint64_t taken = length >= 2 && text[position] == '\\' ? 2 : 1;
        clause.append(text.substr(position, taken));
        position += taken;
    }
    if (in_quotes)
        invalid("Invalid filter! Unmatched quotes.");
    clause.complete(filter);
    consumed = position - start;
    return filter;
}

FilterConverter::TokenType FilterConverter::get_token_type(const std::string& text, uint64_t position,
                                                           uint64_t& length)
{
    length = 0;
    const uint64_t size = text.size();
    uint64_t skipped = 0;
    if (position < size && text[position] == ' ') {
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

    if (c == '\\' && d == '"')
        return token(Token::TokenNone, 2);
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
    if (starts_at(text, position, "contains not [ignore case]"))
        return token(Token::TokenContainsNotIgnoreCase, 26);
    if (starts_at(text, position, "contains [ignore case]"))
        return token(Token::TokenContainsIgnoreCase, 22);
    // The plain words must stand alone: followed by a blank, which belongs to
    // them, or by the end of the text.
    const bool negated = starts_at(text, position, "contains not");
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
    if (comparator == Filter::Comparator::NoComparator) {
        if (!path.empty() || !value.empty())
            invalid("Invalid filter! Comparison without comparator.");
        return;
    }
    if (value.empty())
        invalid("Invalid filter! Comparison without value.");
    std::string text = value;
    Value decoded;
    if (!json_decode(text, decoded, std::string()).success())
        invalid("Invalid filter! Value is not JSON.");
    Filter::Comparison& comparison = filter.add_comparison();
    comparison.comparator = comparator;
    comparison.path = path;
    try_to_unquote_path(comparison.path);
    comparison.value = std::move(decoded);
}

void FilterConverter::try_to_unquote_path(std::string& path)
{
    if (path.size() < 2 || path.front() != '"' || path.back() != '"')
        return;
    // Paths are bytes: the literal is read without checking its UTF-8, so
    // that every path written through quoted() reads back as it was.
    rapidjson::Document document;
    document.Parse(path.data(), path.size());
    if (!document.HasParseError() && document.IsString())
        path.assign(document.GetString(), document.GetStringLength());
}

bool FilterConverter::path_needs_quotes(const std::string& path)
{
    if (path.empty())
        return false;
    for (uint64_t i = 0; i < path.size(); ++i) {
        uint64_t length = 0;
        if (std::isspace(static_cast<unsigned char>(path[i])) || get_token_type(path, i, length) != Token::TokenNone)
            return true;
    }
    const char first = path[0];
    return first == '&' || first == '|' || first == '(' || first == ')';
}

std::string FilterConverter::logic_as_string(const std::string& logic)
{
    const LogicStringMap& texts = Singleton<LogicStringMap>::get();
    const auto found = texts.find(logic);
    return found == texts.end() ? "[invalid]" : found->second;
}

std::string FilterConverter::comparator_as_string(Filter::Comparator comparator)
{
    const ComparatorStringMap& texts = Singleton<ComparatorStringMap>::get();
    const auto found = texts.find(comparator);
    return found == texts.end() ? " [invalid] " : found->second;
}

}  // namespace VexoSrv
