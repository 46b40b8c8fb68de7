// Validation and correction: one table of schema, value, mode, expected
// result and the value afterwards, plus the cases that need more than a row
// (the registry left alone, references that come back, small stacks).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/json_helper.h"
#include "json/schema_storage.h"
#include "json/schema_validator.h"
#include "schema_test_util.h"

using namespace VexoSrv;
using schema_test::on_small_stack;
using schema_test::decode;
using schema_test::unique_source;
using namespace schema_test::modes;

namespace {

// One case of the table. The last three fields have defaults, so a plain case lists four entries.
// Initialisation is positional, so a row that needs `root` but expects an unchanged value must
// write nullptr for `after` first.
struct Row {
    const char* schema;
    const char* value;
    // The same schema and value can stand in several rows that differ only here: 3 against a
    // minimum of 5 is RANGE_MISMATCH under check_only and becomes 5 under correct.
    ValidationMode mode;
    // Only the code is compared, for the plain and the whole-document rows alike. The wording of
    // messages has a test of its own further down.
    ErrorValue error;
    // It is compared in failing rows too, so null there also asserts that a refused correction
    // leaves no half-corrected value: 3.0 with a minimum of 5 and "exclusiveMinimum" true stays
    // 3.0. It can be set under check_only as well, because an integer schema turns 1.0 into 1 in
    // that mode too.
    const char* after = nullptr;  // the value afterwards; null: unchanged
    // Needed by "$data" limits, which are looked up in the document and not in the value. `value`
    // is decoded separately from it, so a correction shows in `value` while this copy stays as
    // written.
    const char* root = nullptr;   // the whole document, `value` standing at `path` in it
    // Read only when `root` is set. Members are joined by "::" and elements are given as [n]. The
    // index matters: for "rows[1]::high" the limit is the "low" of the same element, 7.0, so 6.0
    // fails, though it would pass against the 1.0 of element 0.
    const char* path = "";
};

// Some expectations rest on arithmetic. In doubles 0.3 / 0.1 falls short of 3 by 2^-51 and is
// accepted, while 0.7 / 0.1 falls short of 7 by 2^-50 and is refused, also when correcting.
// Clamping an integer to a fractional limit rounds inwards: minimum 4.5 gives 5, maximum 4.5 gives
// 4. A clamped value must still meet the other limit: 13.0 with maximum 10 and exclusiveMaximum 12
// becomes 10.0, but with exclusiveMaximum 10 the clamped 10 is itself excluded, so the row expects
// an error.
const Row rows[] = {
    // A document root reached again through "#" is counted.
    {R"({"$ref": "#"})", "1", check_only, ErrorValue::RECURSION},
    {R"({"$ref": "#/definitions/missing"})", "1", check_only, ErrorValue::INVALID_PATH},
    // Integers are integral in every mode, and become integers.
    {R"({"type": "integer"})", "1.1", check_only, ErrorValue::TYPE_MISMATCH},
    {R"({"type": "integer"})", "1.1", correct, ErrorValue::TYPE_MISMATCH},
    {R"({"type": "integer"})", "1.1", trial, ErrorValue::TYPE_MISMATCH},
    {R"({"type": "integer"})", "1.0", check_only, ErrorValue::SUCCESS, "1"},
    {R"({"type": "integer"})", "2.0", correct, ErrorValue::SUCCESS, "2"},
    {R"({"type": "integer"})", "3000000000.0", correct, ErrorValue::TYPE_MISMATCH},
    // An integer is a number as it stands, in every mode.
    {R"({"type": "number"})", "3", check_only, ErrorValue::SUCCESS},
    {R"({"type": "number"})", "3", correct, ErrorValue::SUCCESS},
    // Limits: checked, and clamped keeping the value's type when correcting.
    {R"({"minimum": 5})", "3", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"minimum": 5})", "3", correct, ErrorValue::SUCCESS, "5"},
    {R"({"minimum": 5})", "3.0", correct, ErrorValue::SUCCESS, "5.0"},
    {R"({"type": "integer", "minimum": 5})", "3", correct, ErrorValue::SUCCESS, "5"},
    {R"({"type": "integer", "minimum": 4.5})", "3", correct, ErrorValue::SUCCESS, "5"},
    {R"({"type": "integer", "maximum": 4.5})", "7", correct, ErrorValue::SUCCESS, "4"},
    {R"({"type": "integer", "minimum": 4.5, "exclusiveMinimum": true})", "3", correct, ErrorValue::SUCCESS, "5"},
    {R"({"type": "integer", "minimum": 5, "exclusiveMinimum": true})", "3", correct, ErrorValue::RANGE_MISMATCH},
    {R"({"type": "integer", "maximum": 1e10})", "7", correct, ErrorValue::SUCCESS},
    {R"({"type": "integer", "minimum": 1e10})", "7", correct, ErrorValue::RANGE_MISMATCH},
    // Integer limits beyond 2^53 are compared, and clamped to, as written.
    {R"({"minimum": 9007199254740993})", "9007199254740992", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"minimum": 9007199254740993})", "9007199254740992", correct, ErrorValue::SUCCESS, "9007199254740993"},
    {R"({"maximum": 9223372036854775806})", "9223372036854775807", correct, ErrorValue::SUCCESS,
     "9223372036854775806"},
    {R"({"exclusiveMaximum": 9007199254740993})", "9007199254740992", check_only, ErrorValue::SUCCESS},
    {R"({"exclusiveMaximum": 9007199254740993})", "9007199254740993", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"minimum": 9007199254740992.0})", "9007199254740993", check_only, ErrorValue::SUCCESS},
    {R"({"minimum": 5, "exclusiveMinimum": true})", "5.0", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"minimum": 5, "exclusiveMinimum": true})", "3.0", correct, ErrorValue::RANGE_MISMATCH},
    {R"({"minimum": 5, "exclusiveMinimum": false})", "5.0", check_only, ErrorValue::SUCCESS},
    {R"({"exclusiveMinimum": 5})", "5.0", correct, ErrorValue::RANGE_MISMATCH},
    {R"({"exclusiveMinimum": 5})", "5.5", check_only, ErrorValue::SUCCESS},
    {R"({"maximum": 10, "exclusiveMaximum": 12})", "11.0", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"maximum": 10, "exclusiveMaximum": 12})", "13.0", correct, ErrorValue::SUCCESS, "10.0"},
    {R"({"maximum": 10, "exclusiveMaximum": 10})", "13.0", correct, ErrorValue::RANGE_MISMATCH},
    // multipleOf within 2^-51 of a whole quotient.
    {R"({"multipleOf": 0.1})", "0.3", check_only, ErrorValue::SUCCESS},
    {R"({"multipleOf": 0.1})", "1.0", check_only, ErrorValue::SUCCESS},
    {R"({"multipleOf": 0.1})", "0.7", correct, ErrorValue::RANGE_MISMATCH},
    {R"({"multipleOf": 2})", "-3.0", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"multipleOf": 2})", "-4.0", check_only, ErrorValue::SUCCESS},
    {R"({"multipleOf": 0})", "0.0", check_only, ErrorValue::RANGE_MISMATCH},
    // A quotient past the double range is decided exactly; one near zero is
    // no whole number however small.
    {R"({"multipleOf": 0.5})", "1e308", check_only, ErrorValue::SUCCESS},
    {R"({"multipleOf": 0.3})", "1e308", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"multipleOf": 1e-300})", "1.5e300", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"multipleOf": 0.1})", "5e-324", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"multipleOf": 0.1})", "1e-17", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"multipleOf": 0.1})", "0.0", check_only, ErrorValue::SUCCESS},
    // "$data" limits read from the document; one that designates nothing is skipped.
    {R"({"minimum": {"$data": "#/properties/low"}})", "2.0", check_only, ErrorValue::RANGE_MISMATCH, nullptr,
     R"({"low": 3.0, "high": 2.0})", "high"},
    {R"({"minimum": {"$data": "#/properties/low"}})", "2.0", correct, ErrorValue::SUCCESS, "3.0",
     R"({"low": 3.0, "high": 2.0})", "high"},
    {R"({"minimum": {"$data": "#/properties/rows/items/properties/low"}})", "6.0", check_only,
     ErrorValue::RANGE_MISMATCH, nullptr, R"({"rows": [{"low": 1.0, "high": 5.0}, {"low": 7.0, "high": 6.0}]})",
     "rows[1]::high"},
    {R"({"minimum": {"$data": "#/properties/rows/items/properties/low"}})", "5.0", check_only, ErrorValue::SUCCESS,
     nullptr, R"({"rows": [{"low": 1.0, "high": 5.0}, {"low": 7.0, "high": 6.0}]})", "rows[0]::high"},
    {R"({"minimum": {"$data": "#/properties/limits/properties/low"}})", "-5.0", check_only, ErrorValue::SUCCESS,
     nullptr, R"({"high": -5.0})", "high"},
    {R"({"multipleOf": {"$data": "#/properties/limits/properties/step"}})", "0.5", check_only,
     ErrorValue::SUCCESS, nullptr, R"({"high": 0.5})", "high"},
    {R"({"maximum": {"$data": "properties/low"}})", "5.0", check_only, ErrorValue::SUCCESS, nullptr,
     R"({"low": 3.0, "high": 5.0})", "high"},
    // "if" and "not" are tried without corrections.
    {R"({"if": {"minimum": 5}, "then": {"const": "never"}, "else": {"maximum": 100}})", "3.0", correct,
     ErrorValue::SUCCESS},
    {R"({"if": {"minimum": 5}, "then": {"maximum": 6}})", "9.0", correct, ErrorValue::SUCCESS, "6.0"},
    {R"({"if": {"type": "string"}, "else": {"minimum": 5}})", "3.0", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"not": {"minimum": 5}})", "3.0", correct, ErrorValue::SUCCESS},
    {R"({"not": {"minimum": 5}})", "7.0", correct, ErrorValue::EXCLUDED},
    {R"({"not": {"type": "string"}})", R"("x")", check_only, ErrorValue::EXCLUDED},
    {R"({"not": {"type": "string"}})", "1", check_only, ErrorValue::SUCCESS},
    // Combinators: the corrected copy of the matching member replaces the value.
    {R"({"oneOf": [{"type": "integer", "minimum": 5}, {"type": "string"}]})", "3", correct, ErrorValue::SUCCESS,
     "5"},
    {R"({"anyOf": [{"type": "string"}, {"type": "number", "maximum": 2}]})", "3", correct, ErrorValue::SUCCESS,
     "2"},
    {R"({"oneOf": [{"minimum": 1}, {"maximum": 5}]})", "3.0", check_only, ErrorValue::MULTIPLE_MATCHES},
    {R"({"oneOf": [{"type": "string"}, {"type": "boolean"}]})", "3", check_only, ErrorValue::NO_MATCHES},
    {R"({"anyOf": [{"type": "string"}, {"type": "boolean"}]})", "3", check_only, ErrorValue::NO_MATCHES},
    {R"({"allOf": [{"minimum": 1}, {"maximum": 5}]})", "9.0", correct, ErrorValue::SUCCESS, "5.0"},
    // Literal members accept everything or nothing, whatever the value's type.
    {R"({"oneOf": [true, false, false]})", R"("foo")", check_only, ErrorValue::SUCCESS},
    {R"({"oneOf": [false, true]})", "[1]", correct, ErrorValue::SUCCESS},
    {R"({"oneOf": [true, true]})", R"("foo")", check_only, ErrorValue::MULTIPLE_MATCHES},
    {R"({"oneOf": [false, {"type": "string"}]})", "5", check_only, ErrorValue::NO_MATCHES},
    {R"({"oneOf": [true, {"type": "string"}]})", "5", check_only, ErrorValue::SUCCESS},
    {R"({"anyOf": [false, true]})", R"("foo")", check_only, ErrorValue::SUCCESS},
    {R"({"anyOf": [false, false]})", R"("foo")", check_only, ErrorValue::NO_MATCHES},
    {R"({"allOf": [true, {"type": "integer"}]})", "2.0", correct, ErrorValue::SUCCESS, "2"},
    {R"({"allOf": [true, false]})", R"("foo")", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"not": true})", R"("foo")", check_only, ErrorValue::EXCLUDED},
    {R"({"not": false})", R"("foo")", check_only, ErrorValue::SUCCESS},
    // All three combinators side by side must each hold.
    {R"({"allOf": [{"multipleOf": 2}], "anyOf": [{"multipleOf": 3}], "oneOf": [{"multipleOf": 5}]})", "10.0",
     check_only, ErrorValue::NO_MATCHES},
    {R"({"allOf": [{"multipleOf": 2}], "anyOf": [{"multipleOf": 3}], "oneOf": [{"multipleOf": 5}]})", "30.0",
     check_only, ErrorValue::SUCCESS},
    // Functions.
    {R"({"function": true})", "5", check_only, ErrorValue::SUCCESS},
    {R"({"function": true})", "5", ValidationMode::RejectVoid, ErrorValue::TYPE_MISMATCH},
    {R"({"function": true})", "null", ValidationMode::RejectVoid, ErrorValue::SUCCESS},
    {R"({"function": true, "writeValue": {"type": "integer"}})", R"("x")", check_only, ErrorValue::TYPE_MISMATCH},
    {R"({"function": true, "writeValue": {"type": "integer"}})", "5", ValidationMode::RejectVoid,
     ErrorValue::SUCCESS},
    {R"({"function": true, "type": "string"})", "5", check_only, ErrorValue::SUCCESS},
    {R"({"function": true, "type": "string"})", "5", ValidationMode::IgnoreFunction, ErrorValue::TYPE_MISMATCH},
    {R"({"allOf": [{"function": true}]})", "5", check_only, ErrorValue::TYPE_MISMATCH},
    {R"({"allOf": [{"function": true, "writeValue": {"type": "string"}}]})", R"("x")", check_only,
     ErrorValue::SUCCESS},
    // "enum": a null value matches only a null entry.
    {R"({"enum": [1, "a"]})", "null", check_only, ErrorValue::ENUM_VALUE_MISMATCH},
    {R"({"enum": [0, ""]})", "null", check_only, ErrorValue::ENUM_VALUE_MISMATCH},
    {R"({"enum": [null, 1]})", "null", check_only, ErrorValue::SUCCESS},
    {R"({"enum": [1, "a"]})", R"("a")", check_only, ErrorValue::SUCCESS},
    {R"({"enum": [1, "a"]})", R"("b")", check_only, ErrorValue::ENUM_VALUE_MISMATCH},
    // The small families.
    {"true", "null", check_only, ErrorValue::SUCCESS},
    {"false", "null", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"const": 5})", "6", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"const": 5})", "5", check_only, ErrorValue::SUCCESS},
    {R"({"const": null})", "0", check_only, ErrorValue::RANGE_MISMATCH},
    // Objects are equal whatever the order of their members, at any depth.
    {R"({"const": {"a": 1, "b": [{"c": 2, "d": 3}]}})", R"({"b": [{"d": 3, "c": 2}], "a": 1})", check_only,
     ErrorValue::SUCCESS},
    {R"({"const": {"a": 1, "b": 2}})", R"({"b": 2, "a": 1, "c": 3})", check_only, ErrorValue::RANGE_MISMATCH},
    {R"({"enum": [0, {"a": 1, "b": {"c": 1, "d": 2}}]})", R"({"b": {"d": 2, "c": 1}, "a": 1})", check_only,
     ErrorValue::SUCCESS},
    {R"({"enum": [{"a": 1, "b": 2}]})", R"({"b": 2, "a": 2})", check_only, ErrorValue::ENUM_VALUE_MISMATCH},
    {R"({"contentMediaType": "application/json"})", R"("[1, 2]")", check_only, ErrorValue::SUCCESS},
    {R"({"contentMediaType": "application/json"})", R"("")", check_only, ErrorValue::SUCCESS},
    {R"({"contentMediaType": "application/json"})", R"("{")", check_only, ErrorValue::SYNTAX},
    // The content keywords describe texts; values of other types pass them.
    {R"({"contentMediaType": "application/json"})", "5", check_only, ErrorValue::SUCCESS},
    {R"({"contentEncoding": "base64"})", "[1]", check_only, ErrorValue::SUCCESS},
    {R"({"contentMediaType": "application/json", "contentEncoding": "base64"})", R"({"a": 1})", correct,
     ErrorValue::SUCCESS},
    {R"({"type": "string", "contentEncoding": "base64"})", "5", check_only, ErrorValue::TYPE_MISMATCH},
    {R"({"contentMediaType": "application/json", "contentEncoding": "base64"})", R"("eyJhIjogMX0=")", check_only,
     ErrorValue::SUCCESS},
    {R"({"contentMediaType": "application/json", "contentEncoding": "base64"})", R"("eyJhIjo=")", check_only,
     ErrorValue::SYNTAX},
    {R"({"contentEncoding": "base64"})", R"("a*b=")", check_only, ErrorValue::TYPE_MISMATCH},
};

}  // namespace

