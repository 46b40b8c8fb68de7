// The string formats on the texts where a loose check goes wrong: addresses,
// absolute URIs, RFC 3339 date-times and ECMAScript expressions. Each row is
// a schema, a JSON value and the error its validation gives.

#include <gtest/gtest.h>

#include <string>

#include "helper/iso8601.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::decode;
using schema_test::unique_source;

namespace {

struct Row {
    const char* schema;
    std::string value;
    ErrorValue error;
};

void run(const Row& row)
{
    SCOPED_TRACE(std::string(row.schema) + " with " + row.value);
    const std::string source = unique_source("format");
    const auto node = schema_test::parse(row.schema, source);
    Value value = decode(row.value);
    const ResultPair result = node->validate(value, ValidationMode::None);
    EXPECT_EQ(result.value(), row.error) << result.text();
    JsonSchema::clear_definitions(source.c_str());
}

const char* const email = R"({"format": "email"})";

const Row email_rows[] = {
    // The local part: atoms of RFC 5322 characters joined by single dots.
    {email, R"("joe.bloggs@example.com")", ErrorValue::SUCCESS},
    {email, R"("te~st@example.com")", ErrorValue::SUCCESS},
    {email, R"("~test@example.com")", ErrorValue::SUCCESS},
    {email, R"("o'hara+tag@example.com")", ErrorValue::SUCCESS},
    {email, R"("te.s.t@example.com")", ErrorValue::SUCCESS},
    {email, R"(".test@example.com")", ErrorValue::REGEX},
    {email, R"("test.@example.com")", ErrorValue::REGEX},
    {email, R"("te..st@example.com")", ErrorValue::REGEX},
    {email, R"("joe bloggs@example.com")", ErrorValue::REGEX},
    {email, R"("@example.com")", ErrorValue::REGEX},
    // The domain: labels joined by single dots, ending in a top-level name.
    {email, R"("joe@mail.example.com")", ErrorValue::SUCCESS},
    {email, R"("joe@")", ErrorValue::REGEX},
    {email, R"("joe@example..com")", ErrorValue::REGEX},
    {email, R"("a@b.de, c@d.de")", ErrorValue::REGEX},
    // A domain label neither starts nor ends with "-" and has at most 63
    // characters.
    {email, R"("a@b-c.co")", ErrorValue::SUCCESS},
    {email, R"("a@-b.co")", ErrorValue::REGEX},
    {email, R"("a@b-.co")", ErrorValue::REGEX},
    {email, R"("a@x.-b.co")", ErrorValue::REGEX},
    {email, R"("a@x.b-.co")", ErrorValue::REGEX},
    {email, R"("a@b.co-")", ErrorValue::REGEX},
    // The top-level label is a label as any other, as "hostname" reads it.
    {email, R"("a@b.c1")", ErrorValue::SUCCESS},
    {email, R"("a@b.c-d")", ErrorValue::SUCCESS},
    {email, R"("a@b.xn--p1ai")", ErrorValue::SUCCESS},
    {email, R"("a@b.-c")", ErrorValue::REGEX},
    {email, R"("a@b.c_d")", ErrorValue::REGEX},
    {email, R"("a@localhost")", ErrorValue::REGEX},
    {email, "\"a@" + std::string(63, 'b') + ".co\"", ErrorValue::SUCCESS},
    {email, "\"a@" + std::string(64, 'b') + ".co\"", ErrorValue::REGEX},
    {email, "\"a@x." + std::string(64, 'b') + ".co\"", ErrorValue::REGEX},
    {email, "\"a@x." + std::string(63, 'c') + "\"", ErrorValue::SUCCESS},
    {email, "\"a@x." + std::string(64, 'c') + "\"", ErrorValue::REGEX},
};

TEST(SchemaFormats, Email)
{
    for (const Row& row : email_rows)
        run(row);
}

// `before`, then three labels of 63 characters and one of `last`, joined by dots.
std::string host_name_of_four_labels(std::size_t last, const std::string& before = "")
{
    const std::string label(63, 'a');
    return "\"" + before + label + "." + label + "." + label + "." + std::string(last, 'b') + "\"";
}

// The domain of an address is held to the rule of a host name.
TEST(SchemaFormats, HostNamesAndAddressDomainsOfAtMost253Characters)
{
    const char* const hostname = R"({"format": "hostname"})";
    const Row rows[] = {
        {hostname, host_name_of_four_labels(61), ErrorValue::SUCCESS},
        {hostname, host_name_of_four_labels(62), ErrorValue::REGEX},
        {hostname, "\"" + std::string(63, 'a') + "\"", ErrorValue::SUCCESS},
        {hostname, "\"" + std::string(64, 'a') + "\"", ErrorValue::REGEX},
        {email, host_name_of_four_labels(61, "a@"), ErrorValue::SUCCESS},
        {email, host_name_of_four_labels(62, "a@"), ErrorValue::REGEX},
        {email, host_name_of_four_labels(63, "a@"), ErrorValue::REGEX},
        {email, "\"a@" + std::string(63, 'a') + "." + std::string(63, 'a') + "." + std::string(63, 'a') + "." +
                    std::string(63, 'a') + ".com\"",
         ErrorValue::REGEX},
    };
    for (const Row& row : rows)
        run(row);
}

const char* const uri = R"({"format": "uri"})";

const Row uri_rows[] = {
    // Scheme ":" and an authority or a path, then a query and a fragment.
    {uri, R"("http://foo.bar/?baz=qux#quux")", ErrorValue::SUCCESS},
    {uri, R"("http://-.~_!$&'()*+,;=:%40:80%2f::::::@example.com")", ErrorValue::SUCCESS},
    {uri, R"("ldap://[2001:db8::7]/c=GB?objectClass?one")", ErrorValue::SUCCESS},
    {uri, R"("http://[::ffff:1.2.3.4]:8080/")", ErrorValue::SUCCESS},
    {uri, R"("http://[v1.fe80::a+en1]/")", ErrorValue::SUCCESS},
    {uri, R"("http://999.999.999.999/")", ErrorValue::SUCCESS},
    {uri, R"("mailto:John.Doe@example.com")", ErrorValue::SUCCESS},
    {uri, R"("urn:oasis:names:specification:docbook:dtd:xml:4.1.2")", ErrorValue::SUCCESS},
    {uri, R"("opc.tcp://host:4840")", ErrorValue::SUCCESS},
    {uri, R"("file:///tmp/a%20b")", ErrorValue::SUCCESS},
    // No relative references, a scheme of letters, digits, "+", "-" and ".".
    {uri, R"("//foo.bar/")", ErrorValue::REGEX},
    {uri, R"("/abc")", ErrorValue::REGEX},
    {uri, R"("abc")", ErrorValue::REGEX},
    {uri, R"("1http://example.com")", ErrorValue::REGEX},
    {uri, R"("ht_tp://example.com")", ErrorValue::REGEX},
    {uri, R"("bar,baz:foo")", ErrorValue::REGEX},
    // Only the characters of RFC 3986, percent escapes of two hex digits.
    {uri, R"("http:// shouldfail.com")", ErrorValue::REGEX},
    {uri, R"("https://example.org/foobar\u00ae.txt")", ErrorValue::REGEX},
    {uri, R"("https://example.org/foo\\bar")", ErrorValue::REGEX},
    {uri, R"("https://example.org/a<b>{c}^|`\"")", ErrorValue::REGEX},
    {uri, R"("https://example.org/a\nb")", ErrorValue::REGEX},
    {uri, R"("http://example.com/%6G")", ErrorValue::REGEX},
    {uri, R"("http://example.com/%A")", ErrorValue::REGEX},
    {uri, R"("http://example.com/%")", ErrorValue::REGEX},
    // The authority: digits in the port, brackets only around an IP literal.
    {uri, R"("http://example.com:abc/path")", ErrorValue::REGEX},
    {uri, R"("https://[@example.org/test.txt")", ErrorValue::REGEX},
    {uri, R"("http://[::ffff:01.2.3.4]")", ErrorValue::REGEX},
    {uri, R"("http://[1:2:3:4:5:6:7:8:9]")", ErrorValue::REGEX},
    {uri, R"("http:/[::1]")", ErrorValue::REGEX},
};

TEST(SchemaFormats, Uri)
{
    for (const Row& row : uri_rows)
        run(row);
}

const char* const date_time = R"({"format": "date-time"})";

const Row date_time_rows[] = {
    {date_time, R"("1963-06-19T08:30:06.283185Z")", ErrorValue::SUCCESS},
    {date_time, R"("1937-01-01T12:00:27.87+00:20")", ErrorValue::SUCCESS},
    {date_time, R"("1963-06-19t08:30:06.283185z")", ErrorValue::SUCCESS},
    {date_time, R"("2020-02-29T00:00:00Z")", ErrorValue::SUCCESS},
    // A leap second only ends a day in UTC, whatever the offset.
    {date_time, R"("1998-12-31T23:59:60Z")", ErrorValue::SUCCESS},
    {date_time, R"("1998-12-31T15:59:60.123-08:00")", ErrorValue::SUCCESS},
    {date_time, R"("1999-01-01T00:59:60+01:00")", ErrorValue::SUCCESS},
    {date_time, R"("9999-12-31T23:59:60Z")", ErrorValue::SUCCESS},
    {date_time, R"("1998-12-31T23:59:61Z")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("1998-12-31T23:58:60Z")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("1998-12-31T22:59:60Z")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("1998-12-31T23:59:60+01:00")", ErrorValue::TYPE_MISMATCH},
    // Fields within their ranges, the day within its month.
    {date_time, R"("1990-12-31T24:00:00Z")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("1990-12-31T15:60:00Z")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("1990-02-31T15:59:59-08:00")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("2019-02-29T00:00:00Z")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("1990-12-31T10:00:00+10:60")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("1990-12-31T15:59:59-24:00")", ErrorValue::TYPE_MISMATCH},
    // Offsets take any hour up to 23, also beyond the zones in use.
    {date_time, R"("2020-01-01T00:00:00+14:01")", ErrorValue::SUCCESS},
    {date_time, R"("2020-01-01T00:00:00-23:59")", ErrorValue::SUCCESS},
    {date_time, R"("2020-01-01T00:00:00+23:59")", ErrorValue::SUCCESS},
    {date_time, R"("1998-12-31T00:59:60-23:00")", ErrorValue::SUCCESS},
    {date_time, R"("1999-01-01T00:59:60+23:00")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("2020-01-01T00:00:00+24:00")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("2020-01-01T00:00:00-23:60")", ErrorValue::TYPE_MISMATCH},
    // Directly under a property the text is read and checked as anywhere else.
    {R"({"properties": {"t": {"format": "date-time"}}})", R"({"t": "2020-01-01T00:00:00-23:59"})",
     ErrorValue::SUCCESS},
    {R"({"properties": {"t": {"format": "date-time"}}})", R"({"t": "2020-01-01"})", ErrorValue::TYPE_MISMATCH},
    {R"({"properties": {"t": {"format": "date-time"}}})", R"({"t": "1998-12-31T22:59:60Z"})",
     ErrorValue::TYPE_MISMATCH},
    {R"({"properties": {"t": {"format": "date-time", "maxLength": 3}}})", R"({"t": "2020-01-01T00:00:00Z"})",
     ErrorValue::STRING_LENGTH_MISMATCH},
    {R"({"properties": {"t": {"format": "date-time", "pattern": "^1"}}})", R"({"t": "2020-01-01T00:00:00Z"})",
     ErrorValue::REGEX},
    // RFC 3339 only: no other ISO 8601 forms, no missing parts.
    {date_time, R"("1985-04-12T23:20:50+01")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("2020-01-01T00:00:00")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("2020-01-01")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("20200101T000000Z")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("2020-01-01T00:00:00.Z")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("2020-01-01T00:00:00Z\n")", ErrorValue::TYPE_MISMATCH},
    {date_time, R"("2020-01-01T00:00:00+01:00Z")", ErrorValue::TYPE_MISMATCH},
};

TEST(SchemaFormats, DateTime)
{
    for (const Row& row : date_time_rows)
        run(row);
}

// The accepted texts still become the point in time they name.
TEST(SchemaFormats, DateTimeBecomesItsPointInTime)
{
    const auto node = schema_test::parse(date_time, unique_source("date-time"));
    const struct {
        const char* text;
        const char* utc;
    } cases[] = {
        {"1963-06-19t08:30:06.25z", "1963-06-19T08:30:06.25Z"},
        {"1937-01-01T12:00:27.87+00:20", "1937-01-01T11:40:27.87Z"},
        {"1998-12-31T15:59:60.5-08:00", "1999-01-01T00:00:00.5Z"},
        {"1998-12-31T23:59:60Z", "1999-01-01T00:00:00Z"},
        // Offsets the host's reading does not take, across a day, a month
        // and a year, and beyond both ends of the host's range.
        {"2020-01-01T00:00:00+14:01", "2019-12-31T09:59:00Z"},
        {"2020-02-28T23:30:00.5-23:59", "2020-02-29T23:29:00.5Z"},
        {"1998-12-31T00:59:60.25-23:00", "1999-01-01T00:00:00.25Z"},
        {"9999-12-31T23:59:59-23:59", "2262-04-11T23:47:16.8547758Z"},
        {"0000-01-01T00:00:00+23:59", "1677-09-21T00:12:43.1452242Z"},
    };
    for (const auto& entry : cases) {
        Value value{std::string(entry.text)};
        ASSERT_TRUE(node->validate(value, ValidationMode::None).success()) << entry.text;
        ASSERT_EQ(value.type(), ValueType::DateTime) << entry.text;
        EXPECT_EQ(value.get_int64(), iso_to_ns(entry.utc)) << entry.text;
    }
}

const char* const regex = R"({"format": "regex"})";

const Row regex_rows[] = {
    // What ECMAScript takes and Boost's own dialect refuses or reads otherwise.
    {regex, R"~("[]")~", ErrorValue::SUCCESS},
    {regex, R"~("[^]")~", ErrorValue::SUCCESS},
    {regex, R"~("\\cA\\x41\\u0041\\u{1F432}\\0")~", ErrorValue::SUCCESS},
    {regex, R"~("(?<name>x)\\k<name>(?:a)(?=b)(?!c)(?<=d)(?<!e)")~", ErrorValue::SUCCESS},
    {regex, R"~("[a-z\\d\\-\\b]+?a{2}b{2,}c{2,3}?")~", ErrorValue::SUCCESS},
    // Lookbehinds of any width, and backreferences in them; still never
    // quantified, and their body must itself be valid.
    {regex, R"~("(?<=a+)b")~", ErrorValue::SUCCESS},
    {regex, R"~("(?<!(a|bc)*)(x)(?<=\\1y?)")~", ErrorValue::SUCCESS},
    {regex, R"~("(?<=a+)*b")~", ErrorValue::REGEX},
    {regex, R"~("(?<=a++)b")~", ErrorValue::REGEX},
    {regex, R"~("(?<=a{2,1})b")~", ErrorValue::REGEX},
    // What Boost takes and ECMAScript refuses: escapes it does not have,
    // other group kinds, inline flags, quantifiers of nothing, lone brackets.
    {regex, R"~("\\a")~", ErrorValue::REGEX},
    {regex, R"~("\\Qa\\E")~", ErrorValue::REGEX},
    {regex, R"~("\\Aa\\z")~", ErrorValue::REGEX},
    {regex, R"~("\\-")~", ErrorValue::REGEX},
    {regex, R"~("\\00")~", ErrorValue::REGEX},
    {regex, R"~("[\\B]")~", ErrorValue::REGEX},
    {regex, R"~("(?#comment)a")~", ErrorValue::REGEX},
    {regex, R"~("(?i)abc")~", ErrorValue::REGEX},
    {regex, R"~("(?ims)abc")~", ErrorValue::REGEX},
    {regex, R"~("(?>a)")~", ErrorValue::REGEX},
    {regex, R"~("(?|a)")~", ErrorValue::REGEX},
    {regex, R"~("(*ACCEPT)")~", ErrorValue::REGEX},
    {regex, R"~("a++")~", ErrorValue::REGEX},
    {regex, R"~("a{2}+")~", ErrorValue::REGEX},
    {regex, R"~("(?=a)*")~", ErrorValue::REGEX},
    {regex, R"~("a{,3}")~", ErrorValue::REGEX},
    {regex, R"~("a]")~", ErrorValue::REGEX},
    {regex, R"~("a}")~", ErrorValue::REGEX},
    {regex, R"~("[[:alpha:]]")~", ErrorValue::REGEX},
    {regex, R"~("[a-\\d]")~", ErrorValue::REGEX},
    {regex, R"~("[a")~", ErrorValue::REGEX},
    {regex, R"~("a)")~", ErrorValue::REGEX},
    {regex, R"~("(?<a>x)(?<a>y)")~", ErrorValue::REGEX},
    {regex, R"~("(?<a>x)|(?<b>y)(?<a>z)")~", ErrorValue::REGEX},
    // Patterns match as ECMAScript reads them.
    {R"~({"pattern": "^[]$"})~", R"~("")~", ErrorValue::REGEX},
    {R"~({"pattern": "^a[^]b$"})~", R"~("a\nb")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^\\u0041\\u00e9+$"})~", R"~("A\u00e9\u00e9")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^\\ud83d\\udc32+$"})~", R"~("\ud83d\udc32\ud83d\udc32")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^\u00e9*$"})~", R"~("\u00e9\u00e9")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^\u00e9*$"})~", R"~("\u00e9\u00a9")~", ErrorValue::REGEX},
    {R"~({"pattern": "^[\\b]$"})~", R"~("\b")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^[[a]+$"})~", R"~("[a[")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^\\cC$"})~", R"~("\u0003")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^\\t$"})~", R"~("\\t")~", ErrorValue::REGEX},
    // The engine matches lookbehinds of fixed width only.
    {R"~({"pattern": "(?<=a)b"})~", R"~("ab")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "(?<=a+)b"})~", R"~("ab")~", ErrorValue::REGEX},
    // Where Boost's own reading differs on plain ASCII: "\v" is one
    // character, "." leaves out only line feeds and carriage returns, word
    // boundaries hold at the ends of the text too.
    {R"~({"pattern": "^\\v$"})~", R"~("\u000b")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^\\v$"})~", R"~("\r")~", ErrorValue::REGEX},
    {R"~({"pattern": "^[\\v]$"})~", R"~("\n")~", ErrorValue::REGEX},
    {R"~({"pattern": "^.$"})~", R"~("\f")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^.$"})~", R"~("\u000b")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^.$"})~", R"~("\r")~", ErrorValue::REGEX},
    {R"~({"pattern": "^\\B"})~", R"~("-")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^\\B"})~", R"~("a")~", ErrorValue::REGEX},
    {R"~({"pattern": "\\B$"})~", R"~("a-")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^\\b"})~", R"~("-")~", ErrorValue::REGEX},
    {R"~({"pattern": "a\\b"})~", R"~("a-")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "a\\Bb"})~", R"~("ab")~", ErrorValue::SUCCESS},
    // A back reference to a group that has not ended matches the empty text.
    {R"~({"pattern": "^\\1(a)$"})~", R"~("a")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^(a\\1)$"})~", R"~("a")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^\\k<n>(?<n>a)$"})~", R"~("a")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^(a)\\1$"})~", R"~("aa")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^(a)\\1$"})~", R"~("a")~", ErrorValue::REGEX},
    {R"~({"pattern": "^(?:(a)|b)\\1$"})~", R"~("b")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^(?:(a)|b)\\1$"})~", R"~("aa")~", ErrorValue::SUCCESS},
    {R"~({"pattern": "^(?:(a)|b)\\1$"})~", R"~("a")~", ErrorValue::REGEX},
    {R"~({"pattern": "(a)\\2"})~", R"~("aa")~", ErrorValue::REGEX},
    {R"~({"pattern": "(a)\\k<m>"})~", R"~("aa")~", ErrorValue::REGEX},
    {R"~({"pattern": "(?<a>x)(?<a>y)"})~", R"~("xy")~", ErrorValue::REGEX},
    // Valid expressions that cannot be matched are still valid for "regex".
    {regex, R"~("^\\p{L}\\P{Lu}[\\p{N}]$")~", ErrorValue::SUCCESS},
    {regex, R"~("(?<=(a)\\1)b")~", ErrorValue::SUCCESS},
    {regex, R"~("\\1(a)")~", ErrorValue::SUCCESS},
};

TEST(SchemaFormats, EcmaScriptExpressions)
{
    for (const Row& row : regex_rows)
        run(row);
}

// What Boost cannot match as ECMAScript does is refused when the schema is
// read, naming the keyword, rather than matching something else.
TEST(SchemaFormats, InexpressibleExpressionsAreRefusedWhenRead)
{
    for (const char* schema : {R"~({"pattern": "^\\p{L}$"})~", R"~({"pattern": "[\\P{Lu}]"})~",
                               R"~({"pattern": "(?<=(a)\\1)b"})~", R"~({"pattern": "(?<!\\k<n>(?<n>a))b"})~",
                               R"~({"pattern": "(a)(?<=\\1a)b"})~", R"~({"patternProperties": {"\\p{L}": {}}})~"}) {
        const schema_test::Failure failure = schema_test::parse_failure(schema, unique_source("regex"));
        EXPECT_EQ(failure.error, ErrorValue::SYNTAX) << schema;
        EXPECT_NE(failure.message.find("cannot be matched"), std::string::npos) << failure.message;
    }
}

// Every cut of an expression ends where the reading of an escape, a group
// or a class stopped halfway: each is taken or refused, never read past.
TEST(SchemaFormats, EcmaScriptExpressionsCutAnywhere)
{
    const auto node = schema_test::parse(regex, unique_source("regex"));
    const std::string whole = R"~(^(?<n>a)\k<n>(?<=b)(?:[^\d\u0041-\u{5A}\b-]|\cA\x41\u00e9\ud83d\udc32){2,3}?\0$)~";
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        const std::string cut = whole.substr(0, length);
        SCOPED_TRACE(cut);
        std::string text;
        json_encode(Value(cut), text, JsonFormat::Compact);
        Value value = decode(text);
        const ErrorValue error = node->validate(value, ValidationMode::None).value();
        EXPECT_EQ(error, length == whole.size() ? ErrorValue::SUCCESS : error);
        EXPECT_TRUE(error == ErrorValue::SUCCESS || error == ErrorValue::REGEX);
    }
}

// Long client texts made of the pieces a format repeats: each gives its
// answer without a runaway match.
TEST(SchemaFormats, LongTextsOfRepeatedPieces)
{
    const auto repeat = [](const std::string& piece, std::size_t count) {
        std::string text;
        for (std::size_t k = 0; k < count; ++k)
            text += piece;
        return text;
    };
    const struct {
        const char* schema;
        std::string text;
        ErrorValue error;
    } cases[] = {
        {email, "a@" + repeat("a.", 50000) + "b-", ErrorValue::REGEX},
        // A domain beyond the 253 characters of a host name.
        {email, "a@" + repeat("a.", 50000) + "de", ErrorValue::REGEX},
        {email, repeat("a.", 50000) + "@b.de", ErrorValue::REGEX},
        {uri, "http://" + repeat("a.", 50000) + "/" + repeat("b/", 50000), ErrorValue::SUCCESS},
        {uri, "a:" + repeat("%20", 33000), ErrorValue::SUCCESS},
        {uri, "a:" + repeat("%20", 33000) + "%", ErrorValue::REGEX},
        {uri, "http://" + repeat("a:", 50000) + "x", ErrorValue::REGEX},
        {uri, "http://" + repeat("a", 100000) + " ", ErrorValue::REGEX},
        {uri, "a" + repeat("b", 100000), ErrorValue::REGEX},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.schema) + " with " + entry.text.substr(0, 20));
        const std::string source = unique_source("long");
        const auto node = schema_test::parse(entry.schema, source);
        Value value(entry.text);
        EXPECT_EQ(node->validate(value, ValidationMode::None).value(), entry.error);
        JsonSchema::clear_definitions(source.c_str());
    }
}

}  // namespace
