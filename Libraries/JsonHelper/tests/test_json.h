#pragma once
// Helpers of the JSON tests: a parsed document and the compact text of a
// converter's output.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "converters/json_converter.h"
#include "json/json_helper.h"

namespace json_test {

// A document parsed from text (the text must be valid JSON).
struct Parsed {
    explicit Parsed(std::string text) : buffer(std::move(text))
    {
        EXPECT_TRUE(VexoSrv::parse_json(document, buffer)) << buffer;
    }
    std::string buffer;
    VexoSrv::JsonDocument document{nullptr, VexoSrv::json_parse_stack_capacity};
};

// The compact text of what converter T writes for `record`.
template <typename T, typename Record>
std::string written(const Record& record, VexoSrv::JsonConverterSettings settings)
{
    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    VexoSrv::converters::JsonConverterBase<T>::get().to_json(record, document, document.GetAllocator(), settings);
    return VexoSrv::document_to_string(document);
}

// One read of a table: the JSON, the settings, the result, and the record read
// into (starting from a known record) as written back with settings 0, so that
// what a read leaves alone shows as well as what it changes.
struct ReadCase {
    const char* json;
    VexoSrv::JsonConverterSettings settings;
    VexoSrv::ResultPair result;
    std::string record;
};

template <typename Record>
void check_reads(const ReadCase* begin, const ReadCase* end, const Record& start)
{
    for (const ReadCase* c = begin; c != end; ++c) {
        Parsed parsed(c->json);
        Record record = start;
        const VexoSrv::ResultPair result =
            VexoSrv::converters::JsonConverterBase<Record>::get().from_json(parsed.document, record, c->settings, "p");
        EXPECT_EQ(result, c->result) << c->json << " settings " << c->settings;
        EXPECT_EQ(written<Record>(record, 0), c->record) << c->json << " settings " << c->settings;
    }
}

// The value of JSON text, failing the test when it does not decode.
inline VexoSrv::Value decoded(const std::string& text, const std::string& label)
{
    std::string buffer = text;
    VexoSrv::Value value;
    const VexoSrv::ResultPair result = VexoSrv::json_decode(buffer, value, std::string());
    EXPECT_TRUE(result.success()) << label << ": " << result.text();
    return value;
}

// The parts joined.
inline std::string concat(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += part;
    return text;
}

}  // namespace json_test
