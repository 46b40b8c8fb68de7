#pragma once
// Helpers of the schema tests: parsing a text under a source of its own and
// catching what a parse throws.

#include <string>

#include "json/exceptions.h"
#include "json/schema_validator.h"

namespace schema_test {

// A source name no other test uses, so one test's definitions never resolve
// another test's references.
inline std::string unique_source(const std::string& stem)
{
    static int counter = 0;
    return "test:" + stem + "/" + std::to_string(++counter);
}

inline VexoSrv::JsonSchemaPtr parse(const std::string& text, const std::string& source = "test:plain")
{
    return VexoSrv::JsonSchema::from_string_throws(source, text, VexoSrv::SerializationFlags::None, "").first;
}

// The error a parse fails with; SUCCESS and an empty message when it parses.
struct Failure {
    VexoSrv::ErrorValue error = VexoSrv::ErrorValue::SUCCESS;
    std::string message;
};

inline Failure parse_failure(const std::string& text, const std::string& source = "test:plain")
{
    const auto result = VexoSrv::JsonSchema::from_string(source, text, VexoSrv::SerializationFlags::None, "");
    return {result.second.value(), result.second.text()};
}

}  // namespace schema_test
