// The value converter: plain and typed forms, numbers, member-name checks,
// hashing, the binary converters, and the storage form's losses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "converters/value_json_converter.h"
#include "helper/hash_helper.h"
#include "test_json.h"

namespace {

using VexoSrv::ErrorValue;
using VexoSrv::ResultPair;
using VexoSrv::Value;
using VexoSrv::ValueType;
using namespace VexoSrv::converters;
using namespace VexoSrv::JsonSettings;
using json_test::Parsed;
using json_test::written;

const JsonConverter<Value>& converter() { return JsonConverterBase<Value>::get(); }

// Keeps the value and the hash next to the result, because the tests also look at what a read
// leaves behind when it fails.
struct ReadResult {
    ResultPair result;
    Value value;
    // Starts at 0, so a read without the Hash setting can be seen to leave it alone.
    uint32_t hash = 0;
};

// Parses the text into a document that lives only until the return, then converts it. The returned
// value is compared after that document is gone, so it must not depend on the document's buffer.
// The text itself must be valid JSON: Parsed reports a test failure otherwise.
ReadResult read(const std::string& text, VexoSrv::JsonConverterSettings settings, const std::string& path = "")
{
    Parsed parsed(text);
    ReadResult r;
    // A marker no test expects back, so a read that never wrote its target is not mistaken for one
    // that produced Null.
    r.value = Value("untouched");
    r.result = converter().from_json(parsed.document, r.value, settings, r.hash, path, false);
    return r;
}

// Members go in one by one in the order listed. That order matters to callers: the writer puts
// them out in the same order, as in {"b":1,"a":null}, and the hash depends on it.
Value structure(std::initializer_list<std::pair<const char*, Value>> members, ValueType type = ValueType::Struct)
{
    Value v(type);
    for (const auto& m : members)
        v.insert(m.first, m.second);
    return v;
}

}  // namespace

TEST(ValueConverterPlain, WritesEachType)
{
    // No terminating zero, so the length 3 has to be passed along; the three bytes encode to the
    // four characters Zm9v.
    const uint8_t bytes[] = {'f', 'o', 'o'};
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        Value value;
        VexoSrv::JsonConverterSettings settings;
        const char* json;
    };
    // JSON has no number for NaN or the infinities, so these are written as strings. Under Storage
    // an Int64 becomes the base64 of its eight bytes, lowest first: 1 is 01 00 00 00 00 00 00 00,
    // giving AQAAAAAAAAA=, and -2 is FE followed by seven FF bytes. Adding Int64AsDecimalText
    // gives "1" instead. The string with a zero byte needs its explicit length 3, or the literal
    // would end at "a".
    const Case cases[] = {
        {Value(), 0, "null"},
        {Value(true), 0, "true"},
        {Value(-5), 0, "-5"},
        {Value(2147483647), 0, "2147483647"},
        {Value(0.5), 0, "0.5"},
        {Value(std::nan("")), 0, "\"NaN\""},
        {Value(infinity), 0, "\"Infinity\""},
        {Value(-infinity), 0, "\"-Infinity\""},
        {Value("a\0b", 3), 0, "\"a\\u0000b\""},
        {Value(VexoSrv::Binary(bytes, 3)), 0, "\"Zm9v\""},
        {Value(VexoSrv::Binary()), 0, "\"\""},
        {Value(int64_t{1}), 0, "1"},
        {Value(int64_t{1}), Storage, "\"AQAAAAAAAAA=\""},
        {Value(int64_t{-2}), Storage, "\"/v////////8=\""},
        {Value(int64_t{1}), Storage | Int64AsDecimalText, "\"1\""},
        {Value(VexoSrv::Timestamp(0)), 0, "\"1970-01-01T00:00:00Z\""},
        {Value(VexoSrv::Timespan(0)), 0, "\"PT0S\""},
        {structure({{"b", Value(1)}, {"a", Value()}}), 0, "{\"b\":1,\"a\":null}"},
        {Value(ValueType::Map), StructType, "{\"__StructType\":6}"},
        {structure({{"x", Value(1)}}), StructType | EnumNames, "{\"__StructType\":\"Struct\",\"x\":1}"},
        // Records through their converters.
        {Value(ValueType::Message), 0,
         "{\"name\":\"\",\"domain\":\"\",\"severity\":0,\"timeRaised\":\"1970-01-01T00:00:00Z\"}"},
        {Value(ValueType::Event), Storage,
         "{\"timeReceived\":\"1970-01-01T00:00:00Z\",\"sessionId\":\"\",\"name\":\"\",\"domain\":\"\"}"},
    };
    // The comparison is of exact text, so member order and spacing count as well as the values.
    for (const Case& c : cases)
        EXPECT_EQ(written<Value>(c.value, c.settings), c.json) << c.json;
}

