#pragma once
// The text form of a filter: reading it into a Filter and the texts that
// Filter::to_string writes.
//
// Grammar, on text whose white space outside double quotes is single blanks:
//   group      := clause (logic clause)*      one logic per group
//   clause     := "(" group ")" | path comparator value
//   logic      := "&&" | "||"
//   comparator := "==" "!=" "<" ">" "<=" ">=" "contains" "contains not", and
//                 "== [ignore case]" "!= [ignore case]" "contains [ignore case]"
//                 "contains not [ignore case]"
// A path is plain text, or a JSON string literal when it holds blanks or
// tokens; a value is JSON text. Brackets nest up to 10 levels; a missing
// closing bracket is accepted, a surplus one that is not the last character
// is not.
//
// Failures: every syntax error is a TavikSrvException with PAGING and a text
// starting "Invalid filter!"; no partial filter is returned. A clause without
// a comparator and a value that is not JSON are errors, so a filter never
// selects something other than what was written.
// Thread safety: stateless; the four maps are process-wide and created once.

#include <cstdint>
#include <map>
#include <string>

#include "json/filter.h"

namespace VexoSrv {

class FilterConverter {
public:
    enum class TokenType : uint8_t {
        TokenNone = 0,
        TokenLessOrEqual = 2,
        TokenGreaterOrEqual = 3,
        TokenNotEqual = 4,
        TokenEqual = 5,
        TokenLess = 6,
        TokenGreater = 7,
        TokenBracketOpen = 8,
        TokenBracketClose = 9,
        TokenAnd = 10,
        TokenOr = 11,
        TokenQuote = 12,
        TokenEqualIgnoreCase = 13,
        TokenNotEqualIgnoreCase = 14,
        TokenContains = 15,
        TokenContainsNot = 16,
        TokenContainsIgnoreCase = 17,
        TokenContainsNotIgnoreCase = 18,
    };

    struct TokenComparatorMap : std::map<TokenType, Filter::Comparator> {
        TokenComparatorMap();
    };
    struct TokenLogicMap : std::map<TokenType, std::string> {
        TokenLogicMap();
    };
    struct LogicStringMap : std::map<std::string, std::string> {
        LogicStringMap();
    };
    struct ComparatorStringMap : std::map<Filter::Comparator, std::string> {
        ComparatorStringMap();
    };

    // Reads the group that starts at `start`; `consumed` is set to the number
    // of characters read. Callers pass start 0 and depth 0.
    static Filter from_string(const std::string& text, uint64_t start, uint64_t depth, uint64_t& consumed);
    static Filter from_string_implementation(const std::string& text, uint64_t start, uint64_t depth,
                                             uint64_t& consumed, uint64_t level);

    // The token at `position`; a single blank before it is skipped and counted
    // in `length`. An ordinary character is TokenNone with length 0, an
    // escaped quote TokenNone with length 2 (plus the blank).
    static TokenType get_token_type(const std::string& text, uint64_t position, uint64_t& length);

    // Appends the comparison `path comparator value`; nothing when the clause
    // is empty. A clause without a comparator, or without a JSON value, throws.
    static void add_comparison(Filter& filter, Filter::Comparator comparator, const std::string& path,
                               const std::string& value);
    // A path written as a JSON string literal becomes its text.
    static void try_to_unquote_path(std::string& path);
    // Whether the path must be written as a JSON string literal to read back.
    static bool path_needs_quotes(const std::string& path);

    // " && " or " || "; "[invalid]" for any other logic.
    static std::string logic_as_string(const std::string& logic);
    // The name with a blank on each side (" == "); " [invalid] " without a name.
    static std::string comparator_as_string(Filter::Comparator comparator);
};

}  // namespace VexoSrv
