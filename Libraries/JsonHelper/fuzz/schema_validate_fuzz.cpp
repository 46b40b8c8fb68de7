// Fuzz target: a schema and a value, both JSON text from the input, through
// every entry point a caller reaches with them.
//
// The first input line is the schema, the rest the value. The schema is
// parsed, written back, asked for its default and for random values (valid
// and free), and the value is validated in the checking and the correcting
// mode. Every step must end in a result or in the library's own exception; a
// crash, a hang (the fuzzer's -timeout) or any other exception aborts the run.

#include <cstddef>
#include <cstdint>
#include <string>

#include "helper/random.h"
#include "json/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"

namespace {

const char* const source = "fuzz:validate";

template <typename Step>
void allowing_schema_errors(Step step)
{
    try {
        step();
    } catch (const general_exception&) {
        // A refusal the header promises.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t line_end = input.find('\n');
    const std::string schema_text = input.substr(0, line_end);
    std::string value_text = line_end == std::string::npos ? std::string("null") : input.substr(line_end + 1);

    const auto parsed = VexoSrv::JsonSchema::from_string(source, schema_text, VexoSrv::SerializationFlags::None, "");
    if (parsed.first) {
        const VexoSrv::JsonSchemaPtr& schema = parsed.first;
        schema->to_string(VexoSrv::SerializationFlags::None);

        VexoSrv::Value value;
        if (VexoSrv::json_decode(value_text, value, "").success()) {
            for (const VexoSrv::ValidationMode mode : {VexoSrv::ValidationMode::None, VexoSrv::ValidationMode::Correct}) {
                VexoSrv::Value copy = value;
                schema->validate(copy, mode);
            }
        }

        allowing_schema_errors([&] {
            VexoSrv::Value fallback;
            schema->get_default(fallback);
        });
        VexoSrv::Random::reseed_during_tests(static_cast<uint32_t>(size));
        for (const auto mode : {VexoSrv::detail::RandomMode::Valid, VexoSrv::detail::RandomMode::None}) {
            allowing_schema_errors([&] {
                VexoSrv::Value drawn;
                VexoSrv::SchemaRecursionCheck check;
                schema->get_random(mode, schema, "", VexoSrv::Value(), drawn, check);
            });
        }
    }
    VexoSrv::JsonSchema::clear_definitions(source);
    return 0;
}
