#include "schema_pattern.h"

#include <stdexcept>

#include "schema_ecmascript.h"

namespace VexoSrv::detail {

SchemaPattern::SchemaPattern(std::string text) : source(std::move(text))
{
    try {
        expression.assign(ecmascript_to_boost(source),
                          boost::regex::ECMAScript | boost::regex::no_mod_m | boost::regex::no_mod_s);
    } catch (const std::runtime_error& e) {
        error = e.what();
        if (error.empty())
            error = "invalid regular expression";
    }
}

bool SchemaPattern::search(const std::string& subject) const
{
    if (!error.empty())
        throw std::runtime_error(error);
    return boost::regex_search(subject, expression);
}

}  // namespace VexoSrv::detail
