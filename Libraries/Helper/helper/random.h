#pragma once
// Random numbers, bytes and UUID texts from one process-wide generator.
//
// The generator is Boost.Random's mt19937, seeded once from the system's
// entropy source on first use, and it counts its 32-bit draws: the pair
// (seed, draws since seeding) is its whole state, so a sequence seen in a
// test or a log can be replayed with set_state.
//
// Ranges take the plain remainder of a draw by the width (no rejection of the
// uneven top part); every range is half-open, [a, b), and gives a without a
// draw when b <= a.
//
// Thread safety: random_storage's mutex guards all of its members; every
// function takes it once per call, so a 64-bit value and the draws of one
// random_bytes call are never interleaved with another thread's draws.
// Failures: the first use throws when the entropy source cannot be read; the
// next use tries again.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

// The generator behind VexoSrv::Random, held by VexoSrv::Singleton.
class random_storage {
public:
    using State = std::pair<uint32_t, uint32_t>;  // (seeded_with, num_generated_since_seeding)

    // Seeded with one value of the system's entropy source.
    random_storage();
    explicit random_storage(uint32_t seed);

    uint32_t rand32();
    // Two draws: the first is the high half.
    uint64_t rand64();
    std::vector<uint32_t> rand_multiple(uint64_t count);

    void reseed(uint32_t seed);
    // Back to the start of the current seed's sequence.
    void reset();
    // Reseeds with state.first and discards state.second draws.
    void set_state(State state);
    State state() const;
    // "{{mt19937 seeded_with: 5 num_generated_since_seeding: 2}}"
    std::string state_string() const;

private:
    uint32_t draw();  // caller holds mutex
    void seed_engine(uint32_t seed);  // caller holds mutex

    // Guarded by mutex.
    uint32_t seeded_with;
    uint32_t num_generated_since_seeding;  // wraps at 2^32
    boost::random::mt19937 engine;
    boost::random::uniform_int_distribution<uint32_t> distribution;
    mutable std::mutex mutex;
};

namespace VexoSrv {
namespace Random {

uint32_t random_uint32();
uint32_t random_uint32(uint32_t a, uint32_t b);
uint64_t random_uint64();
uint64_t random_uint64(uint64_t a, uint64_t b);
size_t random_size_t();
size_t random_size_t(size_t a, size_t b);
int64_t random_int64();
// Any a < b, INT64_MIN to INT64_MAX included.
int64_t random_int64(int64_t a, int64_t b);
// Between the smallest normal and the largest finite double.
double random_double();
// Any finite a < b, also when b - a is beyond the largest double.
double random_double(double a, double b);
// ceil(n / 4) draws, each giving its bytes least significant first.
std::vector<uint8_t> random_bytes(uint64_t n);
// 36 upper-case characters of 16 random bytes; version and variant bits are
// not set.
std::string generate_uuid();

random_storage::State state();
void set_state(random_storage::State state);
std::string state_string();
void reseed_during_tests(uint32_t seed);
void reset_during_tests();

}  // namespace Random
}  // namespace VexoSrv
