// The public JSON-Schema-Test-Suite, read in place: every schema parses,
// except the ones the parser refuses on purpose, and every test validates as
// the suite says, except the skipped tests and files (each listed below with
// the reason, a rule of this library or what it leaves out). The folders are
// iterated, so files added to the suite are included and run strictly unless
// listed.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "json/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;

namespace {

namespace fs = std::filesystem;

using schema_test::read_text;
using schema_test::suite_files;
using schema_test::suite_missing;
using schema_test::suite_root;
using schema_test::text_of;

// File and description together identify a group, since a description alone need not be unique
// across files. The error is compared with the one caught, and the reason appears only in the
// failure message.
struct Refused {
    const char* file;         // relative to the suite's root
    const char* description;  // of the group
    ErrorValue error;         // the error it fails with
    const char* reason;
};

const char* const property_escapes = "an expression with a property escape (\"\\p{Letter}\") is refused: the "
                                     "dialect works on bytes and has no Unicode properties";

// This table is checked in both directions: a listed group has to fail with exactly this error,
// and the number of listed groups met has to equal the number of rows. A row whose group was
// renamed therefore fails the parse test.
const Refused refused[] = {
    {"draft7/default.json", "invalid type for default", ErrorValue::TYPE_MISMATCH,
     "a \"default\" that does not convert to the node's type fails"},
    {"draft7/ref.json", "escaped pointer ref", ErrorValue::INVALID_PATH,
     "a definition name holding \"/\" fails"},
    {"draft7/optional/ecmascript-regex.json", "patterns always use unicode semantics with pattern",
     ErrorValue::SYNTAX, property_escapes},
    {"draft7/optional/ecmascript-regex.json", "pattern with non-ASCII digits", ErrorValue::SYNTAX, property_escapes},
    {"draft7/optional/ecmascript-regex.json", "patterns always use unicode semantics with patternProperties",
     ErrorValue::SYNTAX, property_escapes},
    {"draft7/optional/ecmascript-regex.json", "patternProperties with non-ASCII digits", ErrorValue::SYNTAX,
     property_escapes},
};

// Both strings have to match exactly. The result points into the static table, or is null for a
// group that has to parse. The parse test uses it to expect an error, the validation test to leave
// the group out.
const Refused* find_refused(const std::string& file, const std::string& description)
{
    for (const auto& entry : refused)
        if (file == entry.file && description == entry.description)
            return &entry;
    return nullptr;
}

// Files left out whole, each with the reason. A folder entry ends with "/".
const struct {
    const char* file;
    const char* reason;
} not_enabled[] = {
    {"draft7/refRemote.json", "remote references"},
};

// Formats the system does not define accept every text: the tests of these
// files that expect a text to be refused are skipped, the others run.
const char* const undefined_formats[] = {
    "draft7/optional/format/date.json",          "draft7/optional/format/time.json",
    "draft7/optional/format/idn-email.json",     "draft7/optional/format/idn-hostname.json",
    "draft7/optional/format/iri.json",           "draft7/optional/format/iri-reference.json",
    "draft7/optional/format/uri-reference.json", "draft7/optional/format/uri-template.json",
    "draft7/optional/format/relative-json-pointer.json",
};

// Tests of enabled files that do not validate as the suite says, each for a
// rule of this library or for what it leaves out.
const char* const by_id = "references by id are not resolved";
// For example, the integer 0 is accepted by an enum that holds only false, where the suite wants
// it refused.
const char* const enum_converts = "an enum entry matches a value that converts to it";
const char* const no_int64 = "an integer schema takes 32-bit integers; larger numbers are 64-bit or real";
const char* const ipv4_nul = "texts end at their first NUL byte";
const char* const byte_regex = "the regular-expression dialect works on bytes (Unicode classes, characters "
                               "outside the BMP)";
const char* const ecmascript_tests = "draft7/optional/ecmascript-regex.json";
const char* const ref_tests = "draft7/ref.json";
// All three names are needed to find a test, because short test names repeat: "match" stands in
// three different groups of the reference file. The reason is there for the reader and is not used
// by the lookup.
const struct {
    const char* file;
    const char* group;
    const char* test;
    const char* reason;
} skipped[] = {
    {ref_tests, "$ref prevents a sibling $id from changing the base uri",
     "$ref resolves to /definitions/base_foo, data validates", by_id},
    {ref_tests, "Recursive references between schemas", "valid tree", by_id},
    {ref_tests, "Location-independent identifier", "match", by_id},
    {ref_tests, "Reference an anchor with a non-relative URI", "match", by_id},
    {ref_tests, "Location-independent identifier with base URI change in subschema", "match", by_id},
    {ref_tests, "refs with relative uris and defs", "valid on both fields", by_id},
    {ref_tests, "relative refs with absolute uris and defs", "valid on both fields", by_id},
    {ref_tests, "$id must be resolved against nearest parent, not just immediate parent", "number is valid", by_id},
    {ref_tests, "simple URN base URI with $ref via the URN", "valid under the URN IDed schema", by_id},
    {ref_tests, "URN base URI with URN and JSON pointer ref", "a string is valid", by_id},
    {ref_tests, "URN base URI with URN and anchor ref", "a string is valid", by_id},
    {ref_tests, "ref to if", "an integer is valid", by_id},
    {ref_tests, "ref to then", "an integer is valid", by_id},
    {ref_tests, "ref to else", "an integer is valid", by_id},
    {ref_tests, "ref with absolute-path-reference", "a string is valid", by_id},
    {ecmascript_tests, "ECMA 262 \\D matches everything but ascii digits",
     "NKO DIGIT ZERO matches (unlike e.g. Python)", byte_regex},
    {ecmascript_tests, "ECMA 262 \\D matches everything but ascii digits",
     "NKO DIGIT ZERO (as \\u escape) matches", byte_regex},
    {ecmascript_tests, "ECMA 262 \\W matches everything but ascii letters",
     "latin-1 e-acute matches (unlike e.g. Python)", byte_regex},
    {ecmascript_tests, "ECMA 262 \\s matches whitespace", "latin-1 non-breaking-space matches", byte_regex},
    {ecmascript_tests, "ECMA 262 \\s matches whitespace", "zero-width whitespace matches", byte_regex},
    {ecmascript_tests, "ECMA 262 \\s matches whitespace", "paragraph separator matches (line terminator)", byte_regex},
    {ecmascript_tests, "ECMA 262 \\s matches whitespace", "EM SPACE matches (Space_Separator)", byte_regex},
    {ecmascript_tests, "ECMA 262 \\S matches everything but whitespace", "Non-whitespace matches", byte_regex},
    {"draft7/const.json", "float and integers are equal up to 64-bit representation limits", "float is valid",
     "values of different types are not equal"},
    {"draft7/enum.json", "enum with false does not match 0", "integer zero is invalid", enum_converts},
    {"draft7/enum.json", "enum with false does not match 0", "float zero is invalid", enum_converts},
    {"draft7/enum.json", "enum with true does not match 1", "integer one is invalid", enum_converts},
    {"draft7/enum.json", "enum with true does not match 1", "float one is invalid", enum_converts},
    {"draft7/enum.json", "enum with 0 does not match false", "false is invalid", enum_converts},
    {"draft7/enum.json", "enum with 1 does not match true", "true is invalid", enum_converts},
    {"draft7/enum.json", "enum with [0] does not match [false]", "[0.0] is valid",
     "values of different types are not equal"},
    {"draft7/enum.json", "enum with [1] does not match [true]", "[1.0] is valid",
     "values of different types are not equal"},
    {"draft7/optional/format/ipv4.json", "validation of IP addresses", "additional content after an embedded NUL byte", ipv4_nul},
    {"draft7/multipleOf.json", "small multiple of large integer", "any integer is a multiple of 1e-8", no_int64},
    {"draft7/optional/bignum.json", "integer", "a bignum is an integer", no_int64},
    {"draft7/optional/bignum.json", "integer", "a negative bignum is an integer", no_int64},
    {"draft7/optional/cross-draft.json", "refs to future drafts are processed as future drafts",
     "present bar is valid", "remote references"},
    {"draft7/optional/float-overflow.json", "all integers are multiples of 0.5, if overflow is handled",
     "valid if optional overflow handling is implemented", no_int64},
    {"draft7/optional/id.json", "id inside an enum is not a real identifier", "match $ref to id", by_id},
    {"draft7/optional/unknownKeyword.json", "$id inside an unknown keyword is not a real identifier",
     "type matches second anyOf, which has a real schema in it", by_id},
};

// Decides by the name in the form "folder/file" that suite_files() gives. Only the validation test
// asks; the parse test also covers the files listed as not enabled.
bool is_enabled(const std::string& file)
{
    for (const auto& entry : not_enabled) {
        const std::string listed = entry.file;
        // An entry without a final slash has to equal the whole name. One with a slash matches as
        // a prefix: "draft7/optional/" would cover "draft7/optional/bignum.json", as their first
        // 16 characters agree.
        if (file == listed || (listed.back() == '/' && file.compare(0, listed.size(), listed) == 0))
            return false;
    }
    return true;
}

// The entry of undefined_formats naming the file, or null.
const char* const* undefined_format_file(const std::string& file)
{
    // The loop variable has to be a reference: its address is returned, and the address of a copy
    // would be dangling once the loop ends.
    for (const auto& listed : undefined_formats)
        if (file == listed)
            return &listed;
    return nullptr;
}

// A linear search by exact text, so a test whose wording changes in the suite is no longer skipped
// and runs strictly.
bool is_skipped(const std::string& file, const std::string& group, const std::string& test)
{
    for (const auto& entry : skipped)
        if (file == entry.file && group == entry.group && test == entry.test)
            return true;
    return false;
}

}  // namespace

