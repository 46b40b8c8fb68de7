// Fuzz target: a schema expression ("pattern") read from the input and
// matched against texts.
//
// The first input line is the expression, the rest the text matched. Every
// input must end in a result or a schema error from the parse or the
// validation (a refused expression, a match grown too complex); a crash, a
// hang or any other exception aborts the run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "helper/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t line_end = input.find('\n');
    const std::string expression = input.substr(0, line_end);
    const std::string text = line_end == std::string::npos ? std::string() : input.substr(line_end + 1);

    VexoSrv::Value schema(VexoSrv::ValueType::Struct);
    schema.insert("type", VexoSrv::Value("string"));
    schema.insert("pattern", VexoSrv::Value(expression));
    const auto parsed =
        VexoSrv::JsonSchema::from_value("fuzz:pattern", schema, VexoSrv::SerializationFlags::None, "");
    if (!parsed.first)
        return 0;
    for (const std::string& candidate : {text, expression}) {
        VexoSrv::Value value(candidate);
        parsed.first->validate(value, VexoSrv::ValidationMode::None);
    }
    return 0;
}
