/*
 * Checks a random generator whose state is shared by the whole process and described by two
 * numbers, the seed and the count of 32-bit draws since seeding. Tests reseed first, then compare
 * values or the count, so their results repeat from run to run. How many draws a function takes is
 * part of what is tested: one more or less would shift the values that follow.
 */
#include "helper/random.h"

#include "helper/guid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <thread>
#include <vector>

using namespace VexoSrv::Random;

namespace {

// A fixed seed makes the range tests below draw the same numbers on each run, so a failure can be
// repeated.
constexpr uint32_t seed = 20261214;

uint32_t draws_since_seeding() { return state().second; }

}  // namespace

// The C++ standard's check value: the 10000th output of a default-seeded
// mt19937 (seed 5489) is 4123659995.
TEST(Random, EngineIsTheStandardMersenneTwister) {
    reseed_during_tests(5489);
    uint32_t last = 0;
    for (int i = 0; i < 10000; ++i) last = random_uint32();
    EXPECT_EQ(last, 4123659995u);
    EXPECT_EQ(state(), std::make_pair(5489u, 10000u));
}

TEST(Random, StateReplaysTheSequence) {
    reseed_during_tests(5);
    // One 64-bit value takes two 32-bit draws, hence the 2 in the text below.
    random_uint64();
    EXPECT_EQ(state_string(), "{{mt19937 seeded_with: 5 num_generated_since_seeding: 2}}");

    reseed_during_tests(seed);
    std::vector<uint32_t> sequence;
    for (int i = 0; i < 20; ++i) sequence.push_back(random_uint32());

    // Setting the count to 7 moves the engine past seven draws, so the next one is sequence[7],
    // the eighth, and the count becomes 8.
    set_state({seed, 7});
    EXPECT_EQ(state(), std::make_pair(seed, 7u));
    EXPECT_EQ(random_uint32(), sequence[7]);
    EXPECT_EQ(draws_since_seeding(), 8u);

    // Goes back to the start of the current seed: the count returns to 0 while the seed stays.
    reset_during_tests();
    EXPECT_EQ(state(), std::make_pair(seed, 0u));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(random_uint32(), sequence[i]) << i;
}

TEST(Random, WideValuesAndBytesComeFromDrawsInOrder) {
    reseed_during_tests(seed);
    const uint32_t first = random_uint32();
    const uint32_t second = random_uint32();

    reseed_during_tests(seed);
    // The first draw becomes the high half and the second the low half.
    EXPECT_EQ(random_uint64(), uint64_t{first} << 32 | second);

    reseed_during_tests(seed);
    // Bytes are taken from the lowest end of a draw upward. Five bytes use all of the first draw
    // and one byte of the second, whose other three are dropped, so two draws are counted.
    const std::vector<uint8_t> expected = {
        static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first >> 16),
        static_cast<uint8_t>(first >> 24), static_cast<uint8_t>(second)};
    EXPECT_EQ(random_bytes(5), expected);
    EXPECT_EQ(draws_since_seeding(), 2u);

    EXPECT_TRUE(random_bytes(0).empty());
    EXPECT_EQ(draws_since_seeding(), 2u);
}

TEST(Random, EmptyRangesGiveTheLowerBoundWithoutDrawing) {
    // Covers equal bounds and reversed ones, such as 9 and 3. The final count of 0 matters as
    // well: an empty range must not shift the sequence for later callers.
    reseed_during_tests(seed);
    EXPECT_EQ(random_uint32(7, 7), 7u);
    EXPECT_EQ(random_uint32(9, 3), 9u);
    EXPECT_EQ(random_uint64(9, 3), 9u);
    EXPECT_EQ(random_size_t(4, 4), 4u);
    EXPECT_EQ(random_int64(5, -5), 5);
    EXPECT_EQ(random_double(2.0, 1.0), 2.0);
    EXPECT_EQ(random_double(1.0, 1.0), 1.0);
    EXPECT_EQ(draws_since_seeding(), 0u);
}

