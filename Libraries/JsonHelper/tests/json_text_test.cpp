// JSON text reading and writing: parse errors and their texts, the byte-order
// mark, NUL bytes, nesting depth, encoding forms and symbol names.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <optional>

#include "converters/value_json_converter.h"
#include "json/symbol_name.h"
#include "test_json.h"

namespace {

using VexoSrv::ErrorValue;
using VexoSrv::ResultPair;
using VexoSrv::Value;
using VexoSrv::ValueType;

// Takes the text by value, so whatever json_decode does to the string it is handed stays in this
// copy. Tests can pass literals and go on using their own strings afterwards.
ResultPair decode(std::string text, Value& target, const std::string& source = "")
{
    return VexoSrv::json_decode(text, target, source);
}

// For tests that look at the verdict alone; the decoded value is dropped on return.
ResultPair decode(const std::string& text)
{
    Value ignored;
    return decode(text, ignored);
}

// The innermost array is empty, so the text has exactly `depth` levels: 2 gives "[[]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The counterpart of nested_arrays as a value, built without any parser. This lets the tests hand
// the encoder nesting that the parser would refuse.
Value nested_vectors(std::size_t depth)
{
    Value root(ValueType::Vector);
    Value* inner = &root;
    // The root is already level one, so the loop adds depth - 1 more. Every vector receives a
    // single element, so no later push_back can move the one `inner` points to.
    for (std::size_t i = 1; i < depth; ++i)
        inner = &inner->push_back(Value(ValueType::Vector));
    return root;
}

// Runs `work` on a thread with a 1 MiB stack, the default of Windows threads.
void on_small_stack(std::function<void()> work)
{
    // The pthread calls are used because std::thread offers no way to choose the stack size.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    // pthread_create takes a plain function pointer, which a lambda without captures converts to.
    // The real work travels through the void pointer; `work` stays alive because this function
    // joins the thread before it returns.
    auto run = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    // A failed ASSERT_EQ leaves this helper but not the test that called it, so the caller's own
    // expectations still run, on the values it started with.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

}  // namespace

// The message is built from an optional source prefix, the error text and a position. The position
// is a zero-based byte offset, followed by the rest of the input if there is any: in "[1 x]" the
// 'x' has offset 3 and the rest is "x]". At offset 0 the position is left out, as for "x".
TEST(JsonText, ParseErrorTexts)
{
    struct Case {
        const char* text;
        const char* source;
        const char* message;
    };
    // For numbers and surrogates the offset and the rest belong to different places: the offset
    // marks where the faulty token starts, the rest begins where reading stopped. "[1e400]" thus
    // reports character 1 but shows "]". With a valid pair in front of the lone escape, the offset
    // moves by its twelve bytes, from 2 to 14.
    const Case cases[] = {
        {"[1,2", "a.json",
         "Syntax error in file a.json. Missing a comma or ']' after an array element. (Character 4)"},
        {"[1,2", "", "Missing a comma or ']' after an array element. (Character 4)"},
        {"x", "", "Invalid value."},
        {"[1 x]", "", "Missing a comma or ']' after an array element. (Character 3: x])"},
        {"{\"a\" 1}", "", "Missing a colon after a name of object member. (Character 5: 1})"},
        // A number no double holds, whether RapidJSON sees it from its exponent
        // alone or only its correctly rounded reading does.
        {"[1e400]", "", "Number too big to be stored in double. (Character 1: ])"},
        {"[123.0e307]", "", "Number too big to be stored in double. (Character 1: ])"},
        {"[2,-1797693134862315807938e287,3]", "", "Number too big to be stored in double. (Character 3: ,3])"},
        // A lone surrogate escape, high or low, in a value or a member name.
        {R"(["\ud800"])", "", "The surrogate pair in string is invalid. (Character 2: \"])"},
        {R"(["\udc00"])", "", "The surrogate pair in string is invalid. (Character 2: \"])"},
        {R"(["\ud800\udc00\udfff"])", "", "The surrogate pair in string is invalid. (Character 14: \"])"},
        {R"({"a\ud800":1})", "", "The surrogate pair in string is invalid. (Character 3: \":1})"},
        {R"({"a\udbff\udfff\udc00":1})", "", "The surrogate pair in string is invalid. (Character 15: \":1})"},
    };
    for (const Case& c : cases) {
        Value target(5);
        const ResultPair result = decode(c.text, target, c.source);
        EXPECT_EQ(result, ResultPair(ErrorValue::SYNTAX, c.message)) << c.text;
    }
}

// Whether a number fits a double is decided by its value, however many
// digits or however large an exponent its text has.
TEST(JsonText, NumbersFitByTheirValueNotTheirDigits)
{
    // A one followed by 309 zeros is 1e309, above the largest double of about 1.8e308. Such text
    // fits only if its exponent brings it back: with e-300 it is 1e9, with e-1 it is 1e308.
    const std::string zeros(309, '0');
    struct Case {
        std::string text;
        // No value means that the text must be refused as too big.
        std::optional<double> value;
    };
    // The reverse also occurs: 400 zeros behind the point and then a one are 1e-401, which e400
    // lifts to 0.1. A zero stays zero under any exponent, while "0.1e310" is 1e309 and too big
    // although its digits look small.
    const Case cases[] = {
        {"1" + zeros + "e-300", 1e9},
        {"-1" + zeros + "e-300", -1e9},
        {"1" + zeros + "e-1", 1e308},
        {"1" + std::string(308, '0') + ".5", 1e308},
        {"0." + std::string(400, '0') + "1e400", 0.1},
        {"0e400", 0.0},
        {"-0.0e99999999999999999999", -0.0},
        {"1" + zeros, std::nullopt},
        {"0.1e310", std::nullopt},
        {"1e99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        Value target;
        const ResultPair result = decode("[" + c.text + "]", target);
        // The number stands inside an array, so its offset is 1 and the position appears in the
        // message; at offset 0 it would be missing.
        if (!c.value) {
            EXPECT_EQ(result, ResultPair(ErrorValue::SYNTAX, "Number too big to be stored in double. (Character 1: ])"))
                << c.text;
            continue;
        }
        // The kind and size are checked before the element is read as a double. A row that fails
        // is reported and skipped, and the remaining rows still run.
        if (!result.success() || target.size() != 1 || target[0].type() != ValueType::Double) {
            ADD_FAILURE() << c.text << ": " << result.text();
            continue;
        }
        const double read = target[0].get_double();
        // The bytes are compared because == treats 0.0 and -0.0 as equal, and the row
        // "-0.0e99999999999999999999" must keep its sign.
        EXPECT_EQ(std::memcmp(&read, &*c.value, sizeof read), 0) << c.text << " read as " << read;
    }
}

// Forty bytes of the rest are shown whole; with a forty-first, the first forty are followed by
// "...". Offset 0 drops both position and rest, so "abc" does not appear in its message.
TEST(JsonText, GetParseErrorShowsFortyBytesOfTheRest)
{
    const std::string forty(40, 'x');
    struct Case {
        std::string rest;
        unsigned code;
        std::size_t offset;
        std::string source;
        std::string message;
    };
    // The codes are RapidJSON's parse error numbers. 17 is its last one, the unspecific syntax
    // error, so 18 stands for a number without a text of its own.
    const Case cases[] = {
        {forty, 3, 7, "", "Invalid value. (Character 7: " + forty + ")"},
        {forty + "y", 3, 7, "", "Invalid value. (Character 7: " + forty + "...)"},
        {"abc", 3, 0, "", "Invalid value."},
        {"", 0, 0, "f", "Syntax error in file f. No error."},
        {"", 17, 1, "", "Unspecific syntax error. (Character 1)"},
        {"", 18, 1, "", "Unknown error. (Character 1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VexoSrv::get_parse_error(c.rest, c.code, c.offset, c.source), c.message) << c.message;
}

TEST(JsonText, ByteOrderMarkOnlyAsTheWholeSequence)
{
    // The mark is skipped and leaves no trace in the value: the array has its one element.
    Value value;
    EXPECT_TRUE(decode("\xEF\xBB\xBF[1]", value).success());
    EXPECT_EQ(value.size(), 1u);
    // A syntax error behind the mark sits three bytes further.
    VexoSrv::JsonDocument plain(nullptr, VexoSrv::json_parse_stack_capacity);
    VexoSrv::JsonDocument marked(nullptr, VexoSrv::json_parse_stack_capacity);
    EXPECT_FALSE(VexoSrv::parse_json(plain, "[1 x]"));
    EXPECT_FALSE(VexoSrv::parse_json(marked, "\xEF\xBB\xBF[1 x]"));
    // The offset counts from the first byte of the input, mark included: 3 in the plain text
    // becomes 6 behind the mark.
    EXPECT_EQ(marked.GetErrorOffset(), plain.GetErrorOffset() + 3);
    // Pieces of a mark are no mark, also where the rest would be valid JSON.
    for (const char* text : {"\xBF[1]", "\xBB\xBF[1]", "\xEF[1]", "\xEF\xBB[1]", "\xEF\xBF[1]", "\xEF\xBB 1", "\xEF 11",
                             "\xEF\xBF 1", "\xBB\xBF 1", "\xBF 1"})
        EXPECT_EQ(decode(text).value(), ErrorValue::SYNTAX) << text;
}

TEST(JsonText, NulByteIsNoEndOfInput)
{
    // The lengths are given explicitly because a std::string built from a bare literal would end
    // at the first NUL, and the byte under test would never reach the parser.
    for (const std::string& text : {std::string("123\0", 4), std::string("123\0 456", 8), std::string("[1]\0", 4),
                                    std::string("\"a\0\"", 4), std::string("\0", 1)}) {
        EXPECT_EQ(decode(text).value(), ErrorValue::SYNTAX) << text.size();
        VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
        // A copy that may be changed, which selects the form of parse_json that takes a string
        // with its length and therefore sees the NUL as an ordinary, invalid byte.
        std::string buffer = text;
        EXPECT_FALSE(VexoSrv::parse_json(document, buffer)) << text.size();
    }
    // The C-text form ends at the NUL, as C texts do.
    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    // The parser sees just "123" here, which is a complete document, so the same bytes that are
    // refused above are accepted.
    EXPECT_TRUE(VexoSrv::parse_json(document, "123\0 456"));
}

// The encoding check of an unterminated string keeps copying multi-byte
// sequences after the input ended; nothing may land behind the buffer.
TEST(JsonText, UnterminatedStringStaysInsideItsBuffer)
{
    // The texts end inside a multi-byte sequence: F2 and F4 announce four bytes and stand alone,
    // E2 82 lacks one of three, F0 9F 98 one of four. A copy that trusted the lead byte would run
    // past the end.
    for (const char* text : {"[\"D\\nAD@uDdebfinitio]\xF2", "\"\xF4", "\"abc\xE2\x82", "[\"\xF0\x9F\x98"}) {
        EXPECT_EQ(decode(text).value(), ErrorValue::SYNTAX) << text;
        VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
        EXPECT_FALSE(VexoSrv::parse_json(document, text)) << text;
    }
}

TEST(JsonText, CTextFormNeverWritesIntoTheCallersBuffer)
{
    // The escapes matter: decoding "a\nb" in place would shrink four characters to three and
    // change the array. A text without escapes could hide such a write.
    char text[] = "{\"a\\nb\":\"c\\td\"}";
    const std::string before = text;
    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    ASSERT_TRUE(VexoSrv::parse_json(document, static_cast<const char*>(text)));
    EXPECT_EQ(std::string(text), before);
    EXPECT_STREQ(document["a\nb"].GetString(), "c\td");
    char broken[] = "[\"x\\ty\", ?]";
    const std::string broken_before = broken;
    // The error stands behind a string with an escape, so that string has been decoded by the time
    // parsing stops. `rest` begins at the byte that was refused.
    const auto [ok, rest] = VexoSrv::parse_json_and_get_error(document, static_cast<const char*>(broken));
    EXPECT_FALSE(ok);
    EXPECT_EQ(rest, "?]");
    EXPECT_EQ(std::string(broken), broken_before);
}

TEST(JsonText, DecodeForms)
{
    Value target(7);
    // Empty text is a success that changes nothing, so a caller cannot tell from the result alone
    // whether the target was filled.
    EXPECT_TRUE(decode("", target).success());
    EXPECT_TRUE(target == Value(7));

    // The escape would be rewritten by decoding in place, so comparing with the copy shows that
    // the byte form leaves its input alone.
    const std::vector<uint8_t> bytes = {'[', '"', 'a', '\\', 'n', '"', ']'};
    const std::vector<uint8_t> copy = bytes;
    EXPECT_TRUE(VexoSrv::json_decode(bytes, target).success());
    EXPECT_EQ(bytes, copy);
    EXPECT_TRUE(target.get_vector()[0] == Value("a\n"));

    std::string broken = "[1,";
    // This form has no result to report through, so a syntax error comes back as an empty Value.
    EXPECT_TRUE(VexoSrv::json_decode(broken) == Value());
}

TEST(JsonText, EncodeForms)
{
    Value list(ValueType::Vector);
    list.push_back(Value(1));
    // Compact appends to what `out` holds, while Pretty replaces it: "x" becomes "x[1]", and the
    // next call leaves the indented text alone.
    std::string out = "x";
    EXPECT_TRUE(VexoSrv::json_encode(list, out, VexoSrv::JsonFormat::Compact).success());
    EXPECT_EQ(out, "x[1]");
    EXPECT_TRUE(VexoSrv::json_encode(list, out, VexoSrv::JsonFormat::Pretty).success());
    EXPECT_EQ(out, "[\n    1\n]");
    EXPECT_TRUE(VexoSrv::json_encode(list, out, static_cast<VexoSrv::JsonFormat>(7)).success());
    EXPECT_EQ(out, "[\n    1\n]");

    // FF never occurs in UTF-8. Compact refuses it with ENCODE and leaves `out` as it was, and the
    // forms that return a string give an empty one. Pretty does not check and passes the byte
    // through.
    const Value not_utf8("a\xff");
    out = "kept";
    EXPECT_EQ(VexoSrv::json_encode(not_utf8, out, VexoSrv::JsonFormat::Compact), ResultPair(ErrorValue::ENCODE));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(VexoSrv::json_encode(not_utf8), "");
    EXPECT_TRUE(VexoSrv::json_encode(not_utf8, out, VexoSrv::JsonFormat::Pretty).success());
    EXPECT_EQ(out, "\"a\xff\"");
    EXPECT_EQ(VexoSrv::converters::JsonConverterBase<Value>::get().to_string(not_utf8, 0), "");

    EXPECT_EQ(VexoSrv::quoted("a\"b\\c\nd\x01 \xc3\xa9"), "\"a\\\"b\\\\c\\nd\\u0001 \xc3\xa9\"");
    EXPECT_EQ(VexoSrv::quoted(std::string("\0", 1)), "\"\\u0000\"");

    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    ASSERT_TRUE(VexoSrv::parse_json(document, "{ \"a\" : [ 1 , 2.5 ] }"));
    EXPECT_EQ(VexoSrv::document_to_string(document), "{\"a\":[1,2.5]}");
}

// Nesting is bounded: 512 levels pass everywhere; deeper text fails with
// SYNTAX and a deeper value with ENCODE, never with a stack overflow.
TEST(JsonDepth, FiveHundredTwelveLevelsPassAndDeeperIsRefused)
{
    Value value;
    EXPECT_TRUE(decode(nested_arrays(512), value).success());
    EXPECT_EQ(VexoSrv::json_encode(value), nested_arrays(512));
    EXPECT_EQ(decode(nested_arrays(513)).value(), ErrorValue::SYNTAX);
    // The object counts as a level too: one plus 512 arrays makes 513.
    EXPECT_EQ(decode("{\"a\":" + nested_arrays(512) + "}").value(), ErrorValue::SYNTAX);
    // Brackets inside strings are no nesting.
    EXPECT_TRUE(decode("[\"" + std::string(1000, '[') + "\\\"{\"]").success());

    std::string out = "kept";
    EXPECT_EQ(VexoSrv::json_encode(nested_vectors(513), out, VexoSrv::JsonFormat::Compact),
              ResultPair(ErrorValue::ENCODE));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(VexoSrv::json_encode(nested_vectors(2000), out, VexoSrv::JsonFormat::Pretty),
              ResultPair(ErrorValue::ENCODE));
    // The typed form spends two levels per value.
    EXPECT_EQ(VexoSrv::converters::JsonConverterBase<Value>::get().to_string(nested_vectors(300),
                                                                           VexoSrv::JsonSettings::Typed),
              "");
}

TEST(JsonDepth, ConverterRefusesDeepDocumentsBuiltWithoutTheParser)
{
    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    // Building the tree by hand bypasses the parser's depth limit, so the converter has to count
    // levels itself. It reports the same SYNTAX as the parser does for deep text.
    rapidjson::Value* inner = &document.SetArray();
    for (int i = 1; i < 100000; ++i) {
        inner->PushBack(rapidjson::Value(rapidjson::kArrayType), document.GetAllocator());
        inner = &(*inner)[0];
    }
    Value target;
    uint32_t hash = 0;
    EXPECT_EQ(VexoSrv::converters::JsonConverterBase<Value>::get()
                  .from_json(document, target, 0, hash, "", false)
                  .value(),
              ErrorValue::SYNTAX);
}

TEST(JsonDepth, HundredThousandLevelsRefusedOnAOneMebibyteStack)
{
    const std::string deep_arrays = nested_arrays(100000);
    // The objects are never closed, so this text is also incomplete. It must be refused either
    // way; the point is that the refusal comes back without exhausting the stack.
    std::string deep_objects;
    for (int i = 0; i < 100000; ++i)
        deep_objects += "{\"a\":";
    ResultPair arrays, objects, typed;
    // Starts as true so that the expectation below fails if the thread never ran.
    bool parsed = true;
    on_small_stack([&] {
        arrays = decode(deep_arrays);
        objects = decode(deep_objects);
        VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
        parsed = VexoSrv::parse_json(document, deep_arrays.c_str());
    });
    EXPECT_EQ(arrays.value(), ErrorValue::SYNTAX);
    EXPECT_EQ(objects.value(), ErrorValue::SYNTAX);
    EXPECT_FALSE(parsed);
}

// The deepest accepted text converts, and its value is freed, within 1 MiB.
// Not under ThreadSanitizer, whose unoptimised frames of the host value's own
// recursive destructor alone exceed 1 MiB at this depth.
#ifndef __SANITIZE_THREAD__
TEST(JsonDepth, DeepestAcceptedTextDecodesOnAOneMebibyteStack)
{
    ResultPair at_limit;
    std::string encoded;
    on_small_stack([&] {
        // Declared inside the lambda so that its destructor, which recurses through all 512
        // levels, also runs on the small stack.
        Value value;
        at_limit = decode(nested_arrays(512), value);
        encoded = VexoSrv::json_encode(value);
    });
    EXPECT_TRUE(at_limit.success());
    EXPECT_EQ(encoded, nested_arrays(512));
}
#endif

TEST(SymbolNames, RulesAndTexts)
{
    struct Case {
        const char* name;
        const char* path;
        const char* text;  // nullptr: accepted
    };
    // "::" starts and ends with a colon but gets the text about consecutive colons, so that rule
    // is tested first. A path, if there is one, goes in parentheses before the full stop. A single
    // colon inside a name is allowed.
    const Case cases[] = {
        {"", "a.b", "Empty strings are not allowed as keys (a.b)."},
        {"", "", "Empty strings are not allowed as keys."},
        {":x", "", "Keys must not start or end with a colon character."},
        {"x:", "", "Keys must not start or end with a colon character."},
        {":", "", "Keys must not start or end with a colon character."},
        {"a::b", "", "Keys must not contain two consecutive colon characters."},
        {"::", "", "Keys must not contain two consecutive colon characters."},
        {"a[0]", "", "Keys must not contain opening or closing square brackets."},
        {"a]", "p", "Keys must not contain opening or closing square brackets (p)."},
        {"a:b", "", nullptr},
        {"__StructType", "", nullptr},
    };
    for (const Case& c : cases) {
        const ResultPair result = VexoSrv::validate_symbol_name(c.name, c.path);
        if (c.text == nullptr)
            EXPECT_TRUE(result.success()) << c.name;
        else
            EXPECT_EQ(result, ResultPair(ErrorValue::SYNTAX, c.text)) << c.name;
    }
}
