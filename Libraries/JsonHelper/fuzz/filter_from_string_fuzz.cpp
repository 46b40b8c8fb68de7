// Fuzz target: filter text -> Filter -> text -> Filter -> text.
//
// The whole input is the filter text, read as a client's text arrives.
// Invariants, checked on every input:
//   * reading and evaluating never crash, and the only exception that leaves
//     them is TavikSrvException with PAGING (any other aborts the run);
//   * a filter that was read writes a text t that reads again, and writes t
//     once more: to_string is a fixed point after one round. Values are
//     compared through their text, since a value reads back as the JSON type
//     its text has; only a Double may come back a few units in the last place
//     off, as the JSON parser reads numbers, so numbers in the two texts are
//     compared with that tolerance.

#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/exceptions.h"
#include "json/filter.h"
#include "value_match.h"

namespace {

using VexoSrv::Filter;
using VexoSrv::Value;

void check(bool invariant)
{
    if (!invariant)
        std::abort();
}

bool is_paging(const VexoSrv::TavikSrvException& error) { return error.get() == VexoSrv::ErrorValue::PAGING; }

// Every comparison against a few tested values of different types.
void evaluate(const Filter& filter)
{
    Value tested_vector(VexoSrv::ValueType::Vector);
    tested_vector.push_back(Value(1));
    tested_vector.push_back(Value("x"));
    const Value tested[] = {Value(), Value(5), Value(2.5), Value(5000000000LL), Value("x"), tested_vector,
                            Value(VexoSrv::Timestamp::from_milliseconds(1))};
    for (const Filter::Comparison& comparison : filter.get_comparisons()) {
        for (const Value& value : tested) {
            try {
                Filter::resolve_comparison(comparison, value);
            } catch (const VexoSrv::TavikSrvException& error) {
                check(is_paging(error));
            }
        }
    }
    for (const Filter& subfilter : filter.get_subfilters())
        evaluate(subfilter);
}

bool starts_number(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::size_t number_end(const std::string& text, std::size_t position)
{
    while (position < text.size() &&
           (starts_number(text[position]) || std::strchr(".eE+-", text[position]) != nullptr))
        ++position;
    return position;
}

// Equal texts, except that runs of number characters read as doubles within
// a few units in the last place.
bool texts_match(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (starts_number(a[i]) && starts_number(b[j])) {
            const std::size_t i_end = number_end(a, i);
            const std::size_t j_end = number_end(b, j);
            if (!json_test::doubles_match(std::strtod(a.substr(i, i_end - i).c_str(), nullptr),
                                          std::strtod(b.substr(j, j_end - j).c_str(), nullptr)))
                return false;
            i = i_end;
            j = j_end;
        } else if (a[i++] != b[j++]) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Filter filter;
    try {
        filter = Filter::from_string(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const VexoSrv::TavikSrvException& error) {
        check(is_paging(error));
        return 0;
    }
    evaluate(filter);
    const std::string written = filter.to_string();
    Filter again;
    try {
        again = Filter::from_string(written);
    } catch (const VexoSrv::TavikSrvException&) {
        check(false);
    }
    check(texts_match(again.to_string(), written));
    return 0;
}