// Runs each row through parsing, validation and two comparisons, the error code and the value left
// behind. The checks are EXPECT and not ASSERT, so one bad row does not hide the results of those
// after it.
TEST(SchemaValidate, TableOfSchemasValuesAndModes)
{
    for (const Row& row : rows) {
        // Definitions are registered by source, so a source for each row keeps a
        // "#/definitions/..." reference from finding what another row defined.
        const std::string source = unique_source("validate");
        // All rows fail at the same source lines, so the trace is what tells which schema and
        // value a failure belongs to.
        SCOPED_TRACE(std::string(row.schema) + " with " + row.value);
        const auto node = schema_test::parse(row.schema, source);
        Value value = decode(row.value);
        // validate_throws reports a failure only by throwing, so SUCCESS has to be the starting
        // value: it is what remains when the call returns normally.
        ErrorValue error = ErrorValue::SUCCESS;
        if (row.root) {
            const Value root = decode(row.root);
            try {
                // This overload takes the whole document and the place of the value in it, which
                // validate does not. Only general_exception is turned into a code. An exception of
                // another type leaves the loop and fails the test with the remaining rows not run.
                node->validate_throws(value, root, row.mode, row.path);
            } catch (const general_exception& e) {
                error = e.error;
            }
        } else {
            // Without a document the result form is used, which returns the code instead of
            // throwing it.
            error = node->validate(value, row.mode).value();
        }
        EXPECT_EQ(error, row.error);
        const Value expected = decode(row.after ? row.after : row.value);
        // The type number is printed beside the text because the text alone may not show a
        // difference in type, such as an integer 5 against a real 5.0.
        EXPECT_EQ(value, expected) << "type " << static_cast<int>(value.type()) << ", " << value.get_string();
        // Drops what this row registered, so the registry does not grow with the table.
        JsonSchema::clear_definitions(source.c_str());
    }
}

