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

#include <string>

namespace VexoSrv::detail {

// The expression in Boost's form. Throws std::runtime_error naming the
// place when ECMAScript refuses the expression.
//
// ECMAScript bounds no lookbehind's width, Boost takes only fixed widths.
// With `lookbehinds_as_groups` each lookbehind is written as a non-capturing
// group, a form that compiles exactly when the expression is valid
// ECMAScript (lookbehinds are never quantified either way); it serves to
// check an expression, not to match with it.
std::string ecmascript_to_boost(const std::string& expression, bool lookbehinds_as_groups = false);

}  // namespace VexoSrv::detail