// Every draw of each range lies in [a, b); the signed and floating ranges also
// where b - a is beyond the type's own range.
TEST(Random, IntegerRangesStayInside) {
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    // The pair {min, max} has a width of 2^64 - 1, too wide for int64_t, while {min, min + 1}
    // leaves a single possible value.
    const std::pair<int64_t, int64_t> signed_ranges[] = {
        {-5, 5}, {min, max}, {min, 0}, {-1, max}, {min, min + 1}, {max - 1, max}, {min + 1, max},
    };
    reseed_during_tests(seed);
    for (const auto& [a, b] : signed_ranges) {
        for (int i = 0; i < 2000; ++i) {
            const int64_t x = random_int64(a, b);
            ASSERT_TRUE(x >= a && x < b) << a << " " << b << ": " << x;
        }
    }

    // Staying in range is not enough: all ten values from -5 to 4 must turn up, and 5, the
    // excluded upper bound, must not.
    std::set<int64_t> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(random_int64(-5, 5));
    EXPECT_EQ(seen, (std::set<int64_t>{-5, -4, -3, -2, -1, 0, 1, 2, 3, 4}));

    // The width is taken as unsigned: a + (r mod (b - a)) wraps into range.
    set_state({seed, 100});
    const uint64_t r = random_uint64();
    set_state({seed, 100});
    EXPECT_EQ(random_int64(min, max), static_cast<int64_t>(static_cast<uint64_t>(min) + r % UINT64_MAX));

    const std::pair<uint64_t, uint64_t> unsigned_ranges[] = {
        {0, 10}, {0, UINT64_MAX}, {UINT64_MAX - 1, UINT64_MAX}, {1ull << 63, UINT64_MAX}};
    for (const auto& [a, b] : unsigned_ranges) {
        for (int i = 0; i < 2000; ++i) {
            const uint64_t x = random_uint64(a, b);
            const size_t y = random_size_t(a, b);
            ASSERT_TRUE(x >= a && x < b && y >= a && y < b) << a << " " << b;
        }
    }
    for (int i = 0; i < 2000; ++i) {
        ASSERT_LT(random_uint32(0, 10), 10u);
        // The range holds one value, so the result is certain even at the top of the type.
        ASSERT_EQ(random_uint32(UINT32_MAX - 1, UINT32_MAX), UINT32_MAX - 1);
    }
}

TEST(Random, DoubleRangesStayInsideAndFinite) {
    constexpr double largest = std::numeric_limits<double>::max();
    // For {-1e308, 1e308} the width b - a is 2e308, more than a double can hold; computed directly
    // it would be infinite, and so would the results.
    const std::pair<double, double> ranges[] = {
        {0.0, 1.0}, {-1.0, 1.0}, {-1e308, 1e308}, {-largest, largest}, {largest / 2, largest},
        {-largest, 0.0}, {1e300, 1e301},
        // One representable step: rounding a + (b - a) * t reaches b for about
        // half of the draws.
        {1.0, std::nextafter(1.0, 2.0)}, {-largest, std::nextafter(-largest, 0.0)},
    };
    reseed_during_tests(seed);
    for (const auto& [a, b] : ranges) {
        for (int i = 0; i < 2000; ++i) {
            const double x = random_double(a, b);
            ASSERT_TRUE(std::isfinite(x) && x >= a && x < b) << a << " " << b << ": " << x;
        }
    }
    // The two halves of the widest range are both reached.
    bool negative = false, positive = false;
    // The conditional picks one of the two flags as the target of the assignment, so each draw
    // marks the half it fell in.
    for (int i = 0; i < 200; ++i) (random_double(-1e308, 1e308) < 0 ? negative : positive) = true;
    EXPECT_TRUE(negative && positive);

    for (int i = 0; i < 2000; ++i) {
        const double x = random_double();
        // For a double, min() is the smallest positive normal number, not the most negative one:
        // without arguments the result is positive and may equal the largest finite value.
        ASSERT_TRUE(x >= std::numeric_limits<double>::min() && x <= largest) << x;
    }
}

TEST(Random, UuidTextOfSixteenRandomBytes) {
    reseed_during_tests(seed);
    const std::string uuid = generate_uuid();
    // Sixteen bytes give 32 hexadecimal digits, and four hyphens make 36 characters; the loop
    // below expects them at 8, 13, 18 and 23.
    ASSERT_EQ(uuid.size(), 36u);
    for (size_t i = 0; i < uuid.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(uuid[i], '-') << uuid;
        } else {
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i])) &&
                        !std::islower(static_cast<unsigned char>(uuid[i])))
                << uuid;
        }
    }
    reseed_during_tests(seed);
    using namespace VexoSrv::Algorithm;
    // Replaying the seed shows that the UUID is just sixteen random bytes in memory order, with no
    // version or variant bits forced in.
    EXPECT_EQ(uuid, uuid_to_string(uuid_from_bytes(random_bytes(16), false), false));
}

// Many threads draw at once: no draw is lost from the count, and the thread
// sanitizer build sees no race.
TEST(Random, ConcurrentDrawsAreCountedOnce) {
    reseed_during_tests(seed);
    constexpr int threads = 8;
    constexpr int rounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < rounds; ++i) {
                random_uint32();                // 1 draw
                random_int64(-5, 5);            // 2
                random_double(0.0, 1.0);        // 2
                random_bytes(7);                // 2
                // Reads the state while other threads draw; it takes no draw itself and so does
                // not enter the total.
                if (i % 100 == 0) state_string();
            }
        });
    }
    for (auto& w : workers) w.join();
    // A round takes 1 + 2 + 2 + 2 = 7 draws, so 8 threads with 2000 rounds give 112000. The order
    // of the threads does not matter to this sum.
    EXPECT_EQ(state(), std::make_pair(seed, static_cast<uint32_t>(threads * rounds * 7)));
}
