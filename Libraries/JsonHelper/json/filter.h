#pragma once
// Filter expressions: a tree of comparisons (path, comparator, value) joined
// by AND and OR, as clients send it to select entries.
//
// Two forms are read and written. The value form is a Vector alternating
// operands and logic entries: [comparison, {"logic": "AND"}, [nested ...], ...],
// where a comparison is a Map or Struct {"path", "comparator", "value"}. The
// text form is read by FilterConverter (filter_converter.h), for example
//   (a == 1 && b != "x") || c contains "y".
// AND binds tighter than OR in the value form; the text form needs brackets to
// mix them. Comparisons and nested groups are kept in two lists, so both
// output forms write a group's subfilters before its comparisons.
//
// Evaluation decides one comparison against a tested value (resolve_comparison);
// combining a group's results by its logic is left to the caller. Numbers
// (Int, Int64, Double) compare by numeric value; a comparison value in text
// form is brought to the tested value's type first where that is defined.
//
// Failures: parsing and evaluation throw TavikSrvException with PAGING;
// try_parse turns a parse failure into a result. Writing never fails.
// Thread safety: a Filter is a plain value. Evaluation reads the filter only
// (conversions work on a copy), so one parsed filter may be evaluated by many
// threads at once. The name tables are process-wide and created once.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VexoSrvExtValue.h"
#include "helper/singleton.h"

namespace VexoSrv {

class Event;

class Filter {
public:
    enum class Comparator : uint16_t {
        NoComparator = 0,
        Equals = 1,
        EqualsNot = 2,
        LessThan = 3,
        GreaterThan = 4,
        LessThanOrEquals = 5,
        GreaterThanOrEquals = 6,
        Contains = 7,
        ContainsNot = 8,
        EqualsIgnoreCase = 9,
        EqualsNotIgnoreCase = 10,
        ContainsIgnoreCase = 11,
        ContainsNotIgnoreCase = 12,
    };

    struct Comparison {
        std::string path;
        Comparator comparator = Comparator::NoComparator;
        Value value;
        // The value as the filter stated it, while `value` holds a converted
        // copy (set by try_convert).
        std::optional<Value> unconverted;
    };

    // Fetches the tested value out of a value or an event by a symbol path
    // relative to it; empty when a step of the path is missing.
    struct Accessor {
        std::optional<Value> operator()(const Event& event, std::string path) const;
        std::optional<Value> operator()(const Value& value, std::string path) const;
    };

    Filter();
    explicit Filter(std::string logic);

    static Filter parse(const Value& filter);
    // As parse; a failure leaves `target` unchanged and is returned as PAGING
    // with "Unable to parse the given filter: " and the error's name.
    static ResultPair try_parse(const Value& filter, Filter& target);
    // The text form, after simplify_whitespace_not_between_quotation_marks.
    static Filter from_string(std::string text);

    Value to_value() const;
    std::string to_string() const;

    std::string get_logic() const { return logic; }
    std::vector<Comparison> get_comparisons() const { return comparisons; }
    std::vector<Filter> get_subfilters() const { return subfilters; }

    // Appends an empty comparison (no comparator, Null value) to fill in.
    Comparison& add_comparison();
    void add_subfilter(const Filter& filter);
    // Appends the comparison read from its value form (to_comparison).
    void add_comparison_value(const Value& comparison);

    static bool is_comparison(const Value& value);
    static bool is_logic_operator(const Value& value);
    static void add_expression_to_tree(Filter& filter, const Value& operand);
    static void to_comparison(Comparison& comparison, const Value& value);
    static Value create_comparison(const std::string& path, Comparator comparator, const Value& value);
    static Value create_or();
    static Value create_and();
    // Outside double-quoted sections runs of white space become one blank,
    // and the text loses its leading and trailing blanks.
    static void simplify_whitespace_not_between_quotation_marks(std::string& text);

    // Evaluation. The comparison is taken as the filter states it and is not
    // changed; the conversion of its value happens on a copy.
    static bool resolve_comparison(const Comparison& comparison, const Value& tested);
    // Brings the comparison's value to `type` where a conversion is defined,
    // keeping the stated value in `unconverted`; numbers are left as they are.
    static void try_convert(Comparison& comparison, ValueType type);
    static bool resolve_equals(const Value& tested, const Value& value);
    static bool resolve_equals_not(const Value& tested, const Value& value);
    static bool resolve_less_than(const Value& tested, const Value& value, Comparator comparator);
    static bool resolve_greater_than(const Value& tested, const Value& value, Comparator comparator);
    static bool resolve_less_than_or_equals(const Value& tested, const Value& value, Comparator comparator);
    static bool resolve_greater_than_or_equals(const Value& tested, const Value& value, Comparator comparator);
    static bool resolve_contains(const Value& tested, const Value& value, Comparator comparator);
    static bool resolve_contains_not(const Value& tested, const Value& value, Comparator comparator);
    static bool resolve_equals_ignore_case(const Value& tested, const Value& value, Comparator comparator);
    static bool resolve_equals_not_ignore_case(const Value& tested, const Value& value, Comparator comparator);
    static bool resolve_contains_ignore_case(const Value& tested, const Value& value, Comparator comparator);
    static bool resolve_contains_not_ignore_case(const Value& tested, const Value& value, Comparator comparator);

private:
    // The text form's reader sets the logic of the groups it reads.
    friend class FilterConverter;
    // The writers of the two forms walk the tree without copying it.
    friend Value to_value_r(const Filter& filter);
    friend std::string to_string_r(const Filter& filter);

    // The value form, `depth` levels of nested vectors below the outermost.
    static Filter parse(const Value& filter, std::size_t depth);
    static void add_expression_to_tree(Filter& filter, const Value& operand, std::size_t depth);

    std::string logic;
    std::vector<Comparison> comparisons;
    std::vector<Filter> subfilters;
};

// The comparator names of both forms ("==", "contains not [ignore case]", ...).
// One process-wide instance: Singleton<ComparatorMapping>::get().
class ComparatorMapping {
public:
    ComparatorMapping();

    // Empty for an unknown name.
    std::optional<Filter::Comparator> from_name(const char* name) const;
    // The empty text for a value without a name.
    std::string to_name(Filter::Comparator comparator) const;

private:
    std::map<std::string, Filter::Comparator> by_name;
    std::map<Filter::Comparator, std::string> by_comparator;
};

namespace Algorithm {
// True when the whole text reads as a T by stream extraction (leading white
// space skipped; trailing characters, overflow and the empty text refused).
// The first argument only selects T. Provided for int and double.
template <typename T>
bool is_convertible(T, const char* text);
extern template bool is_convertible<int>(int, const char*);
extern template bool is_convertible<double>(double, const char*);
}  // namespace Algorithm

}  // namespace VexoSrv
