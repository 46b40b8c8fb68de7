/*
 * Supplies random numbers, bytes and UUIDs from one shared storage, whose mutex guards the engine
 * and the count of draws together. The seed and that count describe the whole state, so it can be
 * saved as a pair and restored by seeding again and skipping ahead. The functions that take two
 * bounds treat them as a half-open interval and return the lower one when it is empty.
 */
#include "helper/random.h"

#include "helper/guid.h"
#include "helper/singleton.h"

#include <boost/random/random_device.hpp>

#include <cmath>
#include <limits>

namespace {

uint32_t entropy_seed() {
    boost::random::random_device device;
    return device();
}

random_storage& storage() { return VexoSrv::Singleton<random_storage>::get(); }

}  // namespace

random_storage::random_storage() : random_storage(entropy_seed()) {}

random_storage::random_storage(uint32_t seed)
    : seeded_with(seed),
      num_generated_since_seeding(0),
      engine(seed),
      distribution(0, std::numeric_limits<uint32_t>::max()) {}

// The caller must hold the mutex. The count has to match the engine's steps, because set_state
// skips that many.
uint32_t random_storage::draw() {
    ++num_generated_since_seeding;
    return distribution(engine);
}

void random_storage::seed_engine(uint32_t seed) {
    seeded_with = seed;
    num_generated_since_seeding = 0;
    engine.seed(seed);
    // Drops whatever the distribution may have kept from earlier draws, so that equal seeds give
    // equal sequences.
    distribution.reset();
}

uint32_t random_storage::rand32() {
    std::lock_guard<std::mutex> lock(mutex);
    return draw();
}

uint64_t random_storage::rand64() {
    std::lock_guard<std::mutex> lock(mutex);
    // Drawn in a statement of its own: within one expression the order of two draws would be
    // unspecified. The lock spans both, so no other thread can draw between them.
    const uint64_t high = draw();
    return (high << 32) | draw();
}

std::vector<uint32_t> random_storage::rand_multiple(uint64_t count) {
    std::vector<uint32_t> draws;
    draws.reserve(count);
    // One lock for the whole batch keeps its draws consecutive. The memory is reserved before, so
    // that other threads need not wait for it.
    std::lock_guard<std::mutex> lock(mutex);
    for (uint64_t i = 0; i < count; ++i) draws.push_back(draw());
    return draws;
}

void random_storage::reseed(uint32_t seed) {
    std::lock_guard<std::mutex> lock(mutex);
    seed_engine(seed);
}

void random_storage::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns to the start of the current seed's sequence; no new seed is taken.
    seed_engine(seeded_with);
}

void random_storage::set_state(State state) {
    std::lock_guard<std::mutex> lock(mutex);
    seed_engine(state.first);
    // The state {7, 3} seeds with 7 and skips three numbers, so the next draw is the fourth. The
    // count is set afterwards because seed_engine has just zeroed it.
    engine.discard(state.second);
    num_generated_since_seeding = state.second;
}

random_storage::State random_storage::state() const {
    std::lock_guard<std::mutex> lock(mutex);
    return {seeded_with, num_generated_since_seeding};
}

std::string random_storage::state_string() const {
    // state() takes the mutex, which is not recursive, so it must not be held here.
    const State s = state();
    return "{{mt19937 seeded_with: " + std::to_string(s.first) +
           " num_generated_since_seeding: " + std::to_string(s.second) + "}}";
}

namespace VexoSrv {
namespace Random {

uint32_t random_uint32() { return storage().rand32(); }

uint32_t random_uint32(uint32_t a, uint32_t b) {
    // Also keeps the divisor below from being zero.
    if (b <= a) return a;
    // For the bounds 10 and 16, a draw of 20 gives 10 + 20 % 6 = 12.
    return a + random_uint32() % (b - a);
}

uint64_t random_uint64() { return storage().rand64(); }

uint64_t random_uint64(uint64_t a, uint64_t b) {
    if (b <= a) return a;
    return a + random_uint64() % (b - a);
}

size_t random_size_t() { return random_uint64(); }

size_t random_size_t(size_t a, size_t b) { return random_uint64(a, b); }

int64_t random_int64() { return static_cast<int64_t>(random_uint64()); }

int64_t random_int64(int64_t a, int64_t b) {
    if (b <= a) return a;
    // In unsigned arithmetic: the width of [INT64_MIN, INT64_MAX) and the sum
    // on the way back exceed the signed range.
    const uint64_t width = static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
    return static_cast<int64_t>(static_cast<uint64_t>(a) + random_uint64() % width);
}

double random_double() {
    const double unit = static_cast<double>(random_uint64()) * 0x1p-64;
    // The result is positive: a unit of 0 gives the smallest normal double, a unit of 1 the
    // largest.
    return unit * std::numeric_limits<double>::max() + std::numeric_limits<double>::min();
}

double random_double(double a, double b) {
    if (a >= b) return a;
    const double t = static_cast<double>(random_uint64()) * 0x1p-64;  // [0, 1]
    double result;
    const double width = b - a;
    if (std::isfinite(width)) {
        result = a + width * t;
    } else {
        // b - a is beyond the largest double; two halves of the step stay finite.
        const double half_step = (b / 2 - a / 2) * t;
        result = a + half_step + half_step;
    }
    // A draw near 2^64 rounds t up to 1, and the sum may round up as well.
    return result < b ? result : std::nextafter(b, a);
}

std::vector<uint8_t> random_bytes(uint64_t n) {
    // Rounds up without the overflow that n + 3 could have: 10 bytes take 2 + 1 = 3 draws.
    const uint64_t draw_count = n / 4 + (n % 4 != 0);
    std::vector<uint8_t> bytes;
    bytes.reserve(n);
    for (uint32_t d : storage().rand_multiple(draw_count)) {
        // Takes the lowest byte first and drops what the last draw has left over.
        for (int i = 0; i < 4 && bytes.size() < n; ++i) bytes.push_back(static_cast<uint8_t>(d >> (8 * i)));
    }
    return bytes;
}

std::string generate_uuid() {
    return Algorithm::uuid_to_string(Algorithm::uuid_from_bytes(random_bytes(16), false), false);
}

random_storage::State state() { return storage().state(); }

void set_state(random_storage::State state) { storage().set_state(state); }

std::string state_string() { return storage().state_string(); }

// Acts on the shared storage, so every later draw in the process follows the new seed.
void reseed_during_tests(uint32_t seed) { storage().reseed(seed); }

void reset_during_tests() { storage().reset(); }

}  // namespace Random
}  // namespace VexoSrv
