/*
 * Sorts or shuffles the elements of a Vector by a text specifier, and trims nested containers to a
 * given depth. order_by() does not sort the elements themselves but a list of their positions,
 * which rebuild() then applies to the Vector and, after a sort, to an optional companion list.
 * Structured elements are compared through paths followed into them, others directly.
 */
#include "helper/value_ordering.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>

#include "VexoSrvExtData.h"
#include "helper/algorithm/string.h"
#include "helper/result_stream.h"
#include "helper/value_navigation.h"

namespace VexoSrv {

namespace {

struct SortKey {
    std::string key_path;
    bool descending = false;
};

using Positions = std::vector<uint64_t>;

bool is_structured(const Value& element) {
    switch (element.type()) {
        case ValueType::Struct:
        case ValueType::Map:
        case ValueType::Event:
        case ValueType::Message:
        case ValueType::Alarm: return true;
        default: return false;
    }
}

// Does element a come before element b? The paths are followed anew for
// every comparison: nothing is cached.
bool comes_before(const std::vector<SortKey>& keys, const Value& a, const Value& b) {
    // A later key matters only when the earlier ones leave the two elements level.
    for (const auto& key : keys) {
        const std::optional<Value> va = follow_tavik_path(key.key_path, a);
        const std::optional<Value> vb = follow_tavik_path(key.key_path, b);
        if (va && !vb) return true;  // elements lacking the value go last in both directions
        if (!va && vb) return false;
        if (!va) continue;
        if (*va < *vb) return !key.descending;
        if (*vb < *va) return key.descending;
    }
    // Level elements must give false both ways round, because std::sort requires a strict
    // ordering.
    return false;
}

// Moves every element once, into its place in `order`, and permutes the
// companion list's first entries the same way.
void rebuild(Value& value, const Positions& order, std::vector<int64_t>* companion) {
    // order[k] is the old position of the element that ends up at k, so {2, 0, 1} turns a, b, c
    // into c, a, b. No position may occur twice, as its element has been moved away after the
    // first use.
    Vector<Value> old;
    std::swap(old, value.get_vector());
    Vector<Value>& elements = value.get_vector();
    elements.reserve(order.size());
    for (uint64_t p : order) elements.push_back(std::move(old[p]));
    if (companion) {
        // The copy is needed because the loop writes into the list it would otherwise read. With
        // {2, 0, 1}, slot 0 is overwritten first and its old entry is wanted for slot 1.
        std::vector<int64_t> entries(companion->begin(), companion->begin() + static_cast<std::ptrdiff_t>(order.size()));
        for (size_t k = 0; k < order.size(); ++k) (*companion)[k] = entries[order[k]];
    }
}

// An empty result means success. A part is a path with an optional direction, as in "a::b DESC",
// and a second word without DESC in it sorts ascending. The refusal here concerns several parts,
// since order_by() shuffles for a single part with RAND() before it gets here.
std::optional<ResultPair> structured_keys(const std::vector<std::string>& parts, std::vector<SortKey>& keys) {
    for (const auto& part : parts) {
        const std::vector<std::string> words = Algorithm::split(part, " ");
        const bool has_direction = words.size() >= 2;
        if (has_direction && Algorithm::icontains(words[1], "RAND()"))
            return ResultPair(ErrorValue::PAGING, "RAND() is not supported.");
        keys.push_back({words.empty() ? std::string() : words[0],
                        has_direction && Algorithm::icontains(words[1], "DESC")});
    }
    return std::nullopt;
}

}  // namespace

ResultPair order_by(Value& value, const std::string& specifier, std::vector<int64_t>* companion) {
    if (value.type() != ValueType::Vector)
        return ResultStream(ErrorValue::PAGING)
               << "'orderBy' specifier can only be applied to vectors. Got value of type " << value.type();
    // Nothing to sort counts as success. This also has to precede the read of the first element
    // below.
    if (specifier.empty() || value.empty()) return ResultPair();
    const size_t count = value.size();
    // Written entry by entry below: a shorter list would be written past its end.
    if (companion && companion->size() < count)
        return ResultStream(ErrorValue::PAGING) << "The companion list of the 'orderBy' sequence holds "
                                                << companion->size() << " entries for " << count << " elements";

    const std::vector<std::string> parts = Algorithm::split(specifier, ", ");
    // The first element's type decides for the whole Vector whether the specifier is read as
    // paths.
    const Value& first = *value.at(0);
    const bool structured = is_structured(first);
    if (parts.size() >= 2 && !structured)
        return ResultStream(ErrorValue::PAGING) << "'orderBy' specifier with multiple values invalid for type "
                                                << first.type();

    Positions order(count);
    std::iota(order.begin(), order.end(), uint64_t{0});
    if (parts.size() == 1 && Algorithm::icontains(parts[0], "RAND()")) {
        std::mt19937 engine(std::random_device{}());
        std::shuffle(order.begin(), order.end(), engine);
        rebuild(value, order, nullptr);
        return ResultPair();
    }

    const Value& elements = value;
    if (structured) {
        std::vector<SortKey> keys;
        if (auto refused = structured_keys(parts, keys)) return *refused;
        try {
            // Only positions move during the sort, so an exception from a comparison leaves the
            // Vector and the companion list as they were. std::sort is not stable: elements that
            // compare level may change their relative order.
            std::sort(order.begin(), order.end(),
                      [&](uint64_t a, uint64_t b) { return comes_before(keys, *elements.at(a), *elements.at(b)); });
        } catch (const std::runtime_error&) {
            return ResultPair(ErrorValue::PAGING, "A subsymbol used in the 'orderBy' specifier didn't exist for at "
                                                  "least one element of the sequence");
        }
    } else {
        const bool descending = Algorithm::icontains(parts[0], "DESC");
        std::sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) {
            // Descending swaps the operands instead of negating the result, since a negation would
            // make equal elements come before each other.
            return descending ? *elements.at(b) < *elements.at(a) : *elements.at(a) < *elements.at(b);
        });
    }
    rebuild(value, order, companion);
    return ResultPair();
}

// Containers at the limit stay in place but are emptied: [1, [2, [3]]] becomes [1, []] at depth 0
// and [1, [2, []]] at depth 1. A negative depth acts like 0.
ResultPair limit_depth(Value& value, int32_t depth) {
    if (!value.is_container()) return ResultPair();
    for (Value& entry : value) {
        if (!entry.is_container()) continue;
        if (depth > 0)
            limit_depth(entry, depth - 1);
        else
            entry.clear();
    }
    return ResultPair();
}

}  // namespace VexoSrv
