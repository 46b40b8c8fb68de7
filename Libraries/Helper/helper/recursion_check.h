#pragma once
// The guard of every schema walk that follows references: a walk creates one
// RecursionCheck at its top-level call and passes it down by reference; each
// reference it enters is registered by a scoped Visitor under the hash of the
// target's global name, so a walk can tell that it is already inside the same
// target and how many repeated visits are open.
//
//   RecursionCheck<std::weak_ptr<const Node>> check;
//   RecursionCheck<std::weak_ptr<const Node>>::Visitor visitor(check);
//   if (visitor.visit(target->full_dependency_name, target)->lock()) ... // repeated
//
// Reference is the type a visitor remembers of its target (a weak reference,
// so the check never keeps a schema alive).
// Thread safety: a check and its visitors belong to one call chain.
// Failures: visit throws std::runtime_error when one visitor visits twice;
// nothing else throws but allocation.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace VexoSrv {

template <typename Reference>
class RecursionCheck {
public:
    class Visitor;

    RecursionCheck() { table.max_load_factor(1.0f); }
    RecursionCheck(const RecursionCheck&) = delete;
    RecursionCheck& operator=(const RecursionCheck&) = delete;

    // Repeated reference visits that are open now.
    uint32_t counter = 0;

    // The key of a reference: the 64-bit hash combination of its name's bytes,
    // read as signed characters, starting from 0.
    static uint64_t key_of(const std::string& text)
    {
        constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
        uint64_t seed = 0;
        for (char c : text) {
            uint64_t k = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
            k *= m;
            k ^= k >> 47;
            k *= m;
            seed ^= k;
            seed *= m;
            seed += 0xe6546b64;
        }
        return seed;
    }

private:
    // Key -> (first visitor that registered it, number of open visits).
    std::unordered_map<uint64_t, std::pair<const Visitor*, uint32_t>> table;
};

// One registration, undone when the visitor goes out of scope.
template <typename Reference>
class RecursionCheck<Reference>::Visitor {
public:
    explicit Visitor(RecursionCheck& check) : check(check) {}
    Visitor(const Visitor&) = delete;
    Visitor& operator=(const Visitor&) = delete;

    ~Visitor()
    {
        if (visited) {
            auto entry = check.table.find(key);
            if (entry != check.table.end() && --entry->second.second < 1)
                check.table.erase(entry);
        }
        if (repeated)
            --check.counter;
    }

    // Empty when the key is new (it is registered with this visitor); the
    // first visitor's reference when the key was already open; an engaged but
    // empty reference for an empty name, which registers nothing.
    std::optional<Reference> visit(const std::string& name, Reference target)
    {
        if (visited)
            throw std::runtime_error("every visitor can only visit one reference");
        if (name.empty())
            return Reference();
        reference = std::move(target);
        key = key_of(name);
        visited = true;
        auto entry = check.table.find(key);
        if (entry == check.table.end()) {
            check.table.emplace(key, std::make_pair(this, 1u));
            return std::nullopt;
        }
        ++check.counter;
        ++entry->second.second;
        repeated = true;
        return entry->second.first->reference;
    }

    bool repeated = false;
    bool visited = false;

private:
    RecursionCheck& check;
    uint64_t key = 0;
    Reference reference;
};

}  // namespace VexoSrv
