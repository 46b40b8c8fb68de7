// Evaluation of one filter comparison: comparators against value types, the
// conversion of a comparison value, and the path accessor.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VexoSrvExtRecords.h"
#include "helper/exceptions.h"
#include "json/filter.h"

namespace {

using VexoSrv::Filter;
using VexoSrv::Timestamp;
using VexoSrv::Value;
using VexoSrv::ValueType;
using C = Filter::Comparator;

// Path and unconverted stay at their defaults. The tables hand the tested value straight to
// resolve_comparison, so no path has to be looked up.
Filter::Comparison comparison(C comparator, const Value& value)
{
    Filter::Comparison result;
    result.comparator = comparator;
    result.value = value;
    return result;
}

// The Vector is created before the loop, so an empty list would still give a Vector and not a Null
// value.
Value vector_of(std::initializer_list<Value> elements)
{
    Value vector(ValueType::Vector);
    for (const Value& element : elements)
        vector.push_back(element);
    return vector;
}

// Nesting calls builds deeper trees: the accessor test below puts one such Struct inside a vector
// inside another.
Value struct_of(const char* name, const Value& member)
{
    Value result(ValueType::Struct);
    result.insert(name, member);
    return result;
}

// Milliseconds count from the Unix epoch: 1000 equals the text 1970-01-01T00:00:01Z in the table
// below, and negative values lie before it.
Value time_ms(int64_t ms) { return Value(Timestamp::from_milliseconds(ms)); }

// The result of resolve_comparison, or the text of the PAGING error it throws.
struct Outcome {
    // Empty after a throw, so a comparison that yields false stays distinct from one that is
    // refused.
    std::optional<bool> result;
    std::string error;
};

// Turns a throw into data, so that a table row can state either ending. An exception of another
// type is not caught here and fails the running test.
Outcome evaluate(const Filter::Comparison& c, const Value& tested)
{
    try {
        return {Filter::resolve_comparison(c, tested), ""};
    } catch (const VexoSrv::TavikSrvException& e) {
        // An EXPECT and not an ASSERT, because the fatal macros return without a value and so do
        // not compile in a function that returns one.
        EXPECT_EQ(e.get(), VexoSrv::ErrorValue::PAGING);
        return {std::nullopt, e.what()};
    }
}

const char* const less_unsupported = "Comparator '<' is not supported for this value type.";

}  // namespace