// Checks message texts by searching for a part of them, so what surrounds that part may change
// without breaking the test.
TEST(SchemaValidate, MessagesNameWhatFailed)
{
    // A default-constructed Value is null. A null value against an "enum" without a null entry has
    // its own wording, which names the absence of a value.
    Value null_value;
    const auto with_enum = schema_test::parse(R"({"enum": [1]})");
    EXPECT_NE(with_enum->validate(null_value, check_only).text().find("Expected an enum value but did not get any "
                                                                      "value. ("),
              std::string::npos);
    // 3.0 fails both members below, the first by its type and the second by its limit. Only the
    // second failure can produce the range text, so finding it shows which error was kept as the
    // detail.
    Value three(3.0);
    const auto one_of = schema_test::parse(R"({"oneOf": [{"type": "string"}, {"minimum": 5}]})");
    // The last member's error is the detail of NO_MATCHES.
    const ResultPair result = one_of->validate(three, check_only);
    EXPECT_EQ(result.value(), ErrorValue::NO_MATCHES);
    // The text gives the value first and then the limit, and 3.0 is printed without its fraction.
    EXPECT_NE(result.text().find("Invalid range: 3>5"), std::string::npos) << result.text();
}

namespace {

// A family that corrects by removing the member "extra" and otherwise refuses
// a value holding it: what the object family's correction does to
// unexpected properties.
class RemovesExtra : public JsonSchemaDefaults<RemovesExtra, SchemaType::Base> {
public:
    // Works directly on the `value` it is given. Inside a combinator that is the trial's copy, so
    // the removal reaches the caller only if the combinator hands the copy back.
    void validate(const JsonSchema&, const std::string& path, Value& value, JsonSchemaConstPtr, const Value&,
                  ValidationMode mode, SchemaRecursionCheck&) const override
    {
        // A value without the member passes in each mode, which is why a corrected value can be
        // validated again with success.
        if (!value.contains("extra"))
            return;
        // Without the Correct flag the value must stay as it is, so the member is an error here
        // and not something to remove.
        if (!has_flag(mode, ValidationMode::Correct))
            throw general_exception(path, ErrorValue::UNEXPECTED_FIELD, "extra");
        value.remove("extra");
    }
};

}  // namespace