// The type follows from the magnitude. Whole numbers in the signed 32-bit range become Int. From
// 2147483648 to 4294967295 they become Double, yet from 4294967296 to 2^63 - 1 they are Int64. On
// the negative side there is no such gap: -2147483649 is already Int64.
TEST(ValueConverterPlain, ReadsNumbersByRange)
{
    struct Case {
        const char* json;
        Value value;
    };
    // The smallest Int is spelled -2147483647 - 1 so that no literal in it exceeds the int range.
    // The largest input, 2^64 - 1, has no exact double, and its expected value is the nearest one,
    // 2^64.
    const Case cases[] = {
        {"-2147483648", Value(int32_t{-2147483647 - 1})},
        {"2147483647", Value(2147483647)},
        {"2147483648", Value(2147483648.0)},
        {"4294967295", Value(4294967295.0)},
        {"4294967296", Value(int64_t{4294967296})},
        {"-2147483649", Value(int64_t{-2147483649})},
        {"9223372036854775807", Value(int64_t{9223372036854775807})},
        // 2^63 to 2^64 - 1 become Doubles, never negative Int64s.
        {"9223372036854775808", Value(9223372036854775808.0)},
        {"18446744073709551615", Value(18446744073709551615.0)},
        {"1.5", Value(1.5)},
        // Zero with an exponent below the double range is zero.
        {"0e-324", Value(0.0)},
        {"-0.000e-330", Value(-0.0)},
    };
    for (const Case& c : cases) {
        const ReadResult r = read(c.json, 0);
        EXPECT_TRUE(r.result.success()) << c.json;
        // The type is printed because numbers that look the same in the JSON may differ only in
        // the type they were given.
        EXPECT_TRUE(r.value == c.value) << c.json << " gave type " << static_cast<int>(r.value.type());
    }
}

TEST(ValueConverterPlain, StringsObjectsAndArrays)
{
    // A plain read does not turn the writer's "NaN" back into a Double; that takes a declared
    // type, as in the typed test below.
    EXPECT_TRUE(read("\"NaN\"", 0).value == Value("NaN"));
    EXPECT_TRUE(read("\"a\\u0000b\"", 0).value == Value("a"));
    // The type marker written under StructType is an ordinary member to a plain read, and the
    // object still becomes a Struct even though 6 was written for a Map.
    EXPECT_TRUE(read("{\"__StructType\":6}", 0).value == structure({{"__StructType", Value(6)}}));
    // The first of repeated members stays.
    EXPECT_TRUE(read("{\"a\":1,\"a\":2}", 0).value == structure({{"a", Value(1)}}));
    Value list(ValueType::Vector);
    list.push_back(Value(1));
    // An empty JSON object is expected back as an empty Struct, not as Null or a Map.
    list.push_back(structure({}));
    EXPECT_TRUE(read("[1,{}]", 0).value == list);
}

