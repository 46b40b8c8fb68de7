#include "json/json_helper.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "converters/value_json_converter.h"

namespace VexoSrv {
namespace json_reading {

// Iterative: the parser keeps its own stack on the heap instead of recursing.
// Numbers reach the document as their text and are read from it correctly
// rounded (RapidJSON's normal precision is a few units in the last place off,
// and its full precision in this version reads "0e-324" as -3.9e289).
constexpr unsigned parse_flags = rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// Whether a number text that no double holds is too large rather than too
// small: its first significant digit stands at the units or above. The text
// follows the JSON grammar and its digits are not all zeros.
bool beyond_largest_double(const char* first, const char* last)
{
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (*first == '-')
        ++first;
    const char* digit = std::find_if(first, last, [](char c) { return c != '0'; });
    long long magnitude = 0;
    if (digit != last && is_digit(*digit)) {
        magnitude = std::find_if_not(digit, last, is_digit) - digit;
    } else if (digit != last && *digit == '.') {
        const char* fraction = digit + 1;
        magnitude = -(std::find_if(fraction, last, [](char c) { return c != '0'; }) - fraction);
    }
    const char* exponent = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
    if (exponent == last)
        return magnitude > 0;
    ++exponent;
    const bool negative = *exponent == '-';
    if (*exponent == '-' || *exponent == '+')
        ++exponent;
    // Far beyond any double's exponent and any text's length, so it saturates.
    constexpr long long exponent_cap = 1000000000;
    long long power = 0;
    for (; exponent != last && power < exponent_cap; ++exponent)
        power = power * 10 + (*exponent - '0');
    return magnitude + (negative ? -power : power) > 0;
}

// Hands the parser's events to the document, reading each number from its own
// text: an integer as the narrowest of RapidJSON's integer kinds that holds it
// (as RapidJSON types integers), any other number as the nearest double. A
// number beyond the doubles is refused, which stops the parse.
class NumberReadingHandler {
public:
    typedef char Ch;

    explicit NumberReadingHandler(JsonDocument& document) : document(document) {}

    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return document.Int(i); }
    bool Uint(unsigned i) { return document.Uint(i); }
    bool Int64(int64_t i) { return document.Int64(i); }
    bool Uint64(uint64_t i) { return document.Uint64(i); }
    bool Double(double d) { return document.Double(d); }
    bool String(const Ch* text, rapidjson::SizeType length, bool copy) { return document.String(text, length, copy); }
    bool StartObject() { return document.StartObject(); }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy) { return document.Key(text, length, copy); }
    bool EndObject(rapidjson::SizeType members) { return document.EndObject(members); }
    bool StartArray() { return document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return document.EndArray(elements); }

    bool RawNumber(const Ch* first, rapidjson::SizeType length, bool)
    {
        const char* last = first + length;
        if (std::none_of(first, last, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
            if (*first == '-') {
                int64_t number = 0;
                const std::from_chars_result read = std::from_chars(first, last, number);
                if (read.ec == std::errc() && read.ptr == last)
                    return number >= std::numeric_limits<int32_t>::min() ? document.Int(static_cast<int32_t>(number))
                                                                       : document.Int64(number);
            } else {
                uint64_t number = 0;
                const std::from_chars_result read = std::from_chars(first, last, number);
                if (read.ec == std::errc() && read.ptr == last)
                    return number <= std::numeric_limits<uint32_t>::max()
                               ? document.Uint(static_cast<uint32_t>(number))
                               : document.Uint64(number);
            }
        }
        double number = 0;
        const std::from_chars_result read = std::from_chars(first, last, number, std::chars_format::general);
        if (read.ec == std::errc::result_out_of_range) {
            if (beyond_largest_double(first, last))
                return false;
            number = *first == '-' ? -0.0 : 0.0;
        }
        return document.Double(number);
    }

private:
    JsonDocument& document;
};

}  // namespace json_reading
}  // namespace VexoSrv

namespace rapidjson {

// RapidJSON's own number scan, for this library's stream and handler: the
// grammar alone, with RapidJSON's error codes and offsets; whether a number
// fits a double is the handler's reading of its whole text. RapidJSON itself
// refuses by the count of digits and the exponent, so a text such as 1 with
// 309 zeros and e-300, or 0e400, would be too big for it.
template <>
template <>
void GenericReader<UTF8<>, UTF8<>, CrtAllocator>::ParseNumber<VexoSrv::json_reading::parse_flags,
                                                              VexoSrv::BomEncodedInsituStringStream,
                                                              VexoSrv::json_reading::NumberReadingHandler>(
    VexoSrv::BomEncodedInsituStringStream& is, VexoSrv::json_reading::NumberReadingHandler& handler)
{
    const auto take_digits = [&is] {
        const bool any = is.Peek() >= '0' && is.Peek() <= '9';
        while (is.Peek() >= '0' && is.Peek() <= '9')
            is.Take();
        return any;
    };
    const std::size_t start = is.Tell();
    Consume(is, '-');
    if (!Consume(is, '0') && !take_digits())
        RAPIDJSON_PARSE_ERROR(kParseErrorValueInvalid, is.Tell());
    if (Consume(is, '.') && !take_digits())
        RAPIDJSON_PARSE_ERROR(kParseErrorNumberMissFraction, is.Tell());
    if (Consume(is, 'e') || Consume(is, 'E')) {
        if (!Consume(is, '+'))
            Consume(is, '-');
        if (!take_digits())
            RAPIDJSON_PARSE_ERROR(kParseErrorNumberMissExponent, is.Tell());
    }
    const std::size_t length = is.Tell() - start;
    if (!handler.RawNumber(is.taken_last(length), static_cast<SizeType>(length), false))
        RAPIDJSON_PARSE_ERROR(kParseErrorNumberTooBig, start);
}

// The document's own ParseStream for this library's stream and flags (only
// ParseStream may set a document's parse result): the parse goes through the
// number-reading handler. A lone low surrogate escape, where the stream stops,
// is reported as RapidJSON reports a lone high one.
template <>
template <>
Document& Document::ParseStream<VexoSrv::json_reading::parse_flags, UTF8<>, VexoSrv::BomEncodedInsituStringStream>(
    VexoSrv::BomEncodedInsituStringStream& stream)
{
    GenericReader<UTF8<>, UTF8<>, CrtAllocator> reader(stack_.HasAllocator() ? &stack_.GetAllocator() : 0);
    VexoSrv::json_reading::NumberReadingHandler handler(*this);
    auto parse = [&](Document&) {
        parseResult_ = reader.Parse<VexoSrv::json_reading::parse_flags>(stream, handler);
        if (parseResult_.IsError() && stream.lone_low_surrogate() != VexoSrv::BomEncodedInsituStringStream::npos)
            parseResult_.Set(kParseErrorStringUnicodeSurrogateInvalid, stream.lone_low_surrogate());
        return !parseResult_.IsError();
    };
    return Populate(parse);
}

}  // namespace rapidjson

namespace VexoSrv {
namespace {

using json_reading::parse_flags;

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