// Shows that a matching member's correction replaces the original value and is not merged into it.
// A merge would copy members over but could not take "extra" away, so a correction that removes
// something is needed to tell the two apart.
TEST(SchemaValidate, CombinatorCorrectionsReplaceTheValueWhole)
{
    for (const char* combinator : {"oneOf", "anyOf"}) {
        SCOPED_TRACE(combinator);
        // The first member accepts strings only and so fails for the object below. That leaves the
        // second as the single match, which "oneOf" requires.
        const auto node =
            schema_test::parse(std::string("{\"") + combinator + "\": [{\"type\": \"string\"}, {}]}");
        // Swaps the family of the empty second member after parsing, since no keyword produces
        // RemovesExtra. It must happen before the first validate call.
        node->combinators.at(combinator)[1]->type_family = std::make_shared<RemovesExtra>();
        Value value = decode(R"({"kept": 1, "extra": 2})");
        EXPECT_TRUE(node->validate(value, correct).success());
        // The trial turns {"kept": 1, "extra": 2} into {"kept": 1}, and exactly that must arrive
        // here.
        EXPECT_EQ(value, decode(R"({"kept": 1})"));
        // A second pass without corrections: had "extra" survived, RemovesExtra would throw, the
        // string member would fail too, and no member would match.
        EXPECT_TRUE(node->validate(value, check_only).success());
    }
}