// A row reads from left to right as "tested comparator value". The stated value is first brought
// to the tested value's type where its text allows that: "5" becomes Int 5 and equals 5, while
// "5x" stays text, so equality is false. An ordering against text that stayed text throws instead.
TEST(FilterEvaluation, ComparatorsAgainstValueTypes)
{
    struct Case {
        const char* name;
        Value tested;
        C comparator;
        Value value;
        std::optional<bool> result;  // empty: throws `error`
        const char* error;
    };
    // Several numbers sit on a limit. 9007199254740993 is 2^53 + 1, which a double cannot hold:
    // converting it would round to 9007199254740992 and make the two equal. 0.1 and 0.1000001
    // differ by about 1.0e-7, less than 2^-23 (about 1.19e-7), so they count as equal and neither
    // is less. 5000000000 does not fit into 32 bits. Null acts as 0 ms beside a DateTime, so 1 ms
    // is greater and -1 ms is less.
    const Case cases[] = {
        {"no comparator", Value(ValueType::Vector), C::NoComparator, Value(1), true, ""},
        {"text converted to the tested Int", Value(5), C::Equals, Value("5"), true, ""},
        {"text that is no Int stays text", Value(5), C::Equals, Value("5x"), false, ""},
        // Numbers compare by value and are never narrowed.
        {"Int below a fraction", Value(5), C::LessThan, Value(5.7), true, ""},
        {"Int not equal to a fraction", Value(5), C::Equals, Value(5.5), false, ""},
        {"Int greater than a fraction", Value(5), C::GreaterThan, Value(4.5), true, ""},
        {"Int not at most a smaller fraction", Value(5), C::LessThanOrEquals, Value(4.9), false, ""},
        {"Int equals an integral Double", Value(5), C::GreaterThanOrEquals, Value(5.0), true, ""},
        {"Double equals an Int", Value(5.0), C::Equals, Value(5), true, ""},
        {"Double above an Int", Value(5.2), C::GreaterThan, Value(5), true, ""},
        {"Int below an Int64", Value(5), C::LessThan, Value(5000000000LL), true, ""},
        {"Int64 above an Int", Value(5000000000LL), C::GreaterThan, Value(5), true, ""},
        {"Int equals an Int64", Value(5), C::Equals, Value(5LL), true, ""},
        {"Int not unequal to an Int64", Value(5), C::EqualsNot, Value(5LL), false, ""},
        {"Int at least an Int64", Value(5), C::GreaterThanOrEquals, Value(5LL), true, ""},
        {"Int64 beyond 2^53 exactly", Value(9007199254740993LL), C::Equals, Value(9007199254740992.0), false, ""},
        {"Int64 beyond 2^53 above", Value(9007199254740993LL), C::GreaterThan, Value(9007199254740992.0), true, ""},
        {"Int64 below a huge Double", Value(9223372036854775807LL), C::LessThan, Value(1e19), true, ""},
        {"Doubles within 2^-23", Value(0.1), C::Equals, Value(0.1000001), true, ""},
        {"Doubles within 2^-23 not less", Value(0.1), C::LessThan, Value(0.1000001), false, ""},
        {"Doubles apart", Value(0.1), C::LessThan, Value(0.2), true, ""},
        {"Bool against another Bool", Value(true), C::LessThan, Value(false), std::nullopt, less_unsupported},
        {"Bool against the same Bool", Value(true), C::LessThan, Value(true), false, ""},
        {"text order", Value("b"), C::GreaterThan, Value("a"), true, ""},
        {"Int against text that stays text", Value(5), C::LessThan, Value("x"), std::nullopt, less_unsupported},
        {"DateTime against Null", time_ms(1), C::GreaterThan, Value(), true, ""},
        {"DateTime at Null", time_ms(0), C::LessThanOrEquals, Value(), true, ""},
        {"DateTime against the text null", time_ms(-1), C::LessThan, Value("NULL"), true, ""},
        {"DateTime against ISO text", time_ms(1000), C::Equals, Value("1970-01-01T00:00:01Z"), true, ""},
        {"DateTimes", time_ms(2), C::LessThan, time_ms(3), true, ""},
        {"Null against the text null", Value(), C::Equals, Value("null"), true, ""},
        {"Bool against the text TRUE", Value(true), C::Equals, Value("TRUE"), true, ""},
        {"contains on a Struct's names", struct_of("a", Value(1)), C::Contains, Value("a"), true, ""},
        {"contains on a Struct's values", struct_of("a", Value(1)), C::Contains, Value(1), false, ""},
        {"contains on text", Value("abc"), C::Contains, Value("bc"), true, ""},
        {"contains the empty text", Value("abc"), C::Contains, Value(""), true, ""},
        {"contains not on text", Value("abc"), C::ContainsNot, Value("x"), true, ""},
        {"contains on an Int", Value(5), C::Contains, Value(5), std::nullopt,
         "Comparator 'contains' is not supported for this value type."},
        {"contains a Double in a vector", vector_of({Value(1), Value(2.5)}), C::Contains, Value(2.5000001), true, ""},
        {"contains an Int as Double", vector_of({Value(1), Value("x")}), C::Contains, Value(1.0), true, ""},
        {"contains text in a vector", vector_of({Value(1), Value("x")}), C::Contains, Value("x"), true, ""},
        {"contains not in a vector", vector_of({Value("x")}), C::ContainsNot, Value("y"), true, ""},
        {"== [ignore case]", Value("ABC"), C::EqualsIgnoreCase, Value("abc"), true, ""},
        {"!= [ignore case]", Value("ABC"), C::EqualsNotIgnoreCase, Value("abd"), true, ""},
        {"== [ignore case] on an Int", Value(1), C::EqualsIgnoreCase, Value("1"), std::nullopt,
         "Comparator '== [ignore case]' can only be used on strings."},
        {"contains [ignore case]", Value("Hello World"), C::ContainsIgnoreCase, Value("WORLD"), true, ""},
        {"contains not [ignore case]", Value("Hello World"), C::ContainsNotIgnoreCase, Value("WORLD"), false, ""},
        {"contains [ignore case] on a vector", vector_of({Value("a")}), C::ContainsIgnoreCase, Value("a"),
         std::nullopt, "Comparator 'contains [ignore case]' can only be used on strings."},
        {"leading blank number text", Value(12), C::Equals, Value(" 12"), true, ""},
        {"trailing blank number text", Value(12), C::Equals, Value("12 "), false, ""},
        {"number text with a letter", Value(12), C::Equals, Value("12a"), false, ""},
        {"unknown comparator", Value(1), static_cast<C>(99), Value(1), std::nullopt, "Unknown comparator!"},
    };
    for (const Case& c : cases) {
        // Both halves of the outcome are checked for a row. One that should succeed carries the
        // error "", so an unexpected throw shows its text in the failure.
        const Outcome outcome = evaluate(comparison(c.comparator, c.value), c.tested);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
    }
}

