/*
 * Checks two operations that change a Value in place: order_by, which sorts or shuffles a vector
 * by a textual specifier, and limit_depth, which empties containers nested too deep. order_by can
 * take a companion list of integers that is rearranged together with the elements, so several
 * tests follow both. A refused call has to leave both untouched, which is why the tests keep the
 * originals for comparison. Small builders supply the vectors and structs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "VexoSrvExtData.h"
#include "helper/value_ordering.h"
#include "testhost/value_builders.h"

using namespace VexoSrv;
using VexoTestHost::make_struct;
using VexoTestHost::make_vector;

namespace {

Value ints(std::initializer_list<int> numbers) {
    Value v(ValueType::Vector);
    for (int n : numbers) v.push_back(Value(n));
    return v;
}

Value n_struct(int n) { return make_struct({{"n", Value(n)}}); }

Value ab(int a, int b) { return make_struct({{"a", Value(a)}, {"b", Value(b)}}); }

// NaN is neither less than nor greater than any number, so a plain < over such data is not the
// strict weak ordering that std::sort requires.
const double not_a_number = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(OrderBy, Refusals) {
    struct Case {
        const char* what;
        Value value;
        const char* specifier;
        std::vector<int64_t> companion;
        std::string text;
    };
    // The companion row has two entries for three elements, so one element would have no entry to
    // carry along. The struct row shows that a random direction is refused as soon as the
    // specifier has more than one key.
    const Case cases[] = {
        {"not a vector", make_struct({{"a", Value(1)}}, ValueType::Map), "a", {},
         "'orderBy' specifier can only be applied to vectors. Got value of type Map"},
        {"several parts on atomic elements", ints({1, 2}), "a, b", {},
         "'orderBy' specifier with multiple values invalid for type Int"},
        {"random direction among several keys", make_vector({n_struct(2), n_struct(1)}), "a, n RAND()", {},
         "RAND() is not supported."},
        {"companion shorter than the vector", ints({3, 1, 2}), "ASC", {10, 20},
         "The companion list of the 'orderBy' sequence holds 2 entries for 3 elements"},
    };
    for (const auto& c : cases) {
        Value value = c.value;
        std::vector<int64_t> companion = c.companion;
        // An empty list in the row means that no companion is passed, so just the last row tests
        // the length check.
        const ResultPair result = order_by(value, c.specifier, c.companion.empty() ? nullptr : &companion);
        EXPECT_EQ(result.value(), ErrorValue::PAGING) << c.what;
        EXPECT_EQ(result.text(), c.text) << c.what;
        EXPECT_EQ(value, c.value) << c.what << ": the value must stay as it was";
        EXPECT_EQ(companion, c.companion) << c.what;
    }
}

TEST(OrderBy, AtomicElements) {
    struct Case {
        Value value;
        const char* specifier;
        Value expected;
    };
    // For plain elements the text is searched for a direction rather than parsed: x DESC and even
    // description sort downwards, up sorts upwards, and an empty specifier leaves the order alone.
    // In the mixed vector the Int comes before the strings.
    const Case cases[] = {
        {ints({3, 1, 2}), "DESC", ints({3, 2, 1})},
        {ints({3, 1, 2}), "desc", ints({3, 2, 1})},
        {ints({3, 1, 2}), "x DESC", ints({3, 2, 1})},
        {ints({3, 1, 2}), "description", ints({3, 2, 1})},
        {ints({3, 1, 2}), "ASC", ints({1, 2, 3})},
        {ints({3, 1, 2}), "up", ints({1, 2, 3})},
        {ints({3, 1, 2}), "", ints({3, 1, 2})},
        {ints({}), "ASC", ints({})},
        {make_vector({Value("b"), Value(2), Value("a")}), "ASC", make_vector({Value(2), Value("a"), Value("b")})},
    };
    for (const auto& c : cases) {
        Value value = c.value;
        EXPECT_TRUE(order_by(value, c.specifier).success()) << c.specifier;
        EXPECT_EQ(value, c.expected) << c.specifier;
    }

    // The companion list follows the elements; entries beyond them stay.
    Value value = ints({3, 1, 2});
    // 1, 2 and 3 came from positions 1, 2 and 0, so the entries follow as 20, 30, 10. The fourth
    // has no element and keeps its place.
    std::vector<int64_t> companion = {10, 20, 30, 40};
    EXPECT_TRUE(order_by(value, "ASC", &companion).success());
    EXPECT_EQ(value, ints({1, 2, 3}));
    EXPECT_EQ(companion, (std::vector<int64_t>{20, 30, 10, 40}));
}

TEST(OrderBy, StructuredElements) {
    Message low, high;
    low.set_name("LOW");
    low.set_severity(Severity::Info);
    high.set_name("HIGH");
    high.set_severity(Severity::Error);
    struct Case {
        Value value;
        const char* specifier;
        Value expected;
    };
    // Elements without the key go last in both directions, so DESC is not simply the ascending
    // result reversed. Later parts decide ties: with a, b DESC the two elements with a = 1 come
    // first, and among them b = 2 precedes b = 1. Words after the direction are ignored. A part
    // can be a path such as p[0] or a property of a message.
    const Case cases[] = {
        {make_vector({n_struct(2), n_struct(1), make_struct({{"m", Value(0)}})}), "n",
         make_vector({n_struct(1), n_struct(2), make_struct({{"m", Value(0)}})})},
        {make_vector({make_struct({{"m", Value(0)}}), n_struct(1), n_struct(2)}), "n DESC",
         make_vector({n_struct(2), n_struct(1), make_struct({{"m", Value(0)}})})},
        {make_vector({ab(2, 1), ab(1, 1), ab(2, 3), ab(1, 2)}), "a, b DESC",
         make_vector({ab(1, 2), ab(1, 1), ab(2, 3), ab(2, 1)})},
        {make_vector({ab(2, 1), ab(1, 1), ab(2, 3), ab(1, 2)}), "b DESC, a ASC extra words",
         make_vector({ab(2, 3), ab(1, 2), ab(1, 1), ab(2, 1)})},
        // An empty part orders by the element itself.
        {make_vector({ab(1, 2), ab(1, 1)}), "a, ", make_vector({ab(1, 1), ab(1, 2)})},
        {make_vector({Value(low), Value(high)}), "severity DESC", make_vector({Value(high), Value(low)})},
        {make_vector({make_struct({{"p", make_vector({Value(5)})}}), make_struct({{"p", make_vector({Value(3)})}})}),
         "p[0]", make_vector({make_struct({{"p", make_vector({Value(3)})}}), make_struct({{"p", make_vector({Value(5)})}})})},
    };
    for (const auto& c : cases) {
        Value value = c.value;
        EXPECT_TRUE(order_by(value, c.specifier).success()) << c.specifier;
        EXPECT_EQ(value, c.expected) << c.specifier;
    }
}

TEST(OrderBy, NotANumberKeepsTheSortInBounds) {
    // Enough elements for the sort to leave insertion sort; NaNs among them.
    Value doubles(ValueType::Vector), structs(ValueType::Vector);
    for (int i = 0; i < 200; ++i) {
        // Every third element is NaN, 67 of 200, and the factor 37 scatters the numbers between
        // them over 0 to 100. Of the structs every seventh lacks x altogether.
        const double x = i % 3 == 0 ? not_a_number : static_cast<double>((i * 37) % 101);
        doubles.push_back(Value(x));
        structs.push_back(i % 7 == 0 ? make_struct({{"other", Value(i)}}) : make_struct({{"x", Value(x)}}));
    }
    for (const char* direction : {"x", "x DESC"}) {
        Value value = structs;
        std::vector<int64_t> companion(200);
        ASSERT_TRUE(order_by(value, direction, &companion).success());
        ASSERT_EQ(value.size(), 200u);
        // Elements without x come last, every NaN after every number ascending.
        for (size_t i = 0; i + 1 < value.size(); ++i) {
            const Value* x = value[i].find("x");
            const Value* next = value[i + 1].find("x");
            // Once an element without x appears, the next must lack it too. Checked over all
            // neighbours, this puts them in one block at the end.
            EXPECT_TRUE(x != nullptr || next == nullptr) << direction << " at " << i;
        }
    }
    Value value = doubles;
    ASSERT_TRUE(order_by(value, "ASC").success());
    EXPECT_EQ(value.size(), 200u);
    // With 67 NaNs sorted behind the numbers, the last element must be one and the first must not.
    EXPECT_TRUE(std::isnan(value[199].get_double()));
    EXPECT_FALSE(std::isnan(value[0].get_double()));
}

TEST(OrderBy, RandomOrderIsAPermutation) {
    Value numbers(ValueType::Vector), structs(ValueType::Vector);
    for (int i = 0; i < 50; ++i) {
        numbers.push_back(Value(i));
        structs.push_back(n_struct(i));
    }
    // A single key with a random direction is accepted, unlike the several keys refused above.
    for (const char* specifier : {"RAND()", "rand()", "n RAND()"}) {
        for (const Value& original : {numbers, structs}) {
            Value value = original;
            std::vector<int64_t> companion(50);
            std::iota(companion.begin(), companion.end(), 1);
            const std::vector<int64_t> kept = companion;
            ASSERT_TRUE(order_by(value, specifier, &companion).success()) << specifier;
            EXPECT_EQ(companion, kept) << "a shuffle leaves the companion list alone";
            std::vector<Value> elements(value.begin(), value.end());
            // The originals were built in ascending order, so sorting the shuffled elements must
            // give them back exactly. The test does not ask for a changed order, since a shuffle
            // may return the original one.
            std::sort(elements.begin(), elements.end());
            EXPECT_EQ(elements, std::vector<Value>(original.begin(), original.end())) << specifier;
        }
    }
}

TEST(LimitDepth, EmptiesContainersBelowTheDepth) {
    // Containers sit on two levels below the root, list and the vector inside it, next to a scalar
    // and an event.
    const Value tree = make_struct({
        {"list", make_vector({make_vector({Value(1)}), Value(2)})},
        {"n", Value(3)},
        {"ev", Value(Event())},
    });
    struct Case {
        int32_t depth;
        Value expected;
    };
    // Depth 0 keeps the members of the root but empties the containers among them, and a negative
    // depth acts like 0. Depth 1 keeps list and empties the vector inside it, so [[1], 2] becomes
    // [[], 2]; depth 2 reaches everything. An emptied container keeps its type, and the event is
    // not treated as a container.
    const Case cases[] = {
        {0, make_struct({{"list", Value(ValueType::Vector)}, {"n", Value(3)}, {"ev", Value(Event())}})},
        {-5, make_struct({{"list", Value(ValueType::Vector)}, {"n", Value(3)}, {"ev", Value(Event())}})},
        {1, make_struct({{"list", make_vector({Value(ValueType::Vector), Value(2)})}, {"n", Value(3)},
                         {"ev", Value(Event())}})},
        {2, tree},
    };
    for (const auto& c : cases) {
        Value value = tree;
        EXPECT_TRUE(limit_depth(value, c.depth).success()) << c.depth;
        EXPECT_EQ(value, c.expected) << c.depth;
    }
    Value scalar(5);
    // A root that is no container has nothing to empty, and the call still succeeds.
    EXPECT_TRUE(limit_depth(scalar, 0).success());
    EXPECT_EQ(scalar, Value(5));
}
