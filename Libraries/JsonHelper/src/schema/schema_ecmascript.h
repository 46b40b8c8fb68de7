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
std::string ecmascript_to_boost(const std::string& expression);

}  // namespace VexoSrv::detail
