#pragma once
// Helpers of the JSON tests: a parsed document and the compact text of a
// converter's output.

#include <gtest/gtest.h>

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

}  // namespace json_test
