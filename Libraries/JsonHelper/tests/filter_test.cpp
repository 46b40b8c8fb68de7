// Filters in their value form and their text form: parsing, precedence,
// errors, and writing back to either form.

#include <gtest/gtest.h>

#include <string>

#include "helper/exceptions.h"
#include "json/filter.h"
#include "json/filter_converter.h"

namespace {

using VexoSrv::Filter;
using VexoSrv::FilterConverter;
using VexoSrv::Value;
using VexoSrv::ValueType;
using C = Filter::Comparator;

// Order matters in this form: operands and logic operators alternate, so [a, AND, b] is a filter
// while [a, b] is refused.
Value vector_of(std::initializer_list<Value> elements)
{
    Value vector(ValueType::Vector);
    for (const Value& element : elements)
        vector.push_back(element);
    return vector;
}

// The comparisons a, b, c, d: path == its position.
Value a() { return Filter::create_comparison("a", C::Equals, Value(1)); }
// Being functions, these return a fresh Value on each call, so a test may alter its own copy, as
// ShapesAndErrors does with a().
Value b() { return Filter::create_comparison("b", C::Equals, Value(2)); }
Value c() { return Filter::create_comparison("c", C::Equals, Value(3)); }
Value d() { return Filter::create_comparison("d", C::Equals, Value(4)); }
const Value AND = Filter::create_and();
const Value OR = Filter::create_or();

// The text of the PAGING error that `parse` throws, or "" when it succeeds.
template <typename Parse>
std::string error_of(Parse parse)
{
    // An empty result stands for success, so a PAGING error must carry some text to be noticed.
    // Exceptions of other types pass through and fail the test.
    try {
        parse();
    } catch (const VexoSrv::TavikSrvException& e) {
        EXPECT_EQ(e.get(), VexoSrv::ErrorValue::PAGING);
        return e.what();
    }
    return "";
}

std::string value_form_error(const Value& filter)
{
    return error_of([&] { Filter::parse(filter); });
}

// Uses the one-argument from_string, the entry that callers with a plain text use.
// NeverReadsPastTheEnd calls the converter directly instead.
std::string text_form_error(const std::string& text)
{
    return error_of([&] { Filter::from_string(text); });
}

// Builds from the inside out: nested(2, x) gives [[x]], and nested(0, x) gives x itself.
Value nested(std::size_t levels, const Value& inner)
{
    Value value = inner;
    for (std::size_t i = 0; i < levels; ++i) {
        Value outer(ValueType::Vector);
        // The chain built so far is handed over by move, and value is assigned again on the next
        // line before it is read.
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

}  // namespace

TEST(FilterValueForm, ShapesAndErrors)
{
    // Null, an empty vector and a vector around an empty vector all mean a filter without
    // comparisons. Its logic reads AND, and all three are written back as the plain empty vector.
    for (const Value& empty : {Value(), Value(ValueType::Vector), vector_of({Value(ValueType::Vector)})}) {
        const Filter filter = Filter::parse(empty);
        EXPECT_EQ(filter.get_logic(), "AND");
        EXPECT_EQ(filter.to_value(), Value(ValueType::Vector));
    }

    // Starts from a well-formed comparison and replaces one member, so the vector in the value's
    // place is the sole reason for the refusal.
    Value vector_valued = a();
    vector_valued.insert_or_update("value", vector_of({Value(1)}));
    // Built by hand so that the "path" key is absent altogether, not merely empty.
    Value pathless(ValueType::Map);
    pathless.insert("comparator", Value("<"));
    pathless.insert("value", Value(2));
    Value unknown_comparator = a();
    unknown_comparator.insert_or_update("comparator", Value("=<"));
    struct Case {
        const char* name;
        Value filter;
        std::string error;
    };
    // The depth limit is tested on both sides: 512 vectors around a comparison still parse and 513
    // do not. The row with 600 levels places the nesting behind an AND, so the limit has to hold
    // for operands further inside as well.
    const Case cases[] = {
        {"comparison and logic", vector_of({a(), AND}), "Invalid filter! Got comparison, expected logic."},
        {"two comparisons", vector_of({a(), b()}), "Invalid filter! Expected logic operator."},
        {"logic in an operand's place", vector_of({a(), AND, OR}), "Invalid filter! Expected comparison or vector."},
        {"lower-case logic", vector_of({a(), Filter::create_comparison("x", C::Equals, Value()), b()}),
         "Invalid filter! Expected logic operator."},
        {"vector as a comparison value", vector_of({vector_valued}),
         "Invalid filter! Expected comparison or vector."},
        {"unknown comparator is no comparison", vector_of({unknown_comparator}),
         "Invalid filter! Expected comparison or vector."},
        {"number", Value(5), "Invalid filter! Expected string or vector."},
        {"a comparison without path", vector_of({pathless}), ""},
        {"as deep as JSON nests", nested(512, a()), ""},
        {"deeper than JSON nests", nested(513, a()), "Invalid filter! Maximum recursion level reached."},
        {"deeper inside an expression", vector_of({a(), AND, nested(600, b())}),
         "Invalid filter! Maximum recursion level reached."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_form_error(c.filter), c.error) << c.name;

    // The missing path is written as nothing, and the comparator's own text brings a blank on
    // either side, hence the leading blank.
    EXPECT_EQ(Filter::parse(vector_of({pathless})).to_string(), " < 2");

    // The target starts with a known filter so that a failed parse can be seen to leave it
    // untouched: it still reads "a == 1" afterwards. The successful call then replaces its content
    // instead of adding to it.
    Filter target = Filter::parse(vector_of({a()}));
    EXPECT_EQ(Filter::try_parse(Value(5), target),
              VexoSrv::ResultPair(VexoSrv::ErrorValue::PAGING, "Unable to parse the given filter: PAGING"));
    EXPECT_EQ(target.to_string(), "a == 1");
    EXPECT_TRUE(Filter::try_parse(vector_of({b()}), target).success());
    EXPECT_EQ(target.to_string(), "b == 2");
}

// A value-form list may mix AND and OR without nesting. Neighbours joined by AND are gathered into
// a subfilter, and subfilters are written ahead of single comparisons: [a, OR, b, AND, c] becomes
// "(b == 2 && c == 3) || a == 1".
TEST(FilterValueForm, AndBindsTighterThanOr)
{
    struct Case {
        Value filter;
        const char* text;
    };
    const Case cases[] = {
        {vector_of({a(), AND, b(), OR, c()}), "(a == 1 && b == 2) || c == 3"},
        {vector_of({a(), OR, b(), AND, c()}), "(b == 2 && c == 3) || a == 1"},
        {vector_of({a(), OR, b(), AND, c(), OR, d()}), "(b == 2 && c == 3) || a == 1 || d == 4"},
        {vector_of({a(), AND, b(), OR, c(), AND, d()}), "(a == 1 && b == 2) || (c == 3 && d == 4)"},
        {vector_of({a(), AND, vector_of({b(), OR, c()})}), "(b == 2 || c == 3) && a == 1"},
        {vector_of({a(), OR, b(), OR, c()}), "a == 1 || b == 2 || c == 3"},
    };
    // In the loop, c names the row and hides the helper c(), so the comparison helper cannot be
    // called there.
    for (const Case& c : cases) {
        const Filter from_value = Filter::parse(c.filter);
        EXPECT_EQ(from_value.to_string(), c.text);
        // The text form of the same filter reads to the same tree.
        EXPECT_EQ(Filter::from_string(c.text).to_value(), from_value.to_value()) << c.text;
        // A String value is accepted by parse too and is read as the text form.
        EXPECT_EQ(Filter::parse(Value(c.text)).to_value(), from_value.to_value()) << c.text;
    }
    // The subfilter is written first, then the remaining comparison.
    EXPECT_EQ(Filter::parse(cases[0].filter).to_value(), vector_of({vector_of({a(), AND, b()}), OR, [] {
                                                              // The last comparison is spelled out here, which
                                                              // pins its member names and shows the comparator as
                                                              // the text "==".
                                                              Value written(ValueType::Struct);
                                                              written.insert("value", Value(3));
                                                              written.insert("path", Value("c"));
                                                              written.insert("comparator", Value("=="));
                                                              return written;
                                                          }()}));
}

TEST(FilterTextForm, ReadsWhatWasWritten)
{
    struct Case {
        const char* text;
        std::string written;  // to_string of the result
    };
    // The right side is the normal form: one blank around operators, quotes around a path that
    // holds a blank, and brackets balanced. A closing bracket too many at the end is dropped and a
    // missing one is added. Ten bracket pairs are kept as they are; the next test shows that
    // eleven are refused.
    const Case cases[] = {
        {"", ""},
        {"a == 1 && b == 2", "a == 1 && b == 2"},
        {"a == 1 || b == 2", "a == 1 || b == 2"},
        {"(a == 1 && b == 2) || c == 3", "(a == 1 && b == 2) || c == 3"},
        {"((((((((((a == 1))))))))))", "((((((((((a == 1))))))))))"},
        {"a == 1)", "a == 1"},
        {"(a == 1", "(a == 1)"},
        {"a == \"x\"", "a == \"x\""},
        {"\"a b\" == 1", "\"a b\" == 1"},
        {"a b == 1", "\"a b\" == 1"},
        {"a == 1 && \"b c\" == 2", "a == 1 && \"b c\" == 2"},
        {"a == \"x\\\\\" && b == \"\\\"\"", "a == \"x\\\\\" && b == \"\\\"\""},
        {"a contains \"y\"", "a contains \"y\""},
        {"a contains not \"y\"", "a contains not \"y\""},
        {"a == [ignore case] \"Y\"", "a == [ignore case] \"Y\""},
        {"a != [ignore case] \"Y\"", "a != [ignore case] \"Y\""},
        {"a contains [ignore case] \"Y\"", "a contains [ignore case] \"Y\""},
        {"a contains not [ignore case] \"Y\"", "a contains not [ignore case] \"Y\""},
        {"a<=1&&b>=2&&c<3&&d>4&&e!=5", "a <= 1 && b >= 2 && c < 3 && d > 4 && e != 5"},
        {"  a  ==\t\"x  y\"  ", "a == \"x  y\""},
        {"a == 5000000000 && b == 0.5 && c == null && d == [1,\"x\"]",
         "a == 5000000000 && b == 0.5 && c == null && d == [1,\"x\"]"},
        {"== 1", " == 1"},
    };
    for (const Case& c : cases) {
        // Fatal on purpose: if the text is refused, from_string on the next line would throw out
        // of the test.
        ASSERT_EQ(text_form_error(c.text), "") << c.text;
        EXPECT_EQ(Filter::from_string(c.text).to_string(), c.written) << c.text;
    }

    // Equal text alone would not show what was stored, so the parts are checked too: 1 is a
    // number, "x" is text without its quotes, and a path loses its quotes as well.
    const Filter two = Filter::from_string("a == 1 && b == \"x\"");
    // The size must hold before the elements are indexed, since operator[] does not check its
    // range.
    ASSERT_EQ(two.get_comparisons().size(), 2u);
    EXPECT_EQ(two.get_comparisons()[0].value, Value(1));
    EXPECT_EQ(two.get_comparisons()[1].value, Value("x"));
    EXPECT_EQ(Filter::from_string("\"a b\" == 1").get_comparisons().at(0).path, "a b");
    EXPECT_EQ(Filter::from_string("a b == 1").get_comparisons().at(0).path, "a b");
    EXPECT_EQ(Filter::from_string("a == 1 && \"b c\" == 2").get_comparisons().at(1).path, "b c");
}

TEST(FilterTextForm, RefusesWhatItCannotReadAsWritten)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Unlike the value form, the text form refuses AND beside OR on one level. A surplus closing
    // bracket is an error once more text follows it. In the second unmatched row the final quote
    // is escaped, so it belongs to the text and closes nothing. The word contains counts as a
    // comparator only with a blank before the value.
    const Case cases[] = {
        {"a == 1 && b == 2 || c == 3", "Invalid filter! Mixing of AND and OR requires brackets."},
        {"a == 1 == 2", "Invalid filter! Duplicate comparisons used."},
        {"(((((((((((a == 1)))))))))))", "Invalid filter! Maximum recursion level reached."},
        {"a == 1) && b == 2", "Invalid filter! Bracket mismatch."},
        {"a == \"x", "Invalid filter! Unmatched quotes."},
        {"a == \"x\\\"", "Invalid filter! Unmatched quotes."},
        // Neither a clause nor a value is ever dropped or read as null.
        {"a == x", "Invalid filter! Value is not JSON."},
        {"a == \"x\" y", "Invalid filter! Value is not JSON."},
        {"a == 1 && b", "Invalid filter! Comparison without comparator."},
        {"a contains\"y\"", "Invalid filter! Comparison without comparator."},
        {"(a == 1) b", "Invalid filter! Comparison without comparator."},
        {"a ==", "Invalid filter! Comparison without value."},
        {"a == (b == 1)", "Invalid filter! Comparison without value."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_form_error(c.text), c.error) << c.text;
}

TEST(FilterTextForm, NeverReadsPastTheEnd)
{
    // Texts that did not pass the white-space simplification, ending in the
    // middle of a token or on a blank.
    struct Case {
        const char* text;
        const char* error;
        // Compared only when parsing succeeds; a throw leaves the lambda before that check, so
        // rows with an error leave it empty.
        const char* written;
    };
    // A lone "=" or "&" is no operator. In "a == 1 &" the sign therefore stays part of the value,
    // and "1 &" is not JSON.
    const Case cases[] = {
        {"a == 1 ", "", "a == 1"},
        // Long enough to live on the heap, where a read past the end shows.
        {"a == 1 && long_path_name == 2 ", "", "a == 1 && long_path_name == 2"},
        {"a == 1  ", "", "a == 1"},
        {" ", "", ""},
        {"=", "Invalid filter! Comparison without comparator.", ""},
        {"a contains", "Invalid filter! Comparison without value.", ""},
        {"a == 1 &", "Invalid filter! Value is not JSON.", ""},
        {"a == 1 \\", "Invalid filter! Value is not JSON.", ""},
        {"(a == 1 ", "", "(a == 1)"},
        {"a == 1 )", "", "a == 1"},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const std::string error = error_of([&] {
            uint64_t consumed = 0;
            const Filter filter = FilterConverter::from_string(text, 0, 0, consumed);
            // Even with a trailing blank or a surplus bracket, the whole text must be reported as
            // consumed.
            EXPECT_EQ(consumed, text.size()) << text;
            EXPECT_EQ(filter.to_string(), c.written) << text;
        });
        EXPECT_EQ(error, c.error) << text;
    }

    // Starts at a value that no call here expects, so the 0 checked below proves that the function
    // wrote it.
    uint64_t length = 7;
    EXPECT_EQ(FilterConverter::get_token_type("a ", 1, length), FilterConverter::TokenType::TokenNone);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(FilterConverter::get_token_type("a", 1, length), FilterConverter::TokenType::TokenNone);
    EXPECT_EQ(FilterConverter::get_token_type("a =", 1, length), FilterConverter::TokenType::TokenNone);
    EXPECT_EQ(FilterConverter::get_token_type("a contains", 1, length), FilterConverter::TokenType::TokenContains);
    // The length covers the blanks around the word when they are there: " contains" at the end of
    // the text is 1 + 8 = 9.
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(FilterConverter::get_token_type("x contains not y", 1, length),
              FilterConverter::TokenType::TokenContainsNot);
    // Here a blank follows, so " contains not " counts 1 + 8 + 1 + 3 + 1 = 14. The longer
    // comparator has to win over plain contains.
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(FilterConverter::get_token_type(" == [ignore case]", 0, length),
              FilterConverter::TokenType::TokenEqualIgnoreCase);
    // One blank, "==", another blank and the 13 characters of "[ignore case]" make 17.
    EXPECT_EQ(length, 17u);
    EXPECT_EQ(FilterConverter::get_token_type("\\\"", 0, length), FilterConverter::TokenType::TokenNone);
    // A backslash and the character after it are passed over together, so an escaped quote is not
    // mistaken for one that opens or closes a text.
    EXPECT_EQ(length, 2u);
}

TEST(FilterTextForm, WhiteSpaceAndQuotedPaths)
{
    struct Case {
        std::string text;
        std::string simplified;
    };
    // Runs of white space shrink to one blank and the ends are trimmed, while text between quotes
    // is kept. An escaped quote does not end the quoted part, but a quote after an escaped
    // backslash does. The split literal in the last row is needed: a hex escape takes as many hex
    // digits as follow, and the letter a is one.
    const Case cases[] = {
        {"  a  ==  \"x  y\"  ", "a == \"x  y\""},
        {"a\t\n== 1", "a == 1"},
        {"a == \"x \\\"  y\"", "a == \"x \\\"  y\""},
        {"a == \"x\\\\\"  &&  b", "a == \"x\\\\\" && b"},
        {"a == \"open  ", "a == \"open"},
        // Bytes from 0x80 are no white space.
        {"\xA0" "a \x85\xFF  b", "\xA0" "a \x85\xFF b"},
    };
    for (const Case& c : cases) {
        // The function edits its argument in place, so it works on a copy of the const row.
        std::string text = c.text;
        Filter::simplify_whitespace_not_between_quotation_marks(text);
        EXPECT_EQ(text, c.simplified) << c.text;
    }

    struct PathCase {
        const char* path;
        bool needs_quotes;
    };
    // Blanks, tabs, quotes, operators and round brackets call for quoting; "::" and square
    // brackets do not. The word contains matters at the end of a path but not at its start.
    const PathCase paths[] = {{"a b", true},  {"a==b", true},  {"&x", true},        {"(x", true},
                              {"a::b[0]", false}, {"", false}, {"xcontains", true}, {"containsx", false},
                              {"a\"b", true}, {"a\tb", true}};
    for (const PathCase& p : paths)
        EXPECT_EQ(FilterConverter::path_needs_quotes(p.path), p.needs_quotes) << p.path;

    // Paths are bytes: a quoted path reads back whatever its bytes.
    Filter filter;
    // The reference points into the filter, so the fields set through it are what to_string
    // writes.
    Filter::Comparison& comparison = filter.add_comparison();
    // 0xFF never occurs in UTF-8, and the blank and the quotes force both quoting and escaping, so
    // the round trip covers all three.
    comparison.path = "\xFF \"x\"";
    comparison.comparator = C::Equals;
    comparison.value = Value(1);
    EXPECT_EQ(Filter::from_string(filter.to_string()).get_comparisons().at(0).path, comparison.path);
}

TEST(FilterTextForm, NamesOfLogicAndComparators)
{
    EXPECT_EQ(FilterConverter::logic_as_string("AND"), " && ");
    EXPECT_EQ(FilterConverter::logic_as_string("OR"), " || ");
    EXPECT_EQ(FilterConverter::logic_as_string("XOR"), "[invalid]");
    EXPECT_EQ(FilterConverter::comparator_as_string(C::ContainsNot), " contains not ");
    EXPECT_EQ(FilterConverter::comparator_as_string(C::NoComparator), " [invalid] ");

    const VexoSrv::ComparatorMapping& names = VexoSrv::Singleton<VexoSrv::ComparatorMapping>::get();
    // Numbers 1 to 12 are the real comparators. One added beyond them is not covered until this
    // bound is raised.
    for (uint16_t n = 1; n <= 12; ++n) {
        const C comparator = static_cast<C>(n);
        EXPECT_EQ(names.from_name(names.to_name(comparator).c_str()), comparator) << n;
        // The text form writes the same names, with a blank on each side.
        EXPECT_EQ(FilterConverter::comparator_as_string(comparator), " " + names.to_name(comparator) + " ");
    }
    // NoComparator stays outside the loop because its name is empty, while the text form writes "
    // [invalid] " for it.
    EXPECT_EQ(names.to_name(C::NoComparator), "");
    // Names must match exactly: the doubled blank is not simplified here, and an unknown name
    // gives an empty result.
    EXPECT_EQ(names.from_name("contains  not"), std::nullopt);
}
