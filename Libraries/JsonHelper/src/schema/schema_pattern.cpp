/*
 * Translates a schema's ECMAScript expression into Boost syntax and compiles it once, so later
 * searches reuse the result. A failed construction doesn't throw; it leaves an error text that
 * search raises on use.
 */
#include "schema_pattern.h"

#include <stdexcept>

#include "schema_ecmascript.h"

namespace VexoSrv::detail {

namespace {

// Without the two modifiers "^" and "$" would also match at line breaks and
// "." would match a line feed, unlike ECMAScript.
constexpr boost::regex::flag_type ecmascript_flags =
    boost::regex::ECMAScript | boost::regex::no_mod_m | boost::regex::no_mod_s;

}  // namespace

SchemaPattern::SchemaPattern(std::string text) : source(std::move(text))
{
    try {
        expression.assign(ecmascript_to_boost(source), ecmascript_flags);
    } catch (const InexpressibleExpression& e) {
        error = e.what();
        inexpressible = true;
    } catch (const std::runtime_error& e) {
        error = e.what();
        // Empty error text means "compiled", so a blank message needs a substitute or search would
        // run an expression that was never assigned.
        if (error.empty())
            error = "invalid regular expression";
    }
}

bool SchemaPattern::is_valid(const std::string& text)
{
    try {
        // The temporary is discarded at once; only whether translating or compiling throws
        // matters.
        boost::regex(ecmascript_to_boost(text, true), ecmascript_flags);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

bool SchemaPattern::search(const std::string& subject) const
{
    if (!error.empty())
        throw std::runtime_error(error);
    return boost::regex_search(subject, expression);
}

}  // namespace VexoSrv::detail