// Under Typed each value is wrapped, nested members included, so the reader needs the same setting
// to unwrap them. Here 7 stands for the outer Struct and 2 for the Int inside it.
TEST(ValueConverterTyped, WritesAndReadsTypeValuePairs)
{
    const Value record = structure({{"a", Value(5)}});
    const std::string typed = "{\"type\":7,\"value\":{\"a\":{\"type\":2,\"value\":5}}}";
    EXPECT_EQ(written<Value>(record, Typed), typed);
    const ReadResult back = read(typed, Typed);
    EXPECT_TRUE(back.result.success());
    EXPECT_TRUE(back.value == record);

    EXPECT_EQ(written<Value>(record, Typed | EnumNames),
              "{\"type\":\"Struct\",\"value\":{\"a\":{\"type\":\"Int\",\"value\":5}}}");
    // The form with type names can be written but not read back: the reader accepts only the
    // numeric type.
    EXPECT_EQ(read(written<Value>(record, Typed | EnumNames), Typed).result.value(), ErrorValue::TYPE_MISMATCH);

    // Elements of a vector are typed again; a plain array met at a typed level
    // is read plain.
    Value list(ValueType::Vector);
    list.push_back(Value(int64_t{3}));
    EXPECT_EQ(written<Value>(list, Typed), "{\"type\":5,\"value\":[{\"type\":9,\"value\":3}]}");
    EXPECT_TRUE(read(written<Value>(list, Typed), Typed).value == list);
    // The element has no "value" member, yet nothing fails: inside a plain array it is just an
    // object with a member called "type". Read as a typed value, the same shape gives
    // REQUIRED_FIELD.
    EXPECT_TRUE(read("[{\"type\":9}]", Typed).value.get_vector()[0].type() == ValueType::Struct);

    // The host converts the value to the declared type.
    EXPECT_TRUE(read("{\"type\":3,\"value\":\"NaN\"}", Typed).value.type() == ValueType::Double);
    EXPECT_TRUE(read("{\"type\":8,\"value\":\"Zm9v\"}", Typed).value.type() == ValueType::Binary);
    EXPECT_TRUE(read("{\"type\":10,\"value\":\"1970-01-01T00:00:00Z\"}", Typed).value ==
                Value(VexoSrv::Timestamp(0)));
}

// A value that is not of its declared type fails with TYPE_MISMATCH naming
// the place, rather than succeeding with a value of another type.
TEST(ValueConverterTyped, FailuresNameThePlace)
{
    struct Case {
        const char* json;
        std::string path;
        ResultPair expected;
    };
    // The place is the caller's path joined to the member by a dot, and an empty path adds no dot:
    // "value" against "p.value". An unknown type number such as 12345 is reported at "value",
    // whereas a type that is not a number is reported at "type", or with no place at all when the
    // path is empty.
    const Case cases[] = {
        {"{\"type\":2,\"value\":\"abc\"}", "", ResultPair(ErrorValue::TYPE_MISMATCH, "value")},
        {"{\"type\":2,\"value\":\"abc\"}", "p", ResultPair(ErrorValue::TYPE_MISMATCH, "p.value")},
        {"{\"type\":12345,\"value\":1}", "p", ResultPair(ErrorValue::TYPE_MISMATCH, "p.value")},
        {"{\"type\":8,\"value\":\"not base64\"}", "p", ResultPair(ErrorValue::TYPE_MISMATCH, "p.value")},
        // Records: the failures of their converters, below "value".
        {"{\"type\":64,\"value\":[]}", "p", ResultPair(ErrorValue::TYPE_MISMATCH, "p.value")},
        {"{\"type\":66,\"value\":{\"id\":1.5}}", "p", ResultPair(ErrorValue::TYPE_MISMATCH, "p.value.id")},
        {"{\"type\":65,\"value\":{\"parameters\":{\"0\":1}}}", "p",
         ResultPair(ErrorValue::REQUIRED_FIELD, "p.value.parameters.type")},
        {"{\"type\":2}", "", ResultPair(ErrorValue::REQUIRED_FIELD, "value")},
        {"{\"type\":2}", "p", ResultPair(ErrorValue::REQUIRED_FIELD, "p.value")},
        {"{\"value\":2}", "p", ResultPair(ErrorValue::REQUIRED_FIELD, "p.type")},
        {"{\"type\":\"Int\",\"value\":2}", "p", ResultPair(ErrorValue::TYPE_MISMATCH, "p.type")},
        {"{\"type\":\"Int\",\"value\":2}", "", ResultPair(ErrorValue::TYPE_MISMATCH)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.json, Typed, c.path).result, c.expected) << c.json << " at " << c.path;
}