// resolve_comparison takes the comparison as const and may be called on one object from several
// threads, so a converted value must not be written back into it.
TEST(FilterEvaluation, EvaluationLeavesTheComparisonAsStated)
{
    const Filter::Comparison stated = comparison(C::Equals, Value("5"));
    EXPECT_EQ(evaluate(stated, Value(5)).result, true);
    EXPECT_EQ(stated.value, Value("5"));
    EXPECT_FALSE(stated.unconverted.has_value());
    // Runs after the Int evaluation on purpose: the same object now meets a String and has to
    // match again, with its value still the text "5".
    EXPECT_EQ(evaluate(stated, Value("5")).result, true);

    // One parsed filter, evaluated by several threads against values of
    // different types at once.
    const Filter filter = Filter::from_string("a == \"7\"");
    // This is a copy, and all four threads read this one object through a reference.
    const Filter::Comparison shared = filter.get_comparisons().at(0);
    std::vector<std::thread> threads;
    // Sized before any thread starts. Each thread writes its own element, so no lock is needed and
    // the vector never reallocates under them.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The counter t is captured by value, since the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([&shared, &mismatches, t] {
            // Threads 0 and 2 test the Int 7 and need the text "7" converted; threads 1 and 3 test
            // the text itself. The two kinds overlap on the shared comparison.
            const Value tested = t % 2 == 0 ? Value(7) : Value("7");
            for (int i = 0; i < 500; ++i)
                if (!Filter::resolve_comparison(shared, tested))
                    ++mismatches[t];
        });
    }
    // The joins must come before the counts are read and before the captured locals go away.
    // Destroying a thread that is still joinable would also end the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// try_convert changes the comparison in place. When the value changes, the stated one moves to
// unconverted; when the text does not fit the type, value stays and unconverted remains empty.
TEST(FilterEvaluation, ConversionKeepsTheStatedValue)
{
    struct Case {
        Value value;
        ValueType type;
        Value converted;
        // An empty optional means that nothing was converted. That differs from an optional
        // holding a Null value, which is what the Null to DateTime row expects.
        std::optional<Value> unconverted;
    };
    // Numbers are left alone: 5.7 is not cut to 5 for an Int, and 5 is not widened for a Double.
    // The text "1" does not count as a Bool.
    const Case cases[] = {
        {Value(" 12"), ValueType::Int, Value(12), Value(" 12")},
        {Value("12 "), ValueType::Int, Value("12 "), std::nullopt},
        {Value("0.5"), ValueType::Double, Value(0.5), Value("0.5")},
        {Value("True"), ValueType::Bool, Value(true), Value("True")},
        {Value("1"), ValueType::Bool, Value("1"), std::nullopt},
        {Value(), ValueType::DateTime, time_ms(0), Value()},
        {Value(5.7), ValueType::Int, Value(5.7), std::nullopt},
        {Value(5), ValueType::Double, Value(5), std::nullopt},
        {Value("x"), ValueType::Vector, Value("x"), std::nullopt},
    };
    for (const Case& c : cases) {
        Filter::Comparison converted = comparison(C::Equals, c.value);
        Filter::try_convert(converted, c.type);
        EXPECT_EQ(converted.value, c.converted) << c.value.get_string();
        EXPECT_EQ(converted.unconverted, c.unconverted) << c.value.get_string();
    }

    // Against the stated value's own type the stated value comes back.
    Filter::Comparison back_and_forth = comparison(C::Equals, Value("5"));
    // The first call turns "5" into Int 5 and keeps the text; the second, for String, brings that
    // text back.
    Filter::try_convert(back_and_forth, ValueType::Int);
    Filter::try_convert(back_and_forth, ValueType::String);
    EXPECT_EQ(back_and_forth.value, Value("5"));
}

TEST(FilterEvaluation, NumberTextsReadWhole)
{
    using VexoSrv::Algorithm::is_convertible;
    struct Case {
        const char* text;
        bool as_int;
        bool as_double;
    };
    // A leading blank is accepted, while a trailing blank or letter is refused, as in the
    // comparison rows above. 99999999999 is too large for a 32-bit int but fine as a double; "0.5"
    // and "1e5" are whole texts for a double alone.
    const Case cases[] = {
        {" 12", true, true},    {"12 ", false, false}, {"12a", false, false}, {"", false, false},
        {"-7", true, true},     {"99999999999", false, true}, {"0.5", false, true}, {"1e5", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_convertible<int>(0, c.text), c.as_int) << c.text;
        EXPECT_EQ(is_convertible<double>(0.0, c.text), c.as_double) << c.text;
    }
}

TEST(FilterEvaluation, AccessorFollowsPathsIntoValuesAndEvents)
{
    const Filter::Accessor access;
    // The tree is a Struct whose member a holds [1, {b: "x"}].
    const Value tree = struct_of("a", vector_of({Value(1), struct_of("b", Value("x"))}));
    // Path parts are separated by "::", and a number indexes a vector from zero: a gives the
    // vector, 1 its second element, b the text "x".
    EXPECT_EQ(access(tree, "a::1::b"), Value("x"));
    // An index beyond the two elements gives an empty result and no exception, as does a missing
    // member in the payload below.
    EXPECT_EQ(access(tree, "a::5"), std::nullopt);

    VexoSrv::Event event;
    event.set_domain("plant");
    event.set_payload(struct_of("level", Value(3)));
    EXPECT_EQ(access(event, "domain"), Value("plant"));
    // For an event the first part names one of its fields, and the remaining parts descend into
    // that field's value.
    EXPECT_EQ(access(event, "payload::level"), Value(3));
    EXPECT_EQ(access(event, "payload::missing"), std::nullopt);
}
