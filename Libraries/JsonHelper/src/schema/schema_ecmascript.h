#pragma once
// Schemas write their expressions in ECMAScript's dialect (with the rules of
// its Unicode mode); Boost.Regex compiles them in a Perl-like dialect that
// accepts more ("\a", "(?i)", "(?#...)", possessive quantifiers, a lone "]")
// and reads a few forms otherwise ("[]", "[^]", "\u0041", "[[:alpha:]]").
// Expressions are checked against ECMAScript's grammar and rewritten into
// the form Boost reads the same way; matching itself stays Boost's, on the
// bytes of UTF-8 texts.
//
// Thread safety: stateless.

#include <stdexcept>
#include <string>

namespace VexoSrv::detail {

// A valid ECMAScript expression with a construct Boost has no form for:
// property escapes ("\p{L}", which Boost reads as one of its own class names,
// on bytes) and a back reference inside a lookbehind (ECMAScript matches
// lookbehinds from right to left, Boost only fixed widths).
class InexpressibleExpression : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The expression in Boost's form. Throws std::runtime_error naming the
// place when ECMAScript refuses the expression, InexpressibleExpression when
// Boost cannot match it as ECMAScript does. A back reference to a group that
// has not ended where it stands (ECMAScript: it matches the empty text) is
// written as an empty group.
//
// ECMAScript bounds no lookbehind's width, Boost takes only fixed widths.
// With `lookbehinds_as_groups` each lookbehind is written as a non-capturing
// group and the inexpressible constructs as placeholders, a form that
// compiles exactly when the expression is valid ECMAScript (lookbehinds are
// never quantified either way); it serves to check an expression, not to
// match with it.
std::string ecmascript_to_boost(const std::string& expression, bool lookbehinds_as_groups = false);

}  // namespace VexoSrv::detail
