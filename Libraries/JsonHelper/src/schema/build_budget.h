#pragma once
// The entries one top-level schema walk that builds values (defaults, random
// values) may build on a thread: nested calls share the outermost call's
// count, so a schema asking for billions of elements fails early instead of
// exhausting memory.
//
//   BuildBudget<DefaultWalk>::Scope scope;   // the outermost scope resets the count
//   BuildBudget<DefaultWalk>::charge(node, "minItems", n);
//
// Each walk kind (the tag type) has its own count, so a default built inside a
// random draw does not spend the draw's budget.
// Thread safety: the count is per thread. Failures: charge throws
// RANGE_MISMATCH at the node's path naming the keyword.

#include <cstdint>

#include "json/exceptions.h"
#include "json/schema_validator.h"

namespace VexoSrv {

template <typename Walk>
class BuildBudget {
public:
    class Scope {
    public:
        Scope()
        {
            if (state().depth++ == 0)
                state().built = 0;
        }
        ~Scope() { --state().depth; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Nested scopes open on this thread, the outermost counted as 1.
    static uint32_t depth() { return state().depth; }

    static void charge(const JsonSchema& node, const char* keyword, uint64_t count)
    {
        State& current = state();
        if (count > detail::max_default_elements || current.built > detail::max_default_elements - count)
            throw general_exception(node.path, ErrorValue::RANGE_MISMATCH, keyword);
        current.built += count;
    }

private:
    struct State {
        uint32_t depth = 0;
        uint64_t built = 0;
    };
    static State& state()
    {
        thread_local State current;
        return current;
    }
};

}  // namespace VexoSrv