// Parses every group's schema by itself and compares the outcome with the refused table. No data
// is validated here.
TEST(SchemaTestSuite, EverySchemaParsesButTheRefusedOnes)
{
    // Without the suite's folder the test is reported as skipped rather than failed, with a
    // message that tells where the folder is expected.
    if (!fs::is_directory(suite_root()))
        GTEST_SKIP() << suite_missing();
    std::size_t groups = 0;
    std::size_t refused_met = 0;
    for (const auto& [name, file] : suite_files()) {
        std::string text = read_text(file);
        JsonDocument document;
        ASSERT_TRUE(parse_json(document, text) && document.IsArray()) << name;
        for (rapidjson::SizeType i = 0; i < document.Size(); ++i) {
            auto& group = document[i];
            const std::string description = group["description"].GetString();
            // The group's index makes the source unique, as in "suite/draft7/ref.json/0", so
            // equally named definitions of two groups cannot be mixed up.
            const std::string source = "suite/" + name + "/" + std::to_string(i);
            const Refused* expected_failure = find_refused(name, description);
            // The node is created first and filled by init(), so that the exception can be caught
            // here and its error code compared.
            auto node = JsonSchema::new_instance().first;
            std::string error;
            // SUCCESS stays in place when nothing is thrown, so a refused group that starts to
            // parse fails the comparison below.
            ErrorValue code = ErrorValue::SUCCESS;
            try {
                node->init(source, "", group["schema"], SerializationFlags::None);
            } catch (const general_exception& e) {
                error = e.what();
                code = e.error;
            }
            // This stands after the try block so that it runs for refused schemas too, and
            // definitions registered before the error do not stay behind.
            JsonSchema::clear_definitions(source.c_str());
            ++groups;
            if (expected_failure) {
                ++refused_met;
                EXPECT_EQ(code, expected_failure->error)
                    << name << ": " << description << ": expected to fail as " << expected_failure->reason
                    << "; got '" << error << "'";
            } else {
                // Comparing the message instead of a flag makes the output show why the schema
                // failed.
                EXPECT_EQ(error, "") << name << ": " << description;
            }
        }
    }
    // Guards against folders that exist but hold no groups, where the loops would pass without
    // having checked anything.
    EXPECT_GT(groups, 0u);
    // A listed group that no longer exists would hide nothing; keep the list current.
    EXPECT_EQ(refused_met, std::size(refused));
}

