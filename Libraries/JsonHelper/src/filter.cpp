/*
 * Turns filter expressions into a tree of Filter nodes and back. A node has one logic operator
 * that joins all its subfilters and comparisons. Filter::parse takes a string, which goes to
 * FilterConverter, or a vector that alternates operands and logic entries, which it groups so that
 * AND binds tighter than OR. to_value_r and to_string_r walk the tree the other way, and
 * ComparatorMapping translates comparators in both directions. Structural errors are thrown with
 * the code PAGING; try_parse returns them as a result instead.
 */
#include "json/filter.h"

#include <cctype>

#include "helper/exceptions.h"
#include "json/filter_converter.h"
#include "json/json_helper.h"
#include "json/rapidjson.h"

namespace VexoSrv {
namespace {

// Both spellings are matched exactly, so "and" in lower case is not a logic operator in a vector
// filter.
const char* const logic_and = "AND";
const char* const logic_or = "OR";

// Being noreturn, it can end a branch of a function that has to return a value, as in parse for a
// single operand that does not fit.
[[noreturn]] void invalid(const char* text) { throw TavikSrvException(ErrorValue::PAGING, text); }

bool is_map_or_struct(const Value& value)
{
    return value.type() == ValueType::Map || value.type() == ValueType::Struct;
}

// Containers are excluded, so a comparison against a vector or map is not recognised as a
// comparison. Null is allowed.
bool is_comparable_type(ValueType type)
{
    switch (type) {
    case ValueType::Null:
    case ValueType::Bool:
    case ValueType::Int:
    case ValueType::Double:
    case ValueType::String:
    case ValueType::Int64:
    case ValueType::DateTime:
        return true;
    default:
        return false;
    }
}

Value logic_entry(const std::string& logic)
{
    Value entry(ValueType::Struct);
    entry.insert("logic", Value(logic));
    return entry;
}

}  // namespace

// Writes subfilters before comparisons, whatever order they were added in: a OR (b AND c) comes
// out as [[b, AND, c], OR, a]. The meaning is kept because one operator joins everything in a
// node. An empty filter gives an empty vector, which parse accepts.
Value to_value_r(const Filter& filter)
{
    Value result(ValueType::Vector);
    const std::vector<Filter>& subfilters = filter.subfilters;
    const std::vector<Filter::Comparison>& comparisons = filter.comparisons;
    for (std::size_t i = 0; i < subfilters.size(); ++i) {
        if (i > 0)
            result.push_back(logic_entry(filter.logic));
        result.push_back(to_value_r(subfilters[i]));
    }
    // The operator between the two groups is needed just when both exist; otherwise the vector
    // would begin or end with a logic entry, which parse rejects.
    if (!subfilters.empty() && !comparisons.empty())
        result.push_back(logic_entry(filter.logic));
    const ComparatorMapping& names = Singleton<ComparatorMapping>::get();
    for (std::size_t i = 0; i < comparisons.size(); ++i) {
        if (i > 0)
            result.push_back(logic_entry(filter.logic));
        Value comparison(ValueType::Struct);
        comparison.insert("value", comparisons[i].value);
        comparison.insert("path", Value(comparisons[i].path));
        comparison.insert("comparator", Value(names.to_name(comparisons[i].comparator)));
        result.push_back(std::move(comparison));
    }
    return result;
}

std::string to_string_r(const Filter& filter)
{
    const std::string logic = FilterConverter::logic_as_string(filter.logic);
    std::string text;
    const std::vector<Filter>& subfilters = filter.subfilters;
    const std::vector<Filter::Comparison>& comparisons = filter.comparisons;
    for (std::size_t i = 0; i < subfilters.size(); ++i) {
        if (i > 0)
            text += logic;
        // The brackets keep the grouping explicit, so the text does not depend on operator
        // precedence.
        text += "(" + to_string_r(subfilters[i]) + ")";
    }
    if (!text.empty() && !comparisons.empty())
        text += logic;
    for (std::size_t i = 0; i < comparisons.size(); ++i) {
        if (i > 0)
            text += logic;
        const Filter::Comparison& comparison = comparisons[i];
        // json_encode puts string values in quotes, while the path is quoted only if
        // path_needs_quotes asks for it.
        text += FilterConverter::path_needs_quotes(comparison.path) ? quoted(comparison.path) : comparison.path;
        text += FilterConverter::comparator_as_string(comparison.comparator);
        text += json_encode(comparison.value);
    }
    return text;
}

Filter::Filter() : logic(logic_and) {}

Filter::Filter(std::string logic) : logic(std::move(logic)) {}

Filter Filter::parse(const Value& filter) { return parse(filter, 0); }

Filter Filter::parse(const Value& filter, std::size_t depth)
{
    // Nested vectors recurse; the bound is the JSON parser's nesting, so any
    // filter that arrived as JSON text fits.
    if (depth >= max_json_depth)
        invalid("Invalid filter! Maximum recursion level reached.");
    // Null means no filter, like the empty vector below: both give a node without conditions.
    if (filter.type() == ValueType::Null)
        return Filter();
    if (filter.type() == ValueType::String)
        return from_string(filter.get_string());
    if (filter.type() != ValueType::Vector)
        invalid("Invalid filter! Expected string or vector.");
    const std::size_t count = filter.size();
    if (count == 0)
        return Filter();
    if (count == 1) {
        const Value& only = filter[0];
        if (is_comparison(only)) {
            Filter result;
            result.add_comparison_value(only);
            return result;
        }
        // A lone nested vector is unwrapped without a node of its own, but the level still counts
        // towards the depth limit.
        if (only.type() == ValueType::Vector)
            return parse(only, depth + 1);
        invalid("Invalid filter! Expected comparison or vector.");
    }
    if (!is_logic_operator(filter[1]))
        invalid("Invalid filter! Expected logic operator.");

    // AND binds tighter than OR: an AND run inside an OR group becomes the
    // OR group's last subfilter, and the OR group is always the root.
    Filter root(filter[1]["logic"].get_string());
    add_expression_to_tree(root, filter[0], depth);
    bool in_and_group = false;
    // An operand waits here until the operator after it is known, since that operator decides
    // which group it joins. It points into filter, so nothing is copied.
    const Value* pending = nullptr;
    for (std::size_t i = 2; i < count; ++i) {
        if (i % 2 == 0) {
            pending = &filter[i];
            continue;
        }
        if (!is_logic_operator(filter[i]))
            invalid("Invalid filter! Expected logic operator.");
        const std::string next = filter[i]["logic"].get_string();
        // Looked up anew on each round: push_back may move the subfilters, and root itself may be
        // replaced below.
        Filter& current = in_and_group ? root.subfilters.back() : root;
        // For a OR b AND c OR d: the AND after b opens a group with b, the second OR closes it
        // with c, and d joins the root, giving OR{a, d, AND{b, c}}.
        if (next == current.logic) {
            add_expression_to_tree(current, *pending, depth);
        } else if (next == logic_or) {
            add_expression_to_tree(current, *pending, depth);
            if (in_and_group) {
                in_and_group = false;
            } else {
                // Here the root is an AND and an OR follows, so the whole AND run becomes the
                // first subfilter of a new OR root: a AND b OR c gives OR{AND{a, b}, c}.
                Filter new_root(logic_or);
                new_root.subfilters.push_back(std::move(root));
                root = std::move(new_root);
            }
        } else {
            Filter group(logic_and);
            add_expression_to_tree(group, *pending, depth);
            root.subfilters.push_back(std::move(group));
            in_and_group = true;
        }
        pending = nullptr;
    }
    // Nothing is pending if the vector ends with an operator, as with [a, AND], where the loop
    // does not run at all.
    if (pending == nullptr)
        invalid("Invalid filter! Got comparison, expected logic.");
    add_expression_to_tree(in_and_group ? root.subfilters.back() : root, *pending, depth);
    return root;
}

// target is assigned after parse has returned, so an error leaves it as it was. Exceptions of
// other types pass through.
ResultPair Filter::try_parse(const Value& filter, Filter& target)
{
    try {
        target = parse(filter);
        return ResultPair();
    } catch (const TavikSrvException& error) {
        return ResultPair(error.get(), "Unable to parse the given filter: " + error.get_error_text());
    }
}

Filter Filter::from_string(std::string text)
{
    // text was taken by value, so it can be tidied in place. Runs of white space shrink to one
    // blank, the spacing found in names such as "contains not".
    simplify_whitespace_not_between_quotation_marks(text);
    uint64_t consumed = 0;
    return FilterConverter::from_string(text, 0, 0, consumed);
}

Value Filter::to_value() const { return to_value_r(*this); }

std::string Filter::to_string() const { return to_string_r(*this); }

// The reference is good until the next comparison is added, as the vector may then move its
// elements.
Filter::Comparison& Filter::add_comparison()
{
    comparisons.emplace_back();
    return comparisons.back();
}

void Filter::add_subfilter(const Filter& filter) { subfilters.push_back(filter); }

// Check the value with is_comparison first, as parse does: the entry is appended before it is
// filled in, and stays if to_comparison throws.
void Filter::add_comparison_value(const Value& comparison) { to_comparison(add_comparison(), comparison); }

bool Filter::is_comparison(const Value& value)
{
    if (!is_map_or_struct(value))
        return false;
    // The path is optional, but if the key is present its value must be a string. to_comparison
    // turns a missing path into an empty one.
    const Value* path = value.find("path");
    if (path != nullptr && path->type() != ValueType::String)
        return false;
    if (!Singleton<ComparatorMapping>::get().from_name(value["comparator"].get_string().c_str()))
        return false;
    return is_comparable_type(value["value"].type());
}

bool Filter::is_logic_operator(const Value& value)
{
    if (!is_map_or_struct(value))
        return false;
    const Value* logic = value.find("logic");
    if (logic == nullptr || logic->type() != ValueType::String)
        return false;
    const std::string text = logic->get_string();
    return text == logic_and || text == logic_or;
}

void Filter::add_expression_to_tree(Filter& filter, const Value& operand) { add_expression_to_tree(filter, operand, 0); }

void Filter::add_expression_to_tree(Filter& filter, const Value& operand, std::size_t depth)
{
    if (is_comparison(operand))
        filter.add_comparison_value(operand);
    else if (operand.type() == ValueType::Vector)
        filter.subfilters.push_back(parse(operand, depth + 1));
    else
        invalid("Invalid filter! Expected comparison or vector.");
}

void Filter::to_comparison(Comparison& comparison, const Value& value)
{
    // Looked up again although is_comparison has tested it, because add_comparison_value can also
    // be called with an unchecked value.
    const std::optional<Comparator> comparator =
        Singleton<ComparatorMapping>::get().from_name(value["comparator"].get_string().c_str());
    if (!comparator)
        invalid("Unknown comparator!");
    const Value* path = value.find("path");
    comparison.path = path != nullptr && path->isset() ? path->get_string() : std::string();
    comparison.comparator = *comparator;
    comparison.value = value["value"];
}

// Builds the same entry that is_comparison recognises. With create_and or create_or between two
// such entries, a vector forms valid input for parse.
Value Filter::create_comparison(const std::string& path, Comparator comparator, const Value& value)
{
    Value comparison(ValueType::Struct);
    comparison.insert("path", Value(path));
    comparison.insert("comparator", Value(Singleton<ComparatorMapping>::get().to_name(comparator)));
    comparison.insert("value", value);
    return comparison;
}

Value Filter::create_or() { return logic_entry(logic_or); }

Value Filter::create_and() { return logic_entry(logic_and); }

void Filter::simplify_whitespace_not_between_quotation_marks(std::string& text)
{
    std::string simplified;
    simplified.reserve(text.size());
    bool in_quotes = false;
    std::size_t backslashes = 0;
    for (const char c : text) {
        // A quote counts if an even number of backslashes precedes it: \" stays inside the text,
        // while in \\" the backslash is the escaped character and the quote closes.
        if (c == '"' && backslashes % 2 == 0)
            in_quotes = !in_quotes;
        // Updated after the quote test, which needs the backslashes before c and not c itself.
        backslashes = c == '\\' ? backslashes + 1 : 0;
        if (in_quotes || c == '"') {
            simplified += c;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            // Drops leading white space and keeps one blank per run, tabs and line breaks
            // included. One blank may remain at the end, which the loop below removes.
            if (!simplified.empty() && simplified.back() != ' ')
                simplified += ' ';
        } else {
            simplified += c;
        }
    }
    while (!simplified.empty() && simplified.back() == ' ')
        simplified.pop_back();
    text = std::move(simplified);
}

ComparatorMapping::ComparatorMapping()
{
    using C = Filter::Comparator;
    const std::pair<C, const char*> rows[] = {
        {C::Equals, "=="},
        {C::EqualsNot, "!="},
        {C::LessThan, "<"},
        {C::GreaterThan, ">"},
        {C::LessThanOrEquals, "<="},
        {C::GreaterThanOrEquals, ">="},
        {C::Contains, "contains"},
        {C::ContainsNot, "contains not"},
        {C::EqualsIgnoreCase, "== [ignore case]"},
        {C::EqualsNotIgnoreCase, "!= [ignore case]"},
        {C::ContainsIgnoreCase, "contains [ignore case]"},
        {C::ContainsNotIgnoreCase, "contains not [ignore case]"},
    };
    // Both maps are filled from one list, so they stay each other's inverse as long as no name or
    // comparator appears twice.
    for (const auto& row : rows) {
        by_name.emplace(row.second, row.first);
        by_comparator.emplace(row.first, row.second);
    }
}

// The name must match in full, including the " [ignore case]" suffix. An unknown name is no error
// here; the callers decide what it means.
std::optional<Filter::Comparator> ComparatorMapping::from_name(const char* name) const
{
    const auto found = by_name.find(name);
    if (found == by_name.end())
        return std::nullopt;
    return found->second;
}

std::string ComparatorMapping::to_name(Filter::Comparator comparator) const
{
    const auto found = by_comparator.find(comparator);
    // An unknown comparator becomes an empty name, which from_name does not find, so parse would
    // reject such an entry.
    return found == by_comparator.end() ? std::string() : found->second;
}

}  // namespace VexoSrv