// A schema sent as a value is plain data. Validating it against the meta-schema must not put its
// "definitions" into the registry, where they could replace those of real schemas.
TEST(SchemaValidate, ValuesValidatedAsSchemasRegisterNoDefinitions)
{
    const std::string source = unique_source("meta");
    // Registers "limit" as an integer under this source. The value below carries a "limit" of type
    // string, so a mix-up of the two would change the result at the end.
    const auto shared = schema_test::parse(R"({"definitions": {"limit": {"type": "integer"}}})", source);
    // Uses the same source on purpose: definitions wrongly taken from a value would then land
    // beside the shared ones and be noticed.
    const auto meta = schema_test::parse(R"({"$ref": "http://json-schema.org/draft-07/schema#"})", source);
    // Read after both schemas are parsed, so that their own registrations are not counted as a
    // change caused by validation.
    const int32_t version = JsonSchema::definition_version();

    // One name that already exists and one that is new, to catch both replacing a definition and
    // adding one.
    Value client = decode(R"({"definitions": {"limit": {"type": "string"}, "extra": {}}})");
    EXPECT_TRUE(meta->validate(client, check_only).success());
    // In the meta-schema "type" is a name or a list of names, so 5 is refused. The failing path
    // must leave the registry alone just as the succeeding one does.
    Value broken = decode(R"({"type": 5})");
    EXPECT_FALSE(meta->validate(broken, check_only).success());

    EXPECT_EQ(JsonSchema::definition_version(), version);
    EXPECT_FALSE(JsonSchema::get_definition(source, "extra"));
    // Parsed after the validations, so the reference is resolved against the registry as they left
    // it. With the integer "limit" the text "x" is a mismatch, while with the value's string
    // "limit" it would pass.
    const auto user = schema_test::parse(R"({"$ref": "#/definitions/limit"})", source);
    Value text(std::string("x"));
    EXPECT_EQ(user->validate(text, check_only).value(), ErrorValue::TYPE_MISMATCH);
    JsonSchema::clear_definitions(source.c_str());
}

// Endless references must be stopped by the recursion check before they exhaust the stack. Running
// on a small one makes a limit that is too generous show up.
TEST(SchemaValidate, ReferencesThatComeBackEndOnASmallStack)
{
    const std::string source = unique_source("recursion");
    // The optionals start empty, and an empty one does not equal RECURSION, so a step that was not
    // reached fails its check instead of passing unnoticed.
    std::optional<ErrorValue> root_error;
    std::optional<ErrorValue> mutual_error;
    std::optional<ErrorValue> any_of_error;
    // Parsing and validation both run on the small stack. The lambda writes to locals by reference
    // and they are read straight after, so the helper must have finished the work when it returns.
    // The checks themselves stay outside.
    on_small_stack([&] {
        const auto root = schema_test::parse(R"({"$ref": "#"})", source);
        Value value(1);
        root_error = root->validate(value, correct).value();

        // A refers to B and B back to A, so neither is its own direct target and the repetition
        // shows only after two steps. The three schemas share a source but use different
        // definition names, so a later parse does not replace an earlier definition.
        const auto mutual = schema_test::parse(
            R"({"definitions": {"A": {"$ref": "#/definitions/B"}, "B": {"$ref": "#/definitions/A"}},
                "$ref": "#/definitions/A"})",
            source);
        mutual_error = mutual->validate(value, correct).value();

        // The value 1 is no string, so the second member cannot match. If the repetition in the
        // first counted as a mismatch, the result would be NO_MATCHES, and the expected RECURSION
        // tells the two apart.
        const auto any_of = schema_test::parse(
            R"({"definitions": {"C": {"anyOf": [{"$ref": "#/definitions/C"}, {"type": "string"}]}},
                "$ref": "#/definitions/C"})",
            source);
        any_of_error = any_of->validate(value, correct).value();
    });
    EXPECT_EQ(root_error, ErrorValue::RECURSION);
    EXPECT_EQ(mutual_error, ErrorValue::RECURSION);
    // The repetition inside an "anyOf" member is no mismatch: it ends the validation.
    EXPECT_EQ(any_of_error, ErrorValue::RECURSION);
    JsonSchema::clear_definitions(source.c_str());
}

// Records a precondition of validate: the node must be owned by a shared pointer, as the nodes
// returned by parse are. The exception leaves validate itself and does not come back as a result
// code.
TEST(SchemaValidate, SchemaNotHeldBySharedOwnerThrows)
{
    // On the stack and without a shared owner, so no shared pointer to it can be obtained.
    const JsonSchema loose;
    Value value(1);
    EXPECT_THROW(loose.validate(value, check_only), std::bad_weak_ptr);
}