// Parses each group again, then validates its tests one by one. A test takes one of three ways:
// skipped by the table, skipped for an undefined format, or run and compared with the suite's
// verdict.
TEST(SchemaTestSuite, EnabledFilesValidateAsTheSuiteSays)
{
    if (!fs::is_directory(suite_root()))
        GTEST_SKIP() << suite_missing();
    std::size_t tests = 0;
    std::size_t skipped_met = 0;
    // A set, because one format file usually has many tests that are left out, and each file is to
    // count once.
    std::set<std::string> undefined_met;
    for (const auto& [name, file] : suite_files()) {
        if (!is_enabled(name))
            continue;
        std::string text = read_text(file);
        JsonDocument document;
        ASSERT_TRUE(parse_json(document, text) && document.IsArray()) << name;
        for (rapidjson::SizeType i = 0; i < document.Size(); ++i) {
            const auto& group = document[i];
            const std::string description = group["description"].GetString();
            // These groups have no schema to validate with; their failure is checked by the parse
            // test.
            if (find_refused(name, description))
                continue;
            // The prefix differs from the one in the parse test, so the two tests never share a
            // source.
            const std::string source = "suite-validate/" + name + "/" + std::to_string(i);
            // Unlike init(), from_string() returns the error beside the schema, so a failure can
            // be reported with its text without a catch.
            const auto parsed = JsonSchema::from_string(source, text_of(group["schema"]), SerializationFlags::None, "");
            ASSERT_TRUE(parsed.first) << name << ": " << description << ": " << parsed.second.text();
            for (const auto& test : group["tests"].GetArray()) {
                const std::string what = test["description"].GetString();
                // This comes before the format check, so a test named in the table counts toward
                // its row whichever file it is in.
                if (is_skipped(name, description, what)) {
                    ++skipped_met;
                    continue;
                }
                // Only tests that expect a refusal are left out. Those marked valid still run,
                // since a format that accepts every text has to accept these as well.
                if (const char* const* format_file = undefined_format_file(name);
                    format_file && !test["valid"].GetBool()) {
                    undefined_met.insert(*format_file);
                    continue;
                }
                // The data is written back to text and decoded again, because validate() takes the
                // library's own Value and not a part of the parsed document.
                std::string data_text = text_of(test["data"]);
                Value data;
                ASSERT_TRUE(json_decode(data_text, data, "").success()) << name << ": " << what;
                // With mode None the data is only checked. The comparison below works both ways:
                // accepting invalid data fails just as refusing valid data does.
                const ResultPair result = parsed.first->validate(data, ValidationMode::None);
                EXPECT_EQ(result.success(), test["valid"].GetBool())
                    << name << " | " << description << " | " << what << " | " << result.text();
                ++tests;
            }
            JsonSchema::clear_definitions(source.c_str());
        }
    }
    // The same guard as in the parse test: a run in which everything was skipped must not pass.
    EXPECT_GT(tests, 0u);
    // A listed test that no longer exists would hide nothing; keep the list current.
    EXPECT_EQ(skipped_met, std::size(skipped));
    // A listed format file that is gone, or that no longer has a test expecting a refusal, leaves
    // the set smaller than the table and fails here.
    EXPECT_EQ(undefined_met.size(), std::size(undefined_formats));
}
