#pragma once
// A regular expression of a schema ("pattern", "patternProperties", the
// format expressions), compiled once when the schema is read. Texts come
// from clients, so matching must stay safe on any input: the engine matches
// without recursion and gives up with std::runtime_error when a match grows
// too complex, instead of overflowing the stack.
//
// Thread safety: immutable after construction; shared by family copies.

#include <memory>
#include <string>

#include <boost/regex.hpp>

namespace VexoSrv::detail {

class SchemaPattern {
public:
    // Compiles `text` with ECMAScript rules: "^" and "$" anchor only at the
    // ends of the text and "." does not match a line feed. An expression that
    // ECMAScript refuses or that does not compile is kept with its error;
    // search then throws it.
    explicit SchemaPattern(std::string text);

    // Whether the expression matches anywhere in `subject`. Throws
    // std::runtime_error when the expression did not compile or the match
    // became too complex.
    bool search(const std::string& subject) const;

    // Whether `text` is an expression ECMAScript takes, variable-width
    // lookbehinds included, which Boost cannot match with: such a text is
    // valid for the "regex" format and still fails as a "pattern".
    static bool is_valid(const std::string& text);

    const std::string& text() const { return source; }
    bool compiles() const { return error.empty(); }
    // Why a valid ECMAScript expression cannot be matched here (a property
    // escape, say); empty for every other expression. Such an expression is
    // refused when the schema is read instead of matching something else.
    std::string inexpressible_reason() const { return inexpressible ? error : std::string(); }

private:
    std::string source;
    boost::regex expression;
    std::string error;  // the compile error; empty when the expression compiled
    bool inexpressible = false;
};

using SchemaPatternPtr = std::shared_ptr<const SchemaPattern>;

}  // namespace VexoSrv::detail
