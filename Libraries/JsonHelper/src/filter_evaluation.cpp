// The evaluation of one filter comparison against a tested value, and the
// accessor that fetches the tested value.

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

#include "helper/algorithm/number.h"
#include "helper/algorithm/string.h"
#include "helper/base64.h"
#include "helper/exceptions.h"
#include "helper/value_navigation.h"
#include "json/filter.h"
#include "json/filter_converter.h"
#include "json/number_order.h"

namespace VexoSrv {
namespace Algorithm {

// The unnamed argument only selects T. The whole text must be used up: for int, "12" and " 12"
// pass, while "12 ", "5.7" and an empty text do not. The classic locale fixes the decimal point
// whatever the global locale is.
template <typename T>
bool is_convertible(T, const char* text)
{
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    T value{};
    stream >> value;
    return !stream.fail() && stream.eof();
}

// The template is defined in this source file, so other files can link only against the types
// instantiated here.
template bool is_convertible<int>(int, const char*);
template bool is_convertible<double>(double, const char*);

}  // namespace Algorithm

namespace {

using Comparator = Filter::Comparator;

[[noreturn]] void comparator_error(Comparator comparator, const char* problem)
{
    // The comparator texts carry blanks for use between operands; trimming turns " == " into '=='
    // for the message.
    const std::string name = Algorithm::trim_result(FilterConverter::comparator_as_string(comparator));
    throw TavikSrvException(ErrorValue::PAGING, "Comparator '" + name + "' " + problem);
}

[[noreturn]] void not_supported(Comparator comparator)
{
    comparator_error(comparator, "is not supported for this value type.");
}

bool is_number(const Value& value)
{
    const ValueType type = value.type();
    return type == ValueType::Int || type == ValueType::Int64 || type == ValueType::Double;
}

// Any counts as text here and is read through get_string() when converted.
bool is_text(const Value& value) { return value.type() == ValueType::String || value.type() == ValueType::Any; }

int sign(bool less, bool greater) { return less ? -1 : (greater ? 1 : 0); }

// The sign of a - b for two numbers of any of the three number types.
std::optional<int> compare_numbers(const Value& a, const Value& b)
{
    const bool a_real = a.type() == ValueType::Double;
    const bool b_real = b.type() == ValueType::Double;
    // Two integers compare as int64, without the rounding a double could bring.
    if (!a_real && !b_real)
        return sign(a.get_int64() < b.get_int64(), a.get_int64() > b.get_int64());
    if (a_real && b_real) {
        const double x = a.get_double();
        const double y = b.get_double();
        // NaN has no order, so there is no sign to return; callers must handle the empty result.
        if (std::isnan(x) || std::isnan(y))
            return std::nullopt;
        return sign(x < y, x > y);
    }
    if (!a_real)
        return compare_integer_with_real(a.get_int64(), b.get_double());
    // The helper takes the integer first, so the operands are swapped and the sign is turned back:
    // -1 becomes 1.
    const std::optional<int> reversed = compare_integer_with_real(b.get_int64(), a.get_double());
    return reversed ? std::optional<int>(-*reversed) : std::nullopt;
}

// Equal by value; a Double on either side allows the float tolerance 2^-23.
bool numbers_equal(const Value& a, const Value& b)
{
    if (a.type() != ValueType::Double && b.type() != ValueType::Double)
        return a.get_int64() == b.get_int64();
    // Beyond 2^53 a double holds only integers, so the tolerance cannot
    // matter there, while converting the integer could round it.
    constexpr int64_t exact_limit = int64_t(1) << 53;
    // 2^53 + 1 = 9007199254740993 would round to 9007199254740992 as a double and equal a
    // neighbour. Such integers go to compare_numbers instead; an empty result there is not 0 and
    // so means unequal.
    for (const Value* side : {&a, &b}) {
        if (side->type() != ValueType::Double &&
            (side->get_int64() > exact_limit || side->get_int64() < -exact_limit))
            return compare_numbers(a, b) == 0;
    }
    // Integers that get here lie within 2^53 either way, so their doubles are exact.
    return Algorithm::compare_double_as_float(a.get_double(), b.get_double());
}

bool both_strings(const Value& tested, const Value& value)
{
    return tested.type() == ValueType::String && value.type() == ValueType::String;
}

// Tells whether try_convert may turn a text into the tested type. Types without a case, such as
// Vector or Map, accept no text.
bool text_is_convertible(const std::string& text, ValueType type)
{
    switch (type) {
    case ValueType::Null:
        return Algorithm::iequals(text, "null");
    case ValueType::Bool:
        return Algorithm::iequals(text, "true") || Algorithm::iequals(text, "false");
    case ValueType::Int:
        return Algorithm::is_convertible<int>(0, text.c_str());
    case ValueType::Double:
        return Algorithm::is_convertible<double>(0.0, text.c_str());
    case ValueType::Int64:
        // An Int64 text is the Base64 form of its eight bytes, not decimal digits; "42" does not
        // qualify.
        return Base64::decode(text).size() == 8;
    case ValueType::Binary:
    case ValueType::DateTime:
    case ValueType::TimeSpan:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The event is wrapped in a Value so that both overloads follow paths by the same rules.
std::optional<Value> Filter::Accessor::operator()(const Event& event, std::string path) const
{
    return follow_tavik_path(path, Value(event));
}

std::optional<Value> Filter::Accessor::operator()(const Value& value, std::string path) const
{
    return follow_tavik_path(path, value);
}

bool Filter::resolve_comparison(const Comparison& comparison, const Value& tested)
{
    // Conversion works on a copy, so the caller's comparison keeps its value and can be tested
    // against another type next.
    Comparison converted = comparison;
    try_convert(converted, tested.type());
    const Value& value = converted.value;
    switch (comparison.comparator) {
    // A comparison without comparator holds for every tested value.
    case Comparator::NoComparator: return true;
    case Comparator::Equals: return resolve_equals(tested, value);
    case Comparator::EqualsNot: return resolve_equals_not(tested, value);
    case Comparator::LessThan: return resolve_less_than(tested, value, comparison.comparator);
    case Comparator::GreaterThan: return resolve_greater_than(tested, value, comparison.comparator);
    case Comparator::LessThanOrEquals: return resolve_less_than_or_equals(tested, value, comparison.comparator);
    case Comparator::GreaterThanOrEquals:
        return resolve_greater_than_or_equals(tested, value, comparison.comparator);
    case Comparator::Contains: return resolve_contains(tested, value, comparison.comparator);
    case Comparator::ContainsNot: return resolve_contains_not(tested, value, comparison.comparator);
    case Comparator::EqualsIgnoreCase: return resolve_equals_ignore_case(tested, value, comparison.comparator);
    case Comparator::EqualsNotIgnoreCase:
        return resolve_equals_not_ignore_case(tested, value, comparison.comparator);
    case Comparator::ContainsIgnoreCase: return resolve_contains_ignore_case(tested, value, comparison.comparator);
    case Comparator::ContainsNotIgnoreCase:
        return resolve_contains_not_ignore_case(tested, value, comparison.comparator);
    }
    // Reached only by a comparator that matches none of the cases above.
    throw TavikSrvException(ErrorValue::PAGING, "Unknown comparator!");
}

// Brings the comparison's value to the tested type where possible and keeps the former value in
// unconverted. If no rule applies, the value stays as it is and the resolve_ methods see two
// different types.
void Filter::try_convert(Comparison& comparison, ValueType type)
{
    Value& value = comparison.value;
    std::optional<Value>& unconverted = comparison.unconverted;
    // Numbers compare by value across their types; converting one would
    // narrow it (5.7 read as the Int 5).
    if (value.type() == type || (is_number(value) && (type == ValueType::Int || type == ValueType::Int64 ||
                                                      type == ValueType::Double)))
        return;
    // Null, or the text "null" in any case, stands for the zero timestamp when compared with a
    // DateTime.
    if (type == ValueType::DateTime &&
        (value.type() == ValueType::Null || (value.type() == ValueType::String && Algorithm::iequals(value.get_string(), "null")))) {
        unconverted = value;
        value = Value(Timestamp::from_milliseconds(0));
        return;
    }
    // Undoes the step above for a Null value: a "null" text that had become timestamp 0 turns into
    // Null. This must come before the text check below, which would return because the value is no
    // longer text.
    if (type == ValueType::Null && unconverted && unconverted->type() == ValueType::String &&
        Algorithm::iequals(unconverted->get_string(), "null")) {
        value.convert(ValueType::Null);
        return;
    }
    // The swap keeps both forms. The text "5" converted to Int 5 swaps back for a String, and
    // swaps to 5 again for the next Int without being parsed anew.
    if (unconverted && unconverted->type() == type) {
        value.swap(*unconverted);
        return;
    }
    if (!is_text(value))
        return;
    const std::string text = value.get_string();
    // A text such as "abc" against an Int stays a text; this is not an error here.
    if (!text_is_convertible(text, type))
        return;
    unconverted = Value(text);
    if (type == ValueType::Int || type == ValueType::Double) {
        // Stream extraction skipped the leading white space; the host's
        // conversion reads whole texts only.
        Value number(Algorithm::trim_result(text));
        // The conversion runs on a separate Value, so a failure leaves the original text in place.
        if (number.convert(type))
            value = std::move(number);
        return;
    }
    value.convert(type);
}

bool Filter::resolve_equals(const Value& tested, const Value& value)
{
    // Numbers are equal across types, so Int 5 matches Double 5.0; other pairs use the equality of
    // Value.
    if (is_number(tested) && is_number(value))
        return numbers_equal(tested, value);
    return tested == value;
}

bool Filter::resolve_equals_not(const Value& tested, const Value& value) { return !resolve_equals(tested, value); }

bool Filter::resolve_less_than(const Value& tested, const Value& value, Comparator comparator)
{
    // Equality comes first so that the tolerance holds for order as well: 1.0 is not less than
    // 1.00000001, as the difference 1e-8 is below 2^-23, about 1.2e-7. It also lets equal values
    // of types without an order return false instead of raising an error.
    if (resolve_equals(tested, value))
        return false;
    if (is_number(tested) && is_number(value))
        return compare_numbers(tested, value) == -1;
    if (tested.type() == ValueType::DateTime && value.type() == ValueType::DateTime)
        return tested.get_timestamp().nanoseconds() < value.get_timestamp().nanoseconds();
    // Strings are ordered by bytes, not by number or language: "10" comes before "9" and "Z"
    // before "a".
    if (both_strings(tested, value))
        return std::strcmp(tested.c_str(), value.c_str()) < 0;
    not_supported(comparator);
}

// The other order tests build on resolve_less_than. They pass their own comparator along so that
// an error names the one the filter used.
bool Filter::resolve_greater_than(const Value& tested, const Value& value, Comparator comparator)
{
    return !resolve_less_than(tested, value, comparator) && !resolve_equals(tested, value);
}

bool Filter::resolve_less_than_or_equals(const Value& tested, const Value& value, Comparator comparator)
{
    // Two equal Bools satisfy this through the second test, while unequal ones raise the error in
    // the first.
    return resolve_less_than(tested, value, comparator) || resolve_equals(tested, value);
}

bool Filter::resolve_greater_than_or_equals(const Value& tested, const Value& value, Comparator comparator)
{
    return !resolve_less_than(tested, value, comparator);
}

bool Filter::resolve_contains(const Value& tested, const Value& value, Comparator comparator)
{
    switch (tested.type()) {
    case ValueType::Vector:
        // Elements follow the rules of resolve_equals, so numbers match across types. The value
        // was fitted to the Vector, not to its elements, so a text is not converted for them. An
        // empty vector contains nothing.
        for (const Value& element : tested.get_vector())
            if (resolve_equals(element, value))
                return true;
        return false;
    case ValueType::Map:
    case ValueType::Struct:
        // Maps and structs are searched by member name; the members' values play no part.
        for (ConstIterator member = tested.begin(); member != tested.end(); ++member)
            if (Value(member.name()) == value)
                return true;
        return false;
    default:
        break;
    }
    // This is a case-sensitive substring search, and an empty value is found in every string.
    if (both_strings(tested, value))
        return tested.get_string().find(value.get_string()) != std::string::npos;
    not_supported(comparator);
}

bool Filter::resolve_contains_not(const Value& tested, const Value& value, Comparator comparator)
{
    // An unsupported type raises the error here too; it does not count as "not contained".
    return !resolve_contains(tested, value, comparator);
}

bool Filter::resolve_equals_ignore_case(const Value& tested, const Value& value, Comparator comparator)
{
    // No number is turned into text for this: a filter value 5 against a tested string raises the
    // error.
    if (!both_strings(tested, value))
        comparator_error(comparator, "can only be used on strings.");
    return Algorithm::iequals(tested.c_str(), value.c_str());
}

bool Filter::resolve_equals_not_ignore_case(const Value& tested, const Value& value, Comparator comparator)
{
    return !resolve_equals_ignore_case(tested, value, comparator);
}

bool Filter::resolve_contains_ignore_case(const Value& tested, const Value& value, Comparator comparator)
{
    if (!both_strings(tested, value))
        comparator_error(comparator, "can only be used on strings.");
    // Both sides are lowered as copies, so "Hello World" contains "WORLD".
    return Algorithm::to_lower(tested.get_string()).find(Algorithm::to_lower(value.get_string())) !=
           std::string::npos;
}

bool Filter::resolve_contains_not_ignore_case(const Value& tested, const Value& value, Comparator comparator)
{
    return !resolve_contains_ignore_case(tested, value, comparator);
}

}  // namespace VexoSrv
