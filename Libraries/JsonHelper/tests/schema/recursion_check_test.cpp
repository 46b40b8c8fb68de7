/*
 * Checks how visitors register names with a shared RecursionCheck and how that ends with their
 * scope. A second visitor to an open name gets the target stored by the first and raises the
 * shared counter until it is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "helper/recursion_check.h"

using namespace VexoSrv;

namespace {
using Check = RecursionCheck<std::weak_ptr<const int>>;
}

TEST(RecursionCheck, RepeatedVisitsAreCountedWhileOpen)
{
    Check check;
    auto first = std::make_shared<const int>(1);
    auto second = std::make_shared<const int>(2);
    {
        Check::Visitor outer(check);
        EXPECT_FALSE(outer.visit("vexo:server#/definitions/a", first));
        EXPECT_TRUE(outer.visited);
        EXPECT_FALSE(outer.repeated);
        {
            Check::Visitor inner(check);
            const auto seen = inner.visit("vexo:server#/definitions/a", second);
            ASSERT_TRUE(seen);
            EXPECT_EQ(seen->lock(), first);  // the first visitor's target
            EXPECT_TRUE(inner.repeated);
            // Only the repeat counts: the first visit of "a" added nothing, and the new name "b"
            // below leaves the counter at 1.
            EXPECT_EQ(check.counter, 1u);
            Check::Visitor other(check);
            EXPECT_FALSE(other.visit("vexo:server#/definitions/b", second));
            EXPECT_EQ(check.counter, 1u);
        }
        EXPECT_EQ(check.counter, 0u);
    }
    // Every visit ended: the name is new again.
    Check::Visitor again(check);
    EXPECT_FALSE(again.visit("vexo:server#/definitions/a", first));
}

TEST(RecursionCheck, EmptyNamesAndSecondVisits)
{
    Check check;
    Check::Visitor visitor(check);
    const auto empty = visitor.visit("", std::make_shared<const int>(1));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->expired());
    EXPECT_FALSE(visitor.visited);
    EXPECT_FALSE(visitor.visit("a", {}));
    // Visiting "a" used up this visitor's one named visit; the empty name before it did not, as
    // visited stayed false.
    EXPECT_THROW(visitor.visit("b", {}), std::runtime_error);
}
