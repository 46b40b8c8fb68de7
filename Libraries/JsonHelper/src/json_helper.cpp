#include "json/json_helper.h"

#include <cstring>

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "converters/value_json_converter.h"

namespace VexoSrv {
namespace {

// Iterative: the parser keeps its own stack on the heap instead of recursing.
// Numbers are read in RapidJSON's normal precision, which may be a few units
// in the last place off; its full-precision reading is not used: in this
// version it reads "0e-324" as -3.9e289.
constexpr unsigned parse_flags =
    rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

// Parses `length` characters at `buffer` (NUL-terminated) in place; returns
// the offset at which the parser stopped.
std::size_t parse_in_place(JsonDocument& document, char* buffer, std::size_t length)
{
    BomEncodedInsituStringStream stream(buffer, length);
    document.ParseStream<parse_flags, rapidjson::UTF8<>>(stream);
    return stream.Tell();
}

std::pair<bool, std::string> parse_with_rest(JsonDocument& document, char* text, std::size_t length)
{
    const std::size_t stop = parse_in_place(document, text, length);
    if (!document.HasParseError())
        return {true, std::string()};
    return {false, std::string(text + stop)};
}

// A copy of the C text in the document's own pool: the strings of an in-situ
// parse point into it, so it must live exactly as long as the document, and
// the caller's buffer stays untouched.
char* copy_into(JsonDocument& document, const char* text, std::size_t& length)
{
    length = std::strlen(text);
    char* copy = static_cast<char*>(document.GetAllocator().Malloc(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

constexpr std::size_t shown_remainder = 40;

}  // namespace

bool parse_json(JsonDocument& document, std::string& text)
{
    parse_in_place(document, &text[0], text.size());
    return !document.HasParseError();
}

bool parse_json(JsonDocument& document, const char* text)
{
    std::size_t length = 0;
    char* copy = copy_into(document, text, length);
    parse_in_place(document, copy, length);
    return !document.HasParseError();
}

std::pair<bool, std::string> parse_json_and_get_error(JsonDocument& document, std::string& text)
{
    return parse_with_rest(document, &text[0], text.size());
}

std::pair<bool, std::string> parse_json_and_get_error(JsonDocument& document, const char* text)
{
    std::size_t length = 0;
    char* copy = copy_into(document, text, length);
    return parse_with_rest(document, copy, length);
}

std::string get_parse_error(const std::string& remainder, unsigned code, std::size_t offset,
                            const std::string& source)
{
    std::string message;
    if (!source.empty())
        message = "Syntax error in file " + source + ". ";
    if (code <= rapidjson::kParseErrorUnspecificSyntaxError)
        message += rapidjson::GetParseError_En(static_cast<rapidjson::ParseErrorCode>(code));
    else
        message += "Unknown error.";
    if (offset == 0)
        return message;
    message += " (Character " + std::to_string(offset);
    if (!remainder.empty()) {
        message += ": " + remainder.substr(0, shown_remainder);
        if (remainder.size() > shown_remainder)
            message += "...";
    }
    return message + ")";
}

ResultPair json_decode(std::string& text, Value& target, const std::string& source)
{
    if (text.empty())
        return ResultPair();
    JsonDocument document(nullptr, json_parse_stack_capacity);
    const std::pair<bool, std::string> parsed = parse_json_and_get_error(document, text);
    if (!parsed.first)
        return ResultPair(ErrorValue::SYNTAX, get_parse_error(parsed.second, document.GetParseError(),
                                                              document.GetErrorOffset(), source));
    uint32_t hash = 0;
    return converters::JsonConverterBase<Value>::get().from_json(document, target, 0, hash, std::string(), false);
}

ResultPair json_decode(const std::vector<uint8_t>& bytes, Value& target)
{
    std::string text(bytes.begin(), bytes.end());
    return json_decode(text, target, std::string());
}

Value json_decode(std::string& text)
{
    Value value;
    json_decode(text, value, std::string());
    return value;
}

ResultPair json_encode(const Value& value, std::string& output, JsonFormat format)
{
    JsonAllocator allocator;
    rapidjson::Value json;
    if (!converters::JsonConverterBase<Value>::get().try_to_json(value, json, allocator, 0))
        return ResultPair(ErrorValue::ENCODE);
    if (format == JsonFormat::Compact) {
        const std::string text = converters::detail::write_compact(json);
        // Only a string that is not UTF-8 writes nothing at all.
        if (text.empty())
            return ResultPair(ErrorValue::ENCODE);
        output += text;
        return ResultPair();
    }
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    if (!json.Accept(writer))
        return ResultPair(ErrorValue::ENCODE);
    output.assign(buffer.GetString(), buffer.GetSize());
    return ResultPair();
}

std::string json_encode(const Value& value)
{
    std::string text;
    json_encode(value, text, JsonFormat::Compact);
    return text;
}

std::string quoted(const std::string& text)
{
    const rapidjson::Value json(rapidjson::StringRef(text.data(), text.size()));
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    json.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string document_to_string(const JsonDocument& document)
{
    return converters::detail::write_compact(document);
}

}  // namespace VexoSrv