TEST(ValueConverterPlain, MemberNamesAreCheckedWithTheirExceptions)
{
    // Holds its own quotes, so it can be spliced into the cases as a complete JSON key.
    const std::string bad = "\"a::b\"";
    const ResultPair refused(ErrorValue::SYNTAX, "Keys must not contain two consecutive colon characters (p).");
    struct Case {
        std::string json;
        bool passes;
    };
    // The exceptions differ in depth. Below "attributes" the names stay exempt even two objects
    // further down, while "definitions" exempts only its direct members: one level deeper, under
    // "x", the check applies again. Objects inside arrays are checked too.
    const Case cases[] = {
        {"{" + bad + ":1}", false},
        {"{\"x\":{" + bad + ":1}}", false},
        {"{\"attributes\":{" + bad + ":1}}", true},
        {"{\"attributes\":{\"x\":{\"y\":{" + bad + ":1}}}}", true},
        {"{\"definitions\":{" + bad + ":1}}", true},
        {"{\"patternProperties\":{" + bad + ":1}}", true},
        {"{\"definitions\":{\"x\":{" + bad + ":1}}}", false},
        {"[{" + bad + ":1}]", false},
    };
    for (const Case& c : cases) {
        const ReadResult checked = read(c.json, CheckMemberNames, "p");
        EXPECT_EQ(checked.result.success(), c.passes) << c.json;
        // The same text must pass without the setting, which shows that the refusal comes from the
        // name check and not from the JSON.
        EXPECT_TRUE(read(c.json, 0, "p").result.success()) << c.json;
    }
    EXPECT_EQ(read("{" + bad + ":1}", CheckMemberNames, "p").result, refused);
}

TEST(ValueConverterPlain, FailureKeepsWhatWasReadBefore)
{
    // "a" is stored first, then the read fails inside "b" at "c::d". Neither the half-read "b" nor
    // the later "e" reaches the result, but the target's old value is gone, so a caller cannot
    // count on it after a failure.
    const ReadResult r = read("{\"a\":1,\"b\":{\"c::d\":2},\"e\":3}", CheckMemberNames, "p");
    EXPECT_EQ(r.result.value(), ErrorValue::SYNTAX);
    EXPECT_TRUE(r.value == structure({{"a", Value(1)}}));
}

// Every double hashes to a defined value: a cast to 32 bits would be undefined
// for NaN and for |d| >= 2^31 (the sanitizer build traps on it).
TEST(ValueConverterHash, DoublesOfEveryRangeHashAndDiffer)
{
    const uint32_t huge = read("1e300", Hash).hash;
    EXPECT_NE(huge, read("-1e300", Hash).hash);
    // Both values lie above 2^32 and differ only by 1, so the hash has to take in more than a
    // clamped 32-bit value.
    EXPECT_NE(read("4294967296.5", Hash).hash, read("4294967297.5", Hash).hash);
    // Both integers are too large for Int64 and are read as Doubles, which must still hash apart.
    EXPECT_NE(read("18446744073709551615", Hash).hash, read("9223372036854775808", Hash).hash);
    EXPECT_EQ(read("1e300", Hash).hash, huge);
    EXPECT_EQ(read("1e300", 0).hash, 0u);
    // Equal content hashes equally; member order and names count.
    EXPECT_EQ(read("{\"a\":[1,\"x\"]}", Hash).hash, read("{ \"a\" : [ 1 , \"x\" ] }", Hash).hash);
    EXPECT_NE(read("{\"a\":1,\"b\":2}", Hash).hash, read("{\"b\":2,\"a\":1}", Hash).hash);
    // A typed value gives the caller only its type.
    EXPECT_EQ(read("{\"type\":2,\"value\":1}", Typed | Hash).hash, read("{\"type\":2,\"value\":7}", Typed | Hash).hash);
}

// RFC 4648 section 10 test vectors.
TEST(BinaryConverters, Rfc4648VectorsBothWays)
{
    // The lengths 0 to 6 cover each padding case: none for 0, 3 and 6 bytes, two signs for 1 and
    // 4, one for 2 and 5.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        VexoSrv::File::BinaryManaged container;
        container.set_data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(written<VexoSrv::File::BinaryManaged>(container, 0), "\"" + text + "\"");
        Parsed parsed("\"" + text + "\"");
        VexoSrv::File::BinaryManaged back;
        // Old content is put in first so that leftovers would show; the empty vector in particular
        // must bring the size down to 0.
        back.set_data(reinterpret_cast<const uint8_t*>("old"), 3);
        EXPECT_TRUE(binary_from_json(parsed.document, back, 0, "p").success()) << text;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), back.size()), bytes) << text;
    }
}

// Text that is not base64 is refused instead of giving zero bytes or none;
// a non-owning container is refused instead of left pointing at freed bytes.
TEST(BinaryConverters, RefuseWhatTheyCannotKeep)
{
    struct Case {
        const char* json;
        std::string path;
        ResultPair expected;
    };
    // Each text fails for its own reason: three characters are not a full group of four,
    // "Zm9v!===" has a full length but a character outside the alphabet, and "****" has nothing
    // from it. The text with a zero byte starts with a valid group, so it is refused only if the
    // whole length is examined rather than the part before the zero.
    const Case cases[] = {
        {"\"Zm9\"", "p", ResultPair(ErrorValue::INVALID_PARAMETER, "p")},
        {"\"Zm9v!===\"", "p", ResultPair(ErrorValue::INVALID_PARAMETER, "p")},
        {"\"****\"", "", ResultPair(ErrorValue::INVALID_PARAMETER)},
        {"\"Zm9v\\u0000AAAA\"", "p", ResultPair(ErrorValue::INVALID_PARAMETER, "p")},
        {"5", "p", ResultPair(ErrorValue::TYPE_MISMATCH, "p")},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.json);
        VexoSrv::File::BinaryManaged target;
        target.set_data(reinterpret_cast<const uint8_t*>("old"), 3);
        EXPECT_EQ(JsonConverterBase<VexoSrv::File::BinaryManaged>::get().from_json(parsed.document, target, 0, c.path),
                  c.expected)
            << c.json;
        // A refused read leaves the three old bytes in place instead of clearing the container.
        EXPECT_EQ(target.size(), 3u) << c.json;
    }
    // This text is valid base64, so the refusal below can only come from the kind of container.
    Parsed parsed("\"Zm9v\"");
    VexoSrv::File::BinaryUnmanaged unmanaged;
    EXPECT_EQ(JsonConverterBase<VexoSrv::File::BinaryUnmanaged>::get().from_json(parsed.document, unmanaged, 0, "p"),
              ResultPair(ErrorValue::TYPE_MISMATCH, "p"));
    EXPECT_EQ(unmanaged.size(), 0u);
}

// The storage form is lossy by design: 64-bit integers come back as their
// base64 text, times, durations and binaries as strings, maps as structs.
TEST(ValueConverterStorage, PlainStorageFormLosesTypes)
{
    const uint8_t bytes[] = {1, 2};
    Value stored(ValueType::Map);
    stored.insert("i64", Value(int64_t{1}));
    stored.insert("at", Value(VexoSrv::Timestamp(0)));
    // The count is in nanoseconds: 1000000000 is written as PT1S.
    stored.insert("for", Value(VexoSrv::Timespan(1000000000)));
    stored.insert("bin", Value(VexoSrv::Binary(bytes, 2)));
    std::string text = JsonConverterBase<Value>::get().to_string(stored, Storage);
    Value back;
    // Stops the test here on failure, since comparing a value that was not decoded would only add
    // noise.
    ASSERT_TRUE(VexoSrv::json_decode(text, back, "").success());
    // Nothing in the stored text tells a time or a binary from ordinary text, so a plain decode
    // can give only strings. The bytes 1 and 2 come back as "AQI=", and the outer Map as the
    // Struct built here.
    const Value expected = structure({{"i64", Value("AQAAAAAAAAA=")},
                                      {"at", Value("1970-01-01T00:00:00Z")},
                                      {"for", Value("PT1S")},
                                      {"bin", Value("AQI=")}});
    EXPECT_TRUE(back == expected) << text;
}
